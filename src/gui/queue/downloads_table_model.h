#pragma once
// DownloadsTableModel: the Queue table's rows (waiting tracks, then the
// engine's statuses). set_rows() compares with the rows shown by track id
// (see KeyedTableModel) and never resets for a new list: rows that went are
// removed, rows that changed places are moved, new rows are inserted and
// changed cells signalled, so the view's selection and current row stay on
// their tracks.
#include <QIcon>

#include <functional>
#include <optional>
#include <vector>

#include "gui/queue/queue_rows.h"
#include "gui/widgets/keyed_table_model.h"

namespace veltrano {

class DownloadsTableModel : public KeyedTableModel<QueueRow, long long> {
    Q_OBJECT
public:
    enum Column { COL_ID = 0, COL_TRACK = 1, COL_GENRE = 2, COL_STATUS = 3, COLUMN_COUNT = 4 };

    explicit DownloadsTableModel(QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Track ids are unique within `rows`. An identical list signals nothing.
    void set_rows(std::vector<QueueRow> rows);
    // The row, or nullptr outside the range.
    const QueueRow* row_payload(int row) const;
    std::optional<long long> track_id_for_row(int row) const;
    QString file_path_for_row(int row) const;

    // Artwork of a track (the window's icon cache); no decoration when unset.
    std::function<QIcon(const nlohmann::json& track)> track_icon;
    // Repaints the artwork of the row of `track_id`.
    void refresh_track_art(long long track_id);

protected:
    long long row_key(const QueueRow& row) const override { return row.track_id; }
    CellChange row_change(const QueueRow& shown, const QueueRow& fresh) const override;
    int number_column() const override { return COL_ID; }
    bool reset_for_new_list() const override { return false; }
};

}  // namespace veltrano
