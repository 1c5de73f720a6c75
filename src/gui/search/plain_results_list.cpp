/*
 * Shows link tracks in a two-column title and artist model and maps the table's current row back
 * to its track. show_tracks keeps the first object per integer id, registers the kept tracks with
 * the API, refills the model in the same order and then calls the hooks; selected_track depends on
 * row i of the model being tracks_[i].
 */
#include "gui/search/plain_results_list.h"

#include <QStandardItemModel>
#include <QTableView>

#include <set>

#include "api/track_record.h"
#include "api/veltrano_api.h"

namespace veltrano {

using nlohmann::json;

PlainResultsList::PlainResultsList(QTableView* table, VeltranoAPI* api, QObject* parent)
    : QObject(parent), table_(table), api_(api), model_(new QStandardItemModel(0, 2, this)) {
    model_->setHorizontalHeaderLabels({QStringLiteral("Title"), QStringLiteral("Artist")});
    table_->setModel(model_);
}

void PlainResultsList::show_tracks(std::vector<json> tracks, const QString& status_text) {
    std::vector<json> kept;
    std::set<long long> seen;
    for (json& track : tracks) {
        const auto id = track.is_object() ? track::id(track) : std::nullopt;
        // Ids 5, 7, 5 keep 5 and 7 in that order; non-objects and tracks without an id are
        // dropped.
        if (id && seen.insert(*id).second) kept.push_back(std::move(track));
    }
    if (api_) api_->_register_tracks(kept);
    tracks_ = kept;
    model_->removeRows(0, model_->rowCount());
    for (const json& track : tracks_) {
        auto* title = new QStandardItem(QString::fromStdString(track::display_title(track)));
        auto* artists = new QStandardItem(QString::fromStdString(track::artists_text(track)));
        title->setEditable(false);
        artists->setEditable(false);
        model_->appendRow({title, artists});
    }
    // The hooks run after the model is refilled, so they see the new rows.
    if (on_rows_replaced) on_rows_replaced();
    if (on_shown) on_shown();
    if (set_status)
        set_status(QStringLiteral("%1: %2 track(s). Use Queue Selected or Queue All when ready.")
                       .arg(status_text)
                       .arg(tracks_.size()));
}

std::optional<json> PlainResultsList::selected_track() const {
    const QModelIndex current = table_->currentIndex();
    // A row beyond tracks_ gives nullopt rather than indexing past the end.
    if (!current.isValid() || current.row() < 0 || static_cast<std::size_t>(current.row()) >= tracks_.size())
        return std::nullopt;
    return tracks_[static_cast<std::size_t>(current.row())];
}

}  // namespace veltrano
