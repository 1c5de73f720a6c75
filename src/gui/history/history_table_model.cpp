/*
 * Turns history rows into display-ready table rows and serves them to Qt views.
 * make_history_table_row computes each row's texts and a case-folded search string once, keeping a
 * shared pointer to the normalised record; list_history_table_rows reuses the rows made for the
 * store's current snapshot, orders them with HistoryDB::_sort_order and filters them by substring.
 * HistoryTableModel holds the shown rows, answers the display, alignment, icon, colour and
 * tool-tip roles, and through row_change reports only the cells whose shown values differ when
 * rows are replaced. Artwork and key colour come from the track_icon and key_color hooks when set.
 */
#include "gui/history/history_table_model.h"

#include <QApplication>
#include <QStyle>

#include <mutex>

#include "gui/history/history_format.h"
#include "gui/foundation/style/lucide_icon.h"
#include "text.h"

namespace veltrano {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Unlike the statistics reader, this keeps the text untrimmed.
std::string text_field(const HistoryRow& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

QString or_dash(const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; }

// A zero or empty reading shows "-": e.g. 0 or " 0 " gives "-", 128 gives "128", true gives
// "True", an empty array gives "-".
QString bpm_text(const HistoryRow& bpm) {
    if (bpm.is_null()) return QStringLiteral("-");
    if (bpm.is_number()) return bpm.get<double>() == 0.0 ? QStringLiteral("-") : q(bpm.dump());
    if (bpm.is_string()) {
        const std::string text = trim(bpm.get<std::string>());
        return text.empty() || text == "0" ? QStringLiteral("-") : q(text);
    }
    if (bpm.is_boolean()) return bpm.get<bool>() ? QStringLiteral("True") : QStringLiteral("-");
    return bpm.empty() ? QStringLiteral("-") : q(bpm.dump());
}

const QColor NEUTRAL_KEY_COLOR(210, 216, 226);

}  // namespace

// Builds the minimal track JSON the artwork hook reads: the id (0 when missing or not an integer),
// the art address under both "image" and "release.image", and the source under two keys, each set
// only when non-empty.
nlohmann::json _history_track_payload(const HistoryRow& row) {
    nlohmann::json payload = nlohmann::json::object();
    long long id = 0;
    const auto found = row.find("track_id");
    if (found != row.end() && found->is_number_integer()) id = found->get<long long>();
    payload["id"] = id;
    const std::string art = text_field(row, "art_url");
    if (!art.empty()) {
        payload["image"] = art;
        payload["release"] = {{"image", art}};
    }
    const std::string source = text_field(row, "source_url");
    if (!source.empty()) {
        payload["source_url"] = source;
        payload["track_url"] = source;
    }
    return payload;
}

// With normalised false the record goes through HistoryDB::_normalize_row first; passing true
// asserts it already has.
HistoryTableRow make_history_table_row(HistoryRow record, bool normalised) {
    return make_history_table_row(
        std::make_shared<const HistoryRow>(normalised ? std::move(record) : HistoryDB::_normalize_row(record)));
}

HistoryTableRow make_history_table_row(std::shared_ptr<const HistoryRow> normalised_record) {
    HistoryTableRow row;
    row.record = std::move(normalised_record);
    const HistoryRow& r = *row.record;
    row.uid = HistoryDB::_row_uid(r);
    row.search_text = fold_case(text_field(r, "title") + " " + text_field(r, "artist") + " " + text_field(r, "genre") +
                                " " + text_field(r, "track_key") + " " + text_field(r, "label"));
    // get throws unless track_id holds a number, so the record must be normalised before it
    // reaches here.
    row.track_id = r["track_id"].get<long long>();
    row.title = q(text_field(r, "title"));
    row.artist = q(text_field(r, "artist"));
    row.genre = or_dash(q(text_field(r, "genre")));
    row.bpm = bpm_text(r["bpm"]);
    row.key = or_dash(q(text_field(r, "track_key")));
    row.label = or_dash(q(text_field(r, "label")));
    row.date = _format_history_timestamp(q(text_field(r, "download_timestamp")));
    row.size = _format_bytes(r["file_size_bytes"]);
    row.file_path = q(text_field(r, "file_path"));
    return row;
}

namespace {

// The rows made from the last snapshot listed, in file order. Holding the
// snapshot keeps its address from being reused by another one.
struct MadeRows {
    // Holding the snapshot keeps the rows' aliased records alive as well.
    std::shared_ptr<const std::vector<HistoryRow>> snapshot;
    std::shared_ptr<const std::vector<HistoryTableRow>> rows;
};
std::mutex made_rows_mutex;
MadeRows made_rows;

// Returns the cached rows when asked for the very same snapshot object; otherwise builds rows
// outside the lock and replaces the cache. Each record uses the aliasing shared_ptr constructor:
// it points at one element but owns the whole snapshot.
std::shared_ptr<const std::vector<HistoryTableRow>> rows_of(
    const std::shared_ptr<const std::vector<HistoryRow>>& snapshot) {
    {
        std::lock_guard lock(made_rows_mutex);
        // Compared by pointer, so a new snapshot with equal content is still rebuilt.
        if (made_rows.snapshot == snapshot) return made_rows.rows;
    }
    auto rows = std::make_shared<std::vector<HistoryTableRow>>();
    rows->reserve(snapshot->size());
    for (const HistoryRow& record : *snapshot)
        rows->push_back(make_history_table_row(std::shared_ptr<const HistoryRow>(snapshot, &record)));
    // Two threads missing at once both build; the later store wins, and each caller still returns
    // rows for its own snapshot.
    std::lock_guard lock(made_rows_mutex);
    made_rows = {snapshot, rows};
    return rows;
}

}  // namespace

std::vector<HistoryTableRow> list_history_table_rows(const HistoryDB& db, const std::string& sort_key,
                                                     const std::string& query) {
    // The store lower-cases only some alphabets; the page's search folds case
    // over all of Unicode, so the filter runs here on the sorted listing.
    const std::string needle = fold_case(trim(query));
    const auto snapshot = db.snapshot();
    const auto made = rows_of(snapshot);
    std::vector<HistoryTableRow> rows;
    rows.reserve(made->size());
    // The indices point into the snapshot, and made was built from that same snapshot in the same
    // order, so they index it directly.
    for (std::size_t i : HistoryDB::_sort_order(*snapshot, sort_key)) {
        const HistoryTableRow& row = (*made)[i];
        // e.g. query " Techno " folds to "techno" and keeps any row whose title, artist, genre,
        // key or label contains it.
        if (needle.empty() || row.search_text.find(needle) != std::string::npos) rows.push_back(row);
    }
    return rows;
}

HistoryTableModel::HistoryTableModel(QObject* parent) : KeyedTableModel(parent) {
    // Shown in the title column whenever no track_icon hook is set.
    default_icon_ = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    folder_icon_ = lucide_icon(QStringLiteral("folder-open"), QStringLiteral("#A0A0A0"), 16);
}

// A flat table: valid parents have no columns.
int HistoryTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

const HistoryTableRow* HistoryTableModel::row_at(int row) const {
    // Out-of-range rows give nullptr, which data answers with an empty value.
    return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    const HistoryTableRow* row = index.isValid() ? row_at(index.row()) : nullptr;
    if (row == nullptr) return {};
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                // The running number: painted from the vertical header (RowNumberDelegate).
                case COL_ID: return {};
                case COL_TITLE: return row->title;
                case COL_ARTIST: return row->artist;
                case COL_GENRE: return row->genre;
                case COL_BPM: return row->bpm;
                case COL_KEY: return row->key;
                case COL_LABEL: return row->label;
                case COL_DATE: return row->date;
                case COL_SIZE: return row->size;
                case COL_OPEN: return QString();
                default: return {};
            }
        case Qt::TextAlignmentRole:
            if (column == COL_ID || column == COL_BPM || column == COL_KEY || column == COL_OPEN)
                return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        case Qt::DecorationRole:
            // The payload is built for painted cells only: a listing makes thousands of rows.
            if (column == COL_TITLE) return track_icon ? track_icon(_history_track_payload(*row->record)) : default_icon_;
            if (column == COL_OPEN) return folder_icon_;
            return {};
        case Qt::ForegroundRole:
            if (column == COL_KEY) return key_color ? key_color(row->key) : NEUTRAL_KEY_COLOR;
            return {};
        case Qt::ToolTipRole:
            if (column == COL_OPEN)
                return row->file_path.isEmpty() ? QStringLiteral("Open file location") : row->file_path;
            // Every column but the open button shows "title - artist".
            return row->title + QStringLiteral(" - ") + row->artist;
        default: return {};
    }
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // The vertical header carries the running number that the ID column's cells leave empty.
    if (orientation == Qt::Vertical) return row_number(section);
    static const char* const HEADERS[COLUMN_COUNT] = {"ID",  "Track Title", "Artist",          "Genre", "BPM",
                                                      "Key", "Label",       "Date Downloaded", "Size",  ""};
    // HEADERS must stay in the order of the COL_ constants; the last, for the open button, is
    // blank.
    return section >= 0 && section < COLUMN_COUNT ? QString::fromLatin1(HEADERS[section]) : QVariant();
}

