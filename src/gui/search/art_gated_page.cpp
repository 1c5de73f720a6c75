/*
 * Filters the held result rows down to those whose cover is settled, and asks TrackArtwork for the
 * covers of rows that are neither settled nor already on their way.
 */
#include "gui/search/art_gated_page.h"

#include <algorithm>
#include <vector>

#include "gui/services/track_artwork.h"

namespace veltrano {

bool ArtGatedPage::contains(long long id) const {
    return std::any_of(rows_.begin(), rows_.end(), [id](const RowPtr& row) { return row->id == id; });
}

RowList ArtGatedPage::ready_rows() const {
    // Without artwork every row is ready and nothing is fetched.
    if (!artwork_) return rows_;
    RowList ready;
    ready.reserve(rows_.size());
    std::vector<nlohmann::json> waiting;
    for (const RowPtr& row : rows_) {
        if (artwork_->art_settled(row->id, row->has_art_source)) ready.push_back(row);
        else if (!artwork_->in_flight(*row->id)) waiting.push_back(row->track());
    }
    artwork_->_schedule_visible_page_art_prefetch(waiting);
    return ready;
}

}  // namespace veltrano
