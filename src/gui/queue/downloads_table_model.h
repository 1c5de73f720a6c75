#pragma once
// DownloadsTableModel: the Queue table's rows (waiting tracks, then the
// engine's statuses). set_rows() compares with the rows shown by track id and
// never resets: rows that went are removed, rows that changed places are
// moved, new rows are inserted and changed cells signalled, so the view's
// selection and current row stay on their tracks.
#include <QAbstractTableModel>
#include <QIcon>

#include <functional>
#include <optional>
#include <vector>

#include "gui/queue/queue_rows.h"

namespace veltrano {

class DownloadsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { COL_ID = 0, COL_TRACK = 1, COL_GENRE = 2, COL_STATUS = 3, COLUMN_COUNT = 4 };

    explicit DownloadsTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Track ids are unique within `rows`. An identical list signals nothing.
    void set_rows(std::vector<QueueRow> rows);
    const std::vector<QueueRow>& rows() const { return rows_; }
    // The row, or nullptr outside the range.
    const QueueRow* row_payload(int row) const;
    std::optional<long long> track_id_for_row(int row) const;
    QString file_path_for_row(int row) const;

    // Artwork of a track (the window's icon cache); no decoration when unset.
    std::function<QIcon(const nlohmann::json& track)> track_icon;

private:
    std::vector<QueueRow> rows_;
};

}  // namespace veltrano