void HistoryTableModel::set_rows(std::vector<HistoryTableRow> rows) { replace_rows(std::move(rows)); }

CellChange HistoryTableModel::row_change(const HistoryTableRow& shown, const HistoryTableRow& fresh) const {
    // The same record pointer means both rows come from one snapshot element, so nothing can
    // differ.
    if (shown.record == fresh.record) return {};
    // The artwork payload reads these besides the id.
    const auto same_field = [&](const char* key) {
        const auto a = shown.record->find(key);
        const auto b = fresh.record->find(key);
        const bool in_a = a != shown.record->end();
        // Equal when both records lack the key, or both have it with equal values.
        return in_a == (b != fresh.record->end()) && (!in_a || *a == *b);
    };
    // Tool tips are read on each hover: views hold no copy to announce.
    CellChange change;
    // e.g. only the key text changed: just COL_KEY is announced, for its display and foreground
    // roles.
    change.add(shown.title != fresh.title, COL_TITLE, {Qt::DisplayRole})
        .add(shown.track_id != fresh.track_id || !same_field("art_url") || !same_field("source_url"), COL_TITLE,
             {Qt::DecorationRole})
        .add(shown.artist != fresh.artist, COL_ARTIST, {Qt::DisplayRole})
        .add(shown.genre != fresh.genre, COL_GENRE, {Qt::DisplayRole})
        .add(shown.bpm != fresh.bpm, COL_BPM, {Qt::DisplayRole})
        .add(shown.key != fresh.key, COL_KEY, {Qt::DisplayRole, Qt::ForegroundRole})
        .add(shown.label != fresh.label, COL_LABEL, {Qt::DisplayRole})
        .add(shown.date != fresh.date, COL_DATE, {Qt::DisplayRole})
        .add(shown.size != fresh.size, COL_SIZE, {Qt::DisplayRole});
    return change;
}

