#pragma once
// PlainResultsList: a minimal list of link tracks in the results table (title
// and artists) with the current-row lookup the preview needs. It stands in
// for the Search page's results model, which replaces both functions.
#include <QObject>
#include <QString>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

class QStandardItemModel;
class QTableView;

namespace veltrano {

class VeltranoAPI;

class PlainResultsList : public QObject {
    Q_OBJECT
public:
    PlainResultsList(QTableView* table, VeltranoAPI* api, QObject* parent = nullptr);

    // Objects with an integer id, first occurrence per id, in order.
    void show_tracks(std::vector<nlohmann::json> tracks, const QString& status_text);
    std::optional<nlohmann::json> selected_track() const;

    std::function<void(const QString&)> set_status;
    std::function<void()> on_shown;  // e.g. switch to the Search page
    std::function<void()> on_rows_replaced;

private:
    QTableView* table_;
    VeltranoAPI* api_;
    QStandardItemModel* model_;
    std::vector<nlohmann::json> tracks_;
};

}  // namespace veltrano
