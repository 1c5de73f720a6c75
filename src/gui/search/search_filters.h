#pragma once
// Client-side filters and sorting of the loaded search results. Pure: every
// function reads only its arguments, so they run on the worker pool.
#include <QSet>
#include <QString>

#include <optional>

#include "gui/search/search_row.h"

namespace veltrano {

enum class SortKey { Title, Artist, Bpm, Key, Genre, Label };

// The results-table column whose header selects a key; none for column 0.
std::optional<SortKey> sort_key_for_column(int column);

struct FilterState {
    QString release_date = QStringLiteral("Any Date");
    int bpm_min = 0;
    int bpm_max = 300;
    // Absent: no constraint; empty: nothing passes.
    std::optional<QSet<QString>> genres;
    std::optional<QSet<QString>> keys;
    std::optional<SortKey> header_sort_col;
    bool header_sort_desc = false;
    // Filled in when the computation starts; the date window counts from here.
    qint64 now_ms = 0;
};

// Days back for a release-date item; nullopt for "Any Date" (or an unknown item).
std::optional<int> release_window_days(const QString& item);

bool _track_matches_filter_state(const SearchRow& row, const FilterState& state);
RowList _sort_tracks_for_state(RowList rows, const FilterState& state);
// Filter (keeping the loaded order), then sort.
RowList _compute_filtered_tracks(const RowList& rows, const FilterState& state);

}  // namespace veltrano