void HistoryTableModel::set_rows(const std::vector<HistoryRow>& records) {
    std::vector<HistoryTableRow> rows;
    rows.reserve(records.size());
    for (const HistoryRow& record : records) rows.push_back(make_history_table_row(record));
    set_rows(std::move(rows));
}

// Scans every shown row for the id; runs of adjacent matches become spans, so each run costs one
// dataChanged on the title icon.
void HistoryTableModel::refresh_track_art(long long track_id) {
    std::vector<int> rows;
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].track_id == track_id) rows.push_back(static_cast<int>(row));
    for (const RowSpan& span : row_spans(rows))
        emit dataChanged(index(span.first, COL_TITLE), index(span.last, COL_TITLE), {Qt::DecorationRole});
}

void HistoryTableModel::set_sort_key(const QString& sort_key) {
    // A blank key falls back to "date", the newest-first order.
    const QString key = sort_key.trimmed().toLower();
    sort_key_ = key.isEmpty() ? std::string("date") : key.toStdString();
    // The model only announces; the listing itself is left to whoever handles refresh_requested.
    emit refresh_requested();
}

void HistoryTableModel::set_filter_text(const QString& query) {
    // Only trimmed here; case folding happens when the listing filters.
    filter_text_ = query.trimmed().toStdString();
    emit refresh_requested();
}

}  // namespace veltrano
