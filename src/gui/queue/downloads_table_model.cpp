/*
 * Presents QueueRow values as table cells: data() maps each column and role to one field of the
 * row, and headerData() supplies the column titles and 1-based row numbers. The row list lives in
 * the KeyedTableModel base, which calls row_key and row_change to diff a new list against the
 * shown one. row_change names the exact columns and roles that differ, so only those cells are
 * signalled. Artwork comes through the track_icon hook and is repainted per track by
 * refresh_track_art.
 */
#include "gui/queue/downloads_table_model.h"

#include <QColor>
#include <QDir>

#include "gui/foundation/style/design_tokens.h"

namespace veltrano {

DownloadsTableModel::DownloadsTableModel(QObject* parent) : KeyedTableModel(parent) {}

// Child indexes get no columns, which keeps the model a flat table.
int DownloadsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QVariant DownloadsTableModel::data(const QModelIndex& index, int role) const {
    // row_payload bounds-checks the row, so a stale or out-of-range index gives an empty value
    // instead of reading past the list.
    const QueueRow* row = index.isValid() ? row_payload(index.row()) : nullptr;
    if (row == nullptr) return {};
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                // The running number: painted from the vertical header (RowNumberDelegate).
                case COL_ID: return {};
                case COL_TRACK: return row->track_text;
                case COL_GENRE: return row->genre_text;
                case COL_STATUS: return row->status_text;
                case COL_QUALITY: return row->quality_text;
                case COL_FILE: return QDir::toNativeSeparators(row->file_path);
                default: return {};
            }
        case Qt::ToolTipRole:
            if (column == COL_TRACK) return row->track_text;
            if (column == COL_FILE && !row->file_path.isEmpty()) return QDir::toNativeSeparators(row->file_path);
            if (column == COL_STATUS) {
                // status holds either a percentage or a text; a percent of 42 shows as the tooltip
                // "42".
                if (const int* percent = std::get_if<int>(&row->status)) return QString::number(*percent);
                return QString::fromStdString(std::get<std::string>(row->status));
            }
            return {};
        case Qt::DecorationRole:
            // Only a non-empty JSON object counts as a track record; with track_icon unset no
            // decoration is returned at all.
            if (column == COL_TRACK && track_icon && row->track && row->track->is_object() && !row->track->empty())
                return track_icon(*row->track);
            return {};
        case Qt::ForegroundRole:
            // A failed row's cause in the error colour, as the window's other error texts.
            if (column == COL_STATUS && row->failed) return QColor(QString::fromLatin1(DESIGN_TOKENS.danger));
            return {};
        case Qt::TextAlignmentRole:
            if (column == COL_ID || column == COL_STATUS) return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default: return {};
    }
}

QVariant DownloadsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Vertical sections are numbered from 1, so row 0 shows 1; that number is what fills the ID
    // column.
    if (orientation == Qt::Vertical) return section + 1;
    switch (section) {
        case COL_ID: return QStringLiteral("ID");
        case COL_TRACK: return QStringLiteral("Track");
        case COL_GENRE: return QStringLiteral("Genre");
        case COL_STATUS: return QStringLiteral("Status");
        case COL_QUALITY: return QStringLiteral("Quality");
        case COL_FILE: return QStringLiteral("File Path");
        default: return {};
    }
}

void DownloadsTableModel::set_rows(std::vector<QueueRow> rows) { replace_rows(std::move(rows)); }

CellChange DownloadsTableModel::row_change(const QueueRow& shown, const QueueRow& fresh) const {
    // The cover is the track id's, so only whether the row has a track record shows.
    const auto has_track = [](const QueueRow& row) {
        return row.track && row.track->is_object() && !row.track->empty();
    };
    CellChange change;
    // Each add() records its column and roles only when its condition holds; the decoration role
    // is flagged just when a track record appears or disappears, not when its contents change.
    change.add(shown.track_text != fresh.track_text, COL_TRACK, {Qt::DisplayRole, Qt::ToolTipRole})
        .add(has_track(shown) != has_track(fresh), COL_TRACK, {Qt::DecorationRole})
        .add(shown.genre_text != fresh.genre_text, COL_GENRE, {Qt::DisplayRole})
        .add(shown.status != fresh.status || shown.status_text != fresh.status_text, COL_STATUS,
             {Qt::DisplayRole, Qt::ToolTipRole})
        .add(shown.failed != fresh.failed, COL_STATUS, {Qt::ForegroundRole})
        .add(shown.quality_text != fresh.quality_text, COL_QUALITY, {Qt::DisplayRole})
        .add(shown.file_path != fresh.file_path, COL_FILE, {Qt::DisplayRole, Qt::ToolTipRole});
    return change;
}

void DownloadsTableModel::refresh_track_art(long long track_id) {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        // Row ids are unique, so the scan stops at the first match; an id with no row signals
        // nothing.
        if (rows_[row].track_id != track_id) continue;
        const QModelIndex cell = index(static_cast<int>(row), COL_TRACK);
        emit dataChanged(cell, cell, {Qt::DecorationRole});
        return;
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
