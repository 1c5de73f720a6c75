/*
 * Filters and sorts the search result rows against a FilterState. A row is kept only if it falls
 * in the release window, the inclusive BPM range, and the genre and key sets when those are given.
 * The kept rows are then stable-sorted, either newest first or by the header column's BPM or
 * precomputed text key. Rows are handled as RowPtr, so filtering and sorting move pointers rather
 * than the rows.
 */
#include "gui/search/search_filters.h"

#include <algorithm>

namespace veltrano {

namespace {

// 86,400,000 ms in one day.
constexpr qint64 DAY_MS = 24LL * 60 * 60 * 1000;

// BPM has no text key and falls back to the title key; _sort_tracks_for_state sorts BPM on its
// own, so that fallback is not used there.
const QByteArray& text_key(const SearchRow& row, SortKey key) {
    switch (key) {
        case SortKey::Title: return row.title_key;
        case SortKey::Artist: return row.artist_key;
        case SortKey::Key: return row.key_key;
        case SortKey::Genre: return row.genre_key;
        case SortKey::Label: return row.label_key;
        case SortKey::Bpm: break;
    }
    return row.title_key;
}

// Descending is done by swapping the arguments, not by reversing the result, so equal rows stay in
// their input order either way.
template <typename Less>
void stable_sort_rows(RowList& rows, bool descending, Less less) {
    // Descending keeps equal rows in their loaded order too.
    if (descending)
        std::stable_sort(rows.begin(), rows.end(), [&](const RowPtr& a, const RowPtr& b) { return less(*b, *a); });
    else
        std::stable_sort(rows.begin(), rows.end(), [&](const RowPtr& a, const RowPtr& b) { return less(*a, *b); });
}

}  // namespace

// Only columns 1 to 6 sort; column 0 and anything above 6 give no key.
std::optional<SortKey> sort_key_for_column(int column) {
    switch (column) {
        case 1: return SortKey::Title;
        case 2: return SortKey::Artist;
        case 3: return SortKey::Bpm;
        case 4: return SortKey::Key;
        case 5: return SortKey::Genre;
        case 6: return SortKey::Label;
        default: return std::nullopt;
    }
}

// Any other text gives nullopt, which means no date filter at all.
std::optional<int> release_window_days(const QString& item) {
    if (item == QLatin1String("24h")) return 1;
    if (item == QLatin1String("7d")) return 7;
    if (item == QLatin1String("30d")) return 30;
    if (item == QLatin1String("90d")) return 90;
    if (item == QLatin1String("1y")) return 365;
    return std::nullopt;
}

bool _track_matches_filter_state(const SearchRow& row, const FilterState& state) {
    if (const auto days = release_window_days(state.release_date)) {
        // Example: "7d" keeps rows dated at or after now_ms minus 604,800,000. Once a window is
        // set, undated rows are always dropped.
        if (!row.date_ms || *row.date_ms < state.now_ms - *days * DAY_MS) return false;
    }
    if (row.bpm < state.bpm_min || row.bpm > state.bpm_max) return false;
    // An unset set means no filter, while a set must contain the row's value, so a present but
    // empty set drops every row.
    if (state.genres && !state.genres->contains(row.primary_genre)) return false;
    if (state.keys && !state.keys->contains(row.key_name)) return false;
    return true;
}

// Takes the rows by value, sorts that copy of the pointer list and returns it.
RowList _sort_tracks_for_state(RowList rows, const FilterState& state) {
    if (!state.header_sort_col) {
        // Newest first; undated rows count as the epoch.
        stable_sort_rows(rows, true, [](const SearchRow& a, const SearchRow& b) {
            return a.date_ms.value_or(0) < b.date_ms.value_or(0);
        });
    } else if (*state.header_sort_col == SortKey::Bpm) {
        stable_sort_rows(rows, state.header_sort_desc,
                         [](const SearchRow& a, const SearchRow& b) { return a.bpm < b.bpm; });
    } else {
        const SortKey key = *state.header_sort_col;
        stable_sort_rows(rows, state.header_sort_desc, [key](const SearchRow& a, const SearchRow& b) {
            return text_key(a, key) < text_key(b, key);
        });
    }
    return rows;
}

RowList _compute_filtered_tracks(const RowList& rows, const FilterState& state) {
    RowList kept;
    kept.reserve(rows.size());
    for (const RowPtr& row : rows)
        if (_track_matches_filter_state(*row, state)) kept.push_back(row);
    return _sort_tracks_for_state(std::move(kept), state);
}

}  // namespace veltrano
