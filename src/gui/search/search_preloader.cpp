#include "gui/search/search_preloader.h"

#include "gui/foundation/store_error_text.h"

#include <QLocale>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "api/track_record.h"
#include "platform/memory.h"
#include "platform/threads.h"

namespace veltrano {

namespace {

constexpr const char* WINDOW_LIMIT_TEXT = "Result window is too large";

// A page's records made into rows, skipping anything but maps.
RowList rows_of_page(SearchRowBuilder& builder, const JsonList& tracks) {
    RowList rows;
    rows.reserve(tracks.size());
    for (const Json& track : tracks)
        if (track.is_object()) rows.push_back(builder.build(track));
    return rows;
}

// The result list without duplicate integer ids, in arrival order.
class ResultList {
public:
    int add(const JsonList& tracks) { return add(rows_of_page(builder_, tracks)); }
    int add(const RowList& rows) {
        int added = 0;
        for (const RowPtr& row : rows) {
            // The result window is the most one search loads, whatever a page holds.
            if (rows_.size() >= static_cast<std::size_t>(MAX_PRELOAD_RESULT_WINDOW)) break;
            if (row->id && !seen_.insert(*row->id).second) continue;
            rows_.push_back(row);
            ++added;
        }
        return added;
    }
    std::size_t size() const { return rows_.size(); }
    SharedRows snapshot() const { return std::make_shared<const RowList>(rows_); }

    // Every row of one search shares its packing dictionary and repeated texts.
    SearchRowBuilder& builder() { return builder_; }

private:
    SearchRowBuilder builder_;
    RowList rows_;
    std::set<long long> seen_;
};

struct PageOutcome {
    int page = 0;
    RowList rows;
    std::optional<std::string> error;
};

bool is_window_limit(const std::string& message) { return message.find(WINDOW_LIMIT_TEXT) != std::string::npos; }

std::string message_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exc) {
        return exc.what();
    } catch (...) {
        return "Unknown error";
    }
}

// Fetches `pages` on a pool of its own and hands each outcome to `take` on
// the calling thread, in completion order. Each page becomes rows on the
// thread that fetched it (below normal priority, like the fetch), so its
// parsed records are dropped at once and the window's thread does not wait
// behind the packing.
void fetch_all_at_once(const SearchSource& source, const std::string& query, const std::vector<int>& pages,
                       const std::function<bool()>& cancelled, const std::function<void(PageOutcome)>& take) {
    const int threads = std::max(MIN_PRELOAD_THREADS,
                                 std::min(MAX_PRELOAD_THREADS, static_cast<int>(pages.size())));
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<PageOutcome> done;
    std::atomic<std::size_t> next{0};
    {
        std::vector<std::jthread> pool;
        const int started = std::min<int>(threads, static_cast<int>(pages.size()));
        for (int i = 0; i < started; ++i) {
            pool.emplace_back([&] {
                make_this_thread_background();
                SearchRowBuilder builder;
                for (std::size_t at = next++; at < pages.size(); at = next++) {
                    PageOutcome outcome{pages[at], {}, std::nullopt};
                    if (cancelled()) {
                        outcome.error = "cancelled";
                    } else {
                        try {
                            outcome.rows =
                                rows_of_page(builder, source.fetch_page(query, pages[at], SEARCH_STORE_PAGE_SIZE).first);
                        } catch (...) {
                            outcome.error = message_of(std::current_exception());
                        }
                    }
                    {
                        std::lock_guard lock(mutex);
                        done.push_back(std::move(outcome));
                    }
                    ready.notify_one();
                }
            });
        }
        for (std::size_t taken = 0; taken < pages.size(); ++taken) {
            PageOutcome outcome;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return !done.empty(); });
                outcome = std::move(done.front());
                done.pop_front();
            }
            take(std::move(outcome));
        }
    }  // joins the pool
}

}  // namespace

SearchSource search_source_of(VeltranoAPI& api) {
    return SearchSource{
        [&api](const std::string& query, int page, int per_page) {
            return api.fetch_search_tracks_page(query, page, per_page);
        },
        [&api](const std::string& url) { return api._fetch_tracks_page_from_next_url(url); },
    };
}

QString result_window_note(long long loaded, long long store_total) {
    if (store_total <= loaded) return {};
    const QLocale numbers(QLocale::English);
    return QStringLiteral("%1 of %2: the store returns at most %1")
        .arg(numbers.toString(loaded), numbers.toString(store_total));
}

