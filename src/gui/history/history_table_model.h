#pragma once
// HistoryTableModel: the Downloaded page's table over history records.
//
// Rows are plain structs whose display texts are made once, off the window's
// thread (list_history_table_rows); data() only reads fields. The model
// keeps the sort key and the filter text the next listing uses. A listing
// replaces the rows by record (see KeyedTableModel): a recorded download is
// one inserted row, a removed entry one removed row, an unchanged listing
// nothing.
#include <QColor>
#include <QIcon>
#include <QString>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "gui/widgets/keyed_table_model.h"
#include "history/history_db.h"

namespace veltrano {

struct HistoryTableRow {
    std::shared_ptr<const HistoryRow> record;  // normalised; shared with the store's snapshot
    std::string uid;                           // HistoryDB::_row_uid
    std::string search_text;                   // folded title, artist, genre, key and label
    long long track_id = 0;
    QString title, artist, genre, bpm, key, label, date, size, file_path;
};

// A minimal track record that lets the artwork cache serve a history row.
nlohmann::json _history_track_payload(const HistoryRow& row);

// One table row from a record, normalised here unless the store already did. Any thread.
HistoryTableRow make_history_table_row(HistoryRow record, bool normalised = false);
HistoryTableRow make_history_table_row(std::shared_ptr<const HistoryRow> normalised_record);
// The background half of a page refresh: list, filter, sort, make the rows.
// Rows made from an unchanged file are kept and only filtered and sorted again.
std::vector<HistoryTableRow> list_history_table_rows(const HistoryDB& db, const std::string& sort_key,
                                                     const std::string& query);

class HistoryTableModel : public KeyedTableModel<HistoryTableRow, std::string_view> {
    Q_OBJECT
public:
    enum Column { COL_ID, COL_TITLE, COL_ARTIST, COL_GENRE, COL_BPM, COL_KEY, COL_LABEL, COL_DATE, COL_SIZE,
                  COL_OPEN, COLUMN_COUNT };

    explicit HistoryTableModel(QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void set_rows(std::vector<HistoryTableRow> rows);
    void set_rows(const std::vector<HistoryRow>& records);
    // Repaints the artwork of every row of `track_id` (a track downloaded twice has two).
    void refresh_track_art(long long track_id);
    // Store the listing's sort key ("date" when empty) or filter text (trimmed)
    // and ask for a refresh.
    void set_sort_key(const QString& sort_key);
    void set_filter_text(const QString& query);

    const std::string& sort_key() const { return sort_key_; }
    const std::string& filter_text() const { return filter_text_; }
    const HistoryTableRow* row_at(int row) const;

    // Supplied by the owner. track_icon gets the row's artwork payload;
    // key_color the Key column's text.
    std::function<QIcon(const nlohmann::json& track)> track_icon;
    std::function<QColor(const QString& key_text)> key_color;

signals:
    void refresh_requested();

protected:
    std::string_view row_key(const HistoryTableRow& row) const override { return row.uid; }
    CellChange row_change(const HistoryTableRow& shown, const HistoryTableRow& fresh) const override;
    int number_column() const override { return COL_ID; }

private:
    std::string sort_key_ = "date";
    std::string filter_text_;
    QIcon default_icon_;
    QIcon folder_icon_;
};

}  // namespace veltrano
