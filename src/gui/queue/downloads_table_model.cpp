#include "gui/queue/downloads_table_model.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace veltrano {

namespace {

// Marks the longest run of `rows` (not necessarily contiguous) whose places
// in the new order rise: those rows need not move.
std::vector<bool> longest_ordered_run(const std::vector<QueueRow>& rows,
                                      const std::unordered_map<long long, int>& place) {
    const int n = static_cast<int>(rows.size());
    std::vector<int> tails;  // tails[k]: row ending the best run of length k + 1
    std::vector<int> previous(n, -1);
    for (int i = 0; i < n; ++i) {
        const int value = place.at(rows[i].track_id);
        const auto slot = std::lower_bound(tails.begin(), tails.end(), value, [&](int row, int v) {
            return place.at(rows[row].track_id) < v;
        });
        if (slot != tails.begin()) previous[i] = *(slot - 1);
        if (slot == tails.end())
            tails.push_back(i);
        else
            *slot = i;
    }
    std::vector<bool> stays(n, false);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[i]) stays[i] = true;
    return stays;
}

}  // namespace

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
                // The row's position: painted by the page's QueueRowNumberDelegate.
                case COL_ID: return {};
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

void DownloadsTableModel::set_rows(std::vector<QueueRow> rows) {
    std::unordered_map<long long, int> wanted;
    wanted.reserve(rows.size());
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) wanted.emplace(rows[i].track_id, i);

    // 1. Rows that went, last first, in contiguous spans.
    for (int end = static_cast<int>(rows_.size()); end > 0;) {
        if (wanted.count(rows_[end - 1].track_id)) {
            --end;
            continue;
        }
        int first = end - 1;
        while (first > 0 && !wanted.count(rows_[first - 1].track_id)) --first;
        beginRemoveRows({}, first, end - 1);
        rows_.erase(rows_.begin() + first, rows_.begin() + end);
        endRemoveRows();
        end = first;
    }

    // 2. Rows that stay but changed places (a dispatch, a retry): the longest
    // run of rows that kept their relative order stays put, every other row
    // is moved to its place, so one dispatch moves one row and persistent
    // indexes follow each row.
    std::vector<long long> order;
    order.reserve(rows_.size());
    std::unordered_set<long long> kept;
    kept.reserve(rows_.size());
    for (const QueueRow& row : rows_) kept.insert(row.track_id);
    std::unordered_map<long long, int> place;
    for (const QueueRow& row : rows)
        if (kept.count(row.track_id)) {
            place.emplace(row.track_id, static_cast<int>(order.size()));
            order.push_back(row.track_id);
        }
    const std::vector<bool> stays = longest_ordered_run(rows_, place);
    std::vector<int> movers;  // places in `order` of the rows to move
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
        if (!stays[i]) movers.push_back(place.at(rows_[i].track_id));
    std::sort(movers.begin(), movers.end());
    const auto row_of = [this](long long id) {
        for (int r = 0; r < static_cast<int>(rows_.size()); ++r)
            if (rows_[r].track_id == id) return r;
        return -1;
    };
    for (int target : movers) {
        // Right behind the row that comes before it; that one is in place already.
        const int from = row_of(order[target]);
        const int before = target == 0 ? -1 : row_of(order[target - 1]);
        if (from == before + 1) continue;
        beginMoveRows({}, from, from, {}, before + 1);
        if (from < before)
            std::rotate(rows_.begin() + from, rows_.begin() + from + 1, rows_.begin() + before + 1);
        else
            std::rotate(rows_.begin() + before + 1, rows_.begin() + from, rows_.begin() + from + 1);
        endMoveRows();
    }

    // 3. New rows at their places, in contiguous spans.
    for (int at = 0; at < static_cast<int>(rows.size());) {
        if (kept.count(rows[at].track_id)) {
            ++at;
            continue;
        }
        int end = at + 1;
        while (end < static_cast<int>(rows.size()) && !kept.count(rows[end].track_id)) ++end;
        beginInsertRows({}, at, end - 1);
        // Copied: step 4 compares them with `rows` again.
        rows_.insert(rows_.begin() + at, rows.begin() + at, rows.begin() + end);
        endInsertRows();
        at = end;
    }

    // 4. The same rows in the same order now: signal only the changed ones, merged into spans.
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
