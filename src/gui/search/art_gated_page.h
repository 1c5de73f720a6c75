#pragma once
// ArtGatedPage: the rows of the results page on show, held back until their
// cover is settled (loaded, or known to have none), so a row never appears
// without its art and gains it a moment later. Widget-free; used for search
// results and for tracks from store links alike.
#include <cstddef>

#include "gui/search/search_row.h"

namespace veltrano {

class TrackArtwork;

class ArtGatedPage {
public:
    // Null artwork: no row waits.
    explicit ArtGatedPage(TrackArtwork* artwork = nullptr) : artwork_(artwork) {}
    void set_artwork(TrackArtwork* artwork) { artwork_ = artwork; }

    void set_rows(RowList rows) { rows_ = std::move(rows); }
    void clear() { rows_.clear(); }
    // Every row of the page, ready or not.
    const RowList& rows() const { return rows_; }
    bool contains(long long id) const;
    // The rows whose art is settled, in page order; asks for the covers
    // still missing that are not on their way.
    RowList ready_rows() const;

private:
    TrackArtwork* artwork_ = nullptr;
    RowList rows_;
};

}  // namespace veltrano