// Every store request asks for the largest page, whatever the user's page size.
SharedRows _preload_all_search_results(const SearchSource& source, const std::string& query,
                                       [[maybe_unused]] int per_page, const PreloadSinks& sinks,
                                       std::optional<LatestOnly::Ticket> ticket) {
    const auto status = [&](const QString& text) {
        if (sinks.status) sinks.status(text);
    };
    const auto snapshot = [&](const ResultList& list, long long total, const QString& message,
                              const QString& failure = QString(), long long window_total = 0) {
        if (sinks.snapshot) sinks.snapshot(SearchSnapshot{list.snapshot(), total, message, failure, window_total});
    };
    const std::function<bool()> is_cancelled = [&ticket] { return ticket && !ticket->current(); };
    // The page threads' arenas give back what they free as they go.
    keep_freed_heap_returnable();

    ResultList results;
    int lost_pages = 0;
    std::string last_error;
    QString failure;
    bool window_limited = false;
    status(QStringLiteral("Searching: loading first page..."));
    auto [first_tracks, meta] = source.fetch_page(query, 1, SEARCH_STORE_PAGE_SIZE);
    const int first_added = results.add(first_tracks);
    const long long total_hint = std::max<long long>(0, meta.total);
    const long long store_page_size = meta.per_page > 0 ? meta.per_page : SEARCH_STORE_PAGE_SIZE;
    std::optional<std::string> next_url = meta.next_url;
    snapshot(results, total_hint,
             QStringLiteral("Showing first %1 result(s); loading remaining pages...").arg(results.size()));

    // A store that gives no count reports the page's own length as the total;
    // when it still links a next page, the links are the only way on.
    const bool total_unknown =
        total_hint == 0 || (next_url && !next_url->empty() && total_hint <= static_cast<long long>(first_tracks.size()));

    if (!total_unknown) {
        const long long capped = std::min<long long>(total_hint, MAX_PRELOAD_RESULT_WINDOW);
        const int page_count =
            static_cast<int>(std::max<long long>(1, (capped + store_page_size - 1) / store_page_size));
        window_limited = capped < total_hint;
        if (capped < total_hint)
            status(QStringLiteral("API result window limit: loading first %1 of %2 results").arg(capped).arg(total_hint));
        std::vector<int> remaining;
        for (int page = 2; page <= page_count; ++page) remaining.push_back(page);

        // Pages become rows as they arrive, so only the pages in flight are
        // ever held parsed; they join the results in page order at the end.
        std::map<int, RowList> pages;
        std::vector<int> failed;
        int done = 1;
        fetch_all_at_once(source, query, remaining, is_cancelled, [&](PageOutcome outcome) {
            if (outcome.error && is_window_limit(*outcome.error)) {
                window_limited = true;
                pages[outcome.page] = {};
                return;
            }
            if (outcome.error) failed.push_back(outcome.page);
            pages[outcome.page] = std::move(outcome.rows);
            ++done;
            status(QStringLiteral("Loading search pages: %1/%2").arg(done).arg(page_count));
        });
        std::sort(failed.begin(), failed.end());
        for (int page : failed) {
            if (is_cancelled()) break;
            status(QStringLiteral("Retrying page %1/%2").arg(page).arg(page_count));
            try {
                pages[page] = rows_of_page(results.builder(), source.fetch_page(query, page, SEARCH_STORE_PAGE_SIZE).first);
            } catch (const std::exception& exc) {
                pages[page] = {};
                window_limited = window_limited || is_window_limit(exc.what());
                // The pages that did load stay; the search says what is missing.
                if (!is_window_limit(exc.what())) {
                    ++lost_pages;
                    last_error = exc.what();
                }
            }
        }
        for (const auto& [page, rows] : pages) results.add(rows);
        if (lost_pages > 0)
            failure = QStringLiteral("%1 of %2 result pages could not be loaded: %3")
                          .arg(lost_pages)
                          .arg(page_count)
                          .arg(store_error_text(QString::fromStdString(last_error)));
    } else if (next_url && !next_url->empty()) {
        int read = 1;
        // Page 1 bringing nothing new ends the links as any later page would.
        bool progressing = first_added > 0 || total_hint == 0;
        while (progressing && next_url && !next_url->empty() && read < MAX_NEXT_LINK_PAGES && !is_cancelled()) {
            status(QStringLiteral("Preloading search pages: %1/?").arg(read + 1));
            NextPage page = source.fetch_next(*next_url);
            ++read;
            progressing = results.add(page.tracks) > 0;
            next_url = page.next_url;
        }
    }

    QString message = QStringLiteral("Loaded %1 result(s)").arg(results.size());
    if (!failure.isEmpty()) message += QStringLiteral("; ") + failure;
    const auto loaded = static_cast<long long>(results.size());
    snapshot(results, loaded, message, failure, window_limited && total_hint > loaded ? total_hint : 0);
    SharedRows rows = results.snapshot();
    // The parsed pages are gone; what their threads freed goes back to the system.
    release_free_heap();
    return rows;
}

}  // namespace veltrano
