/*
 * Presents shared SearchRow pointers as a seven-column read-only table: data() reads only the
 * texts stored on each row, plus the icon provider for the title decoration and the chosen key
 * notation for the key column. set_rows hands a fresh list to the KeyedTableModel base through
 * replace_rows, and the row_key and row_change overrides give it each row's identity and the cells
 * and roles that differ between a shown row and its fresh one. The ID column shows no text of its
 * own; headerData supplies the number from row_number.
 */
#include "gui/search/search_results_model.h"

#include <QBrush>

namespace veltrano {

namespace {

// Indexed by Column, so the order must match the enum from ID to LABEL; headerData checks section
// against COLUMN_COUNT before reading it.
const char* const HEADERS[] = {"ID", "Title", "Artist", "BPM", "Key", "Genre", "Label"};

}  // namespace

SearchResultsModel::SearchResultsModel(QObject* parent) : KeyedTableModel<RowPtr>(parent) {}

void SearchResultsModel::set_key_notation(KeyNotation notation) {
    if (notation == notation_) return;
    notation_ = notation;
    // Only the KEY column depends on the notation, so one column-wide dataChanged for text and
    // colour is enough; skipped on an empty model, where rowCount() - 1 would be -1.
    if (!rows_.empty())
        emit dataChanged(index(0, KEY), index(rowCount() - 1, KEY), {Qt::DisplayRole, Qt::ForegroundRole});
}

void SearchResultsModel::set_rows(RowList rows, int base_index) {
    replace_rows(std::move(rows), base_index);
}

QString SearchResultsModel::row_key(const RowPtr& row) const {
    // The id text is the key that matches a shown row with its fresh one; a row with no id gets
    // "@" and its pointer address in hex, so it matches only the very same shared row.
    const QString id = row->id_text();
    // A row without an id is known by itself.
    return id.isEmpty() ? QStringLiteral("@%1").arg(reinterpret_cast<quintptr>(row.get()), 0, 16) : id;
}

CellChange SearchResultsModel::row_change(const RowPtr& shown, const RowPtr& fresh) const {
    // Rows are immutable, so the same pointer means no cell changed.
    if (shown == fresh) return {};
    const SearchRow& a = *shown;
    const SearchRow& b = *fresh;
    // The tool tip is read from the record on each hover, so views hold no copy of it.
    CellChange change;
    // Each add marks its column and roles only when its test is true; the key column compares all
    // three notations because any one of them may be the one shown.
    change.add(a.title != b.title, TITLE, {Qt::DisplayRole})
        .add(a.has_art_source != b.has_art_source, TITLE, {Qt::DecorationRole})
        .add(a.artists != b.artists, ARTIST, {Qt::DisplayRole})
        .add(a.bpm_text != b.bpm_text, BPM, {Qt::DisplayRole})
        .add(a.key_original != b.key_original || a.key_camelot != b.key_camelot || a.key_open != b.key_open, KEY,
             {Qt::DisplayRole, Qt::ForegroundRole})
        .add(a.genre != b.genre, GENRE, {Qt::DisplayRole})
        .add(a.label != b.label, LABEL, {Qt::DisplayRole});
    return change;
}

void SearchResultsModel::set_tracks(const std::vector<nlohmann::json>& tracks, int base_index) {
    set_rows(build_search_rows(tracks), base_index);
}

std::optional<nlohmann::json> SearchResultsModel::track_at(int row) const {
    if (row < 0 || row >= rowCount()) return std::nullopt;
    // track() inflates the packed record on every call.
    return rows_[static_cast<std::size_t>(row)]->track();
}

RowPtr SearchResultsModel::row_at(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    return rows_[static_cast<std::size_t>(row)];
}

int SearchResultsModel::row_for_track_id(const QString& track_id) const {
    // Compares id_text, so non-integer ids can match too; with duplicate ids the first row wins.
    for (int row = 0; row < rowCount(); ++row)
        if (rows_[static_cast<std::size_t>(row)]->id_text() == track_id) return row;
    return -1;
}

void SearchResultsModel::refresh_track_art(long long track_id) {
    for (int row = 0; row < rowCount(); ++row) {
        // Matches the integer id only, so rows whose id is not an integer never match, and only
        // the first match is announced.
        if (rows_[static_cast<std::size_t>(row)]->id != track_id) continue;
        const QModelIndex cell = index(row, TITLE);
        emit dataChanged(cell, cell, {Qt::DecorationRole});
        return;
    }
}

int SearchResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

const QString& SearchResultsModel::key_text(const SearchRow& row) const {
    switch (notation_) {
        case KeyNotation::Camelot: return row.key_camelot;
        case KeyNotation::OpenKey: return row.key_open;
        case KeyNotation::Original: break;
    }
    // Original and any other notation value fall through to the key as the store writes it.
    return row.key_original;
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid indexes and rows or columns past the end.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= COLUMN_COUNT) return {};
    const SearchRow& row = *rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                // The running number: painted from the vertical header (RowNumberDelegate).
                case ID: return {};
                case TITLE: return row.title;
                case ARTIST: return row.artists;
                case BPM: return row.bpm_text;
                case KEY: return key_text(row);
                case GENRE: return row.genre;
                case LABEL: return row.label;
                default: return {};
            }
        case Qt::DecorationRole:
            if (column == TITLE && icon_) return icon_(row);
            return {};
        case Qt::ForegroundRole:
            // The colour is derived from the shown key text, so it changes with the notation,
            // which is why set_key_notation also announces ForegroundRole.
            if (column == KEY) return QBrush(_key_color(key_text(row)));
            return {};
        case Qt::TextAlignmentRole:
            if (column == ID || column == BPM || column == KEY) return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ToolTipRole:
            if (column == TITLE) return row.tooltip();
            return {};
        default: return {};
    }
}

QVariant SearchResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < COLUMN_COUNT ? QVariant(QString::fromLatin1(HEADERS[section])) : QVariant();
    return row_number(section);
}

Qt::ItemFlags SearchResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Selectable but never editable.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace veltrano
