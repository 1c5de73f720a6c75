#pragma once
// The search preload: every result the store gives for a query (up to the
// result window), page 1 first, then the remaining pages at once on a pool
// of its own. Runs on a worker thread and touches no window state: it speaks
// to the window only through the status and snapshot sinks.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/veltrano_api.h"
#include "gui/foundation/background_work.h"
#include "gui/search/search_row.h"

namespace veltrano {

inline constexpr int MAX_PRELOAD_RESULT_WINDOW = 10000;
inline constexpr int SEARCH_STORE_PAGE_SIZE = 150;
inline constexpr int MAX_NEXT_LINK_PAGES = 120;
inline constexpr int MIN_PRELOAD_THREADS = 6;
inline constexpr int MAX_PRELOAD_THREADS = 16;

using SharedRows = std::shared_ptr<const RowList>;

// The store as the preload sees it; built from the store client, or from
// scripted functions in tests. Both may be called from several threads.
struct SearchSource {
    std::function<std::pair<JsonList, SearchPageMeta>(const std::string& query, int page, int per_page)> fetch_page;
    std::function<NextPage(const std::string& next_url)> fetch_next;
};
SearchSource search_source_of(VeltranoAPI& api);

// A partial (or the final) result list of one search.
struct SearchSnapshot {
    SharedRows rows;
    long long total_hint = 0;
    QString message;
    // Set on the final snapshot when result pages stayed missing after their retry.
    QString failure;
    // Set on the final snapshot when the store's result window kept results
    // back: the number of results the store counted.
    long long window_total = 0;
};

// What the count says when the store's result window kept results back:
// "9,900 of 11,975: the store returns at most 9,900"; empty when nothing was.
QString result_window_note(long long loaded, long long store_total);

struct PreloadSinks {
    std::function<void(const QString&)> status;          // any thread
    std::function<void(SearchSnapshot)> snapshot;        // any thread
};

// Loads every result; throws the store's error when page 1 fails. A page
// that fails again on its retry is left out and named in the final
// snapshot's `failure`. A `ticket` that is no longer current (a newer
// search started) ends it early with what it has.
SharedRows _preload_all_search_results(const SearchSource& source, const std::string& query, int per_page,
                                       const PreloadSinks& sinks,
                                       std::optional<LatestOnly::Ticket> ticket = std::nullopt);

}  // namespace veltrano
