#include "gui/queue/downloads_table_model.h"

#include <algorithm>

namespace veltrano {

DownloadsTableModel::DownloadsTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int DownloadsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DownloadsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QVariant DownloadsTableModel::data(const QModelIndex& index, int role) const {
    const QueueRow* row = index.isValid() ? row_payload(index.row()) : nullptr;
    if (row == nullptr) return {};
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case COL_ID: return index.row() + 1;
                case COL_TRACK: return row->track_text;
                case COL_GENRE: return row->genre_text;
                case COL_STATUS: return row->status_text;
                default: return {};
            }
        case Qt::ToolTipRole:
            if (column == COL_TRACK) return row->track_text;
            if (column == COL_STATUS) {
                if (const int* percent = std::get_if<int>(&row->status)) return QString::number(*percent);
                return QString::fromStdString(std::get<std::string>(row->status));
            }
            return {};
        case Qt::DecorationRole:
            if (column == COL_TRACK && track_icon && row->track && row->track->is_object() && !row->track->empty())
                return track_icon(*row->track);
            return {};
        case Qt::TextAlignmentRole:
            if (column == COL_ID || column == COL_STATUS) return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default: return {};
    }
}

QVariant DownloadsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    switch (section) {
        case COL_ID: return QStringLiteral("ID");
        case COL_TRACK: return QStringLiteral("Track");
        case COL_GENRE: return QStringLiteral("Genre");
        case COL_STATUS: return QStringLiteral("Status");
        default: return {};
    }
}

bool DownloadsTableModel::set_rows(std::vector<QueueRow> rows) {
    const bool same_ids = rows.size() == rows_.size() &&
                          std::equal(rows.begin(), rows.end(), rows_.begin(), [](const QueueRow& a, const QueueRow& b) {
                              return a.track_id == b.track_id;
                          });
    if (!same_ids) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return true;
    }
    // Same rows in the same order: signal only the changed ones, merged into spans.
    const QList<int> roles{Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole};
    int span_start = -1;
    const int count = static_cast<int>(rows.size());
    for (int i = 0; i <= count; ++i) {
        const bool changed = i < count && !(rows[i] == rows_[i]);
        if (changed) {
            rows_[i] = std::move(rows[i]);
            if (span_start < 0) span_start = i;
        } else if (span_start >= 0) {
            emit dataChanged(index(span_start, COL_TRACK), index(i - 1, COL_STATUS), roles);
            span_start = -1;
        }
    }
    return false;
}

const QueueRow* DownloadsTableModel::row_payload(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[row];
}

std::optional<long long> DownloadsTableModel::track_id_for_row(int row) const {
    const QueueRow* payload = row_payload(row);
    if (payload == nullptr) return std::nullopt;
    return payload->track_id;
}

QString DownloadsTableModel::file_path_for_row(int row) const {
    const QueueRow* payload = row_payload(row);
    return payload ? payload->file_path : QString();
}

}  // namespace veltrano
