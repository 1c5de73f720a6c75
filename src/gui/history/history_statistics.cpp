/*
 * Reduces history rows to five download statistics and runs that computation in the background for
 * the Settings page. compute_history_statistics walks the rows newest first, summing sizes over
 * distinct files and tallying genre, key and tempo; history_statistics_texts turns the values into
 * the five label texts. HistoryStatistics runs both on a copy of the store through BackgroundWork,
 * paced by CoalescedRefresh, and holds the last texts as a cache for STATS_CACHE_LIFETIME_MS. It
 * signals "..." placeholders, then the values, plus a loading flag raised only after a short
 * delay; replies whose ticket finish rejects, or that arrive after the object is gone, are
 * dropped.
 */
#include "gui/history/history_statistics.h"

#include <QPointer>

#include <any>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "gui/history/history_format.h"
#include "gui/foundation/background_work.h"
#include "text.h"

namespace veltrano {

namespace {

// A missing or non-string field reads as "", any other text is trimmed.
std::string text_field(const HistoryRow& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? trim(it->get<std::string>()) : std::string();
}

// Takes integers, finite floats (truncated toward zero) and strings that are wholly an integer;
// e.g. "128" gives 128, while "128 bpm" parses only three of seven characters and gives 0, as does
// anything else.
long long integer_field(const HistoryRow& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end()) return 0;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        // The 9.2e18 bound keeps the cast under the long long limit of about 9.22e18.
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<long long>(d) : 0;
    }
    if (it->is_string()) {
        try {
            std::size_t used = 0;
            const std::string text = trim(it->get<std::string>());
            const long long value = std::stoll(text, &used);
            return used == text.size() ? value : 0;
        } catch (const std::exception&) {
        }
    }
    return 0;
}

// Most frequent group; ties to the group seen first (newest).
template <typename Key>
struct Tally {
    struct Group {
        long long count = 0;
        std::size_t first = 0;
    };
    std::map<Key, Group> groups;
    void add(const Key& key, std::size_t position) {
        // try_emplace records the position of the first add only; later adds for the key just
        // raise its count.
        auto [it, inserted] = groups.try_emplace(key, Group{0, position});
        ++it->second.count;
    }
    const Key* best() const {
        const Key* out = nullptr;
        const Group* top = nullptr;
        for (const auto& [key, group] : groups) {
            // std::map walks keys in sorted order, so ties are settled by first position, not by
            // the walk; e.g. "techno" first at row 0 and "house" first at row 3, both counted
            // twice, gives "techno".
            if (!top || group.count > top->count || (group.count == top->count && group.first < top->first)) {
                top = &group;
                out = &key;
            }
        }
        return out;
    }
};

std::string preferred_text(const std::vector<HistoryRow>& rows, const char* field) {
    Tally<std::string> tally;
    // Keeps the first written form of each folded key, so "Techno" at row 0 and "TECHNO" at row 5
    // show as "Techno".
    std::unordered_map<std::string, std::string> spelling;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string value = text_field(rows[i], field);
        if (value.empty() || value == "-") continue;
        const std::string folded = fold_case(value);
        spelling.try_emplace(folded, value);
        tally.add(folded, i);
    }
    const std::string* best = tally.best();
    // Empty when no row has a usable value.
    return best ? spelling.at(*best) : std::string();
}

}  // namespace

HistoryStatisticsValues compute_history_statistics(const std::vector<HistoryRow>& rows) {
    HistoryStatisticsValues out;
    out.items = static_cast<long long>(rows.size());
    std::unordered_set<std::string> files;
    Tally<long long> tempos;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string path = text_field(rows[i], "file_path");
        // A row without a path always adds its size; a path already seen, compared after case
        // folding, adds nothing, so only the newest record of a file counts. Negative sizes add 0.
        if (path.empty() || files.insert(fold_case(path)).second)
            out.total_bytes += std::max(0LL, integer_field(rows[i], "file_size_bytes"));
        if (const long long bpm = integer_field(rows[i], "bpm"); bpm > 0) tempos.add(bpm, i);
    }
    out.genre = preferred_text(rows, "genre");
    out.key = preferred_text(rows, "track_key");
    if (const long long* bpm = tempos.best()) out.bpm = *bpm;
    return out;
}

QStringList history_statistics_texts(const HistoryStatisticsValues& values) {
    const auto or_dash = [](const std::string& text) {
        return text.empty() ? QStringLiteral("-") : QString::fromStdString(text);
    };
    // The order items, size, genre, BPM, key is the order of the five labels; a zero BPM shows as
    // "-".
    return {QString::number(values.items), _format_bytes(static_cast<double>(values.total_bytes)),
            or_dash(values.genre), values.bpm > 0 ? QString::number(values.bpm) : QStringLiteral("-"),
            or_dash(values.key)};
}

HistoryStatistics::HistoryStatistics(HistoryDB db, BackgroundWork& work, QObject* parent)
    : QObject(parent),
      db_(std::move(db)),
      work_(work),
      refresh_(STATS_REFRESH_DEBOUNCE_MS, STATS_REFRESH_MIN_INTERVAL_MS, this) {
    // CoalescedRefresh calls this once its debounce and minimum interval allow.
    refresh_.on_run = [this] { refresh_account_statistics(); };
    loading_timer_.setSingleShot(true);
    loading_timer_.setInterval(LOADING_LABEL_DELAY_MS);
    // The label shows only if loading is still set when the delay ends, so a computation that
    // finishes within 150 ms never shows it.
    connect(&loading_timer_, &QTimer::timeout, this, [this] {
        if (loading_) emit statistics_loading(true);
    });
}

void HistoryStatistics::request_stats_refresh(bool force) {
    // A forced request follows a change of the history (a removal, a clear,
    // a new session): cached values would show the old totals.
    if (force) cache_.clear();
    refresh_.request(force);
}

void HistoryStatistics::show(const QStringList& values) {
    values_ = values;
    emit statistics_changed(values_);
}

void HistoryStatistics::_set_settings_loading(bool active) {
    loading_ = active;
    if (active) {
        loading_timer_.start();
    } else {
        loading_timer_.stop();
        emit statistics_loading(false);
    }
}

void HistoryStatistics::refresh_account_statistics() {
    // While a computation is in flight, the request is marked pending rather than starting a
    // second one.
    if (refresh_.busy()) {
        refresh_.set_pending();
        return;
    }
    // A cache younger than 20000 ms is shown without computing; a forced request has emptied it,
    // so that case always computes.
    if (!cache_.isEmpty() && refresh_.now() - cache_taken_ms_ < STATS_CACHE_LIFETIME_MS) {
        show(cache_);
        _set_settings_loading(false);
        return;
    }
    // Without a ticket no computation starts and the shown values stay as they are.
    const std::optional<LatestOnly::Ticket> ticket = refresh_.begin();
    if (!ticket) return;
    show(QStringList(5, QStringLiteral("...")));
    _set_settings_loading(true);
    const PerfToken perf = work_.perf_start(QStringLiteral("settings_stats_refresh"));
    work_.run_in_background_typed(
        this,
        [db = db_] { return history_statistics_texts(compute_history_statistics(db.list_rows("date", ""))); },
        [self = QPointer<HistoryStatistics>(this), ticket = *ticket, perf](const QStringList* result,
                                                                            const QString& error) {
            HistoryStatistics* stats = self.data();
            if (stats == nullptr) return;
            // finish learns whether a result came; a false return drops this reply without
            // touching the loading flag or the values.
            if (!stats->refresh_.finish(ticket, result != nullptr)) return;
            stats->_set_settings_loading(false);
            // On error the old values and cache stay; only the status line reports it, when
            // set_status is wired.
            if (!error.isEmpty()) {
                if (stats->set_status) stats->set_status(QStringLiteral("Stats refresh warning: ") + error);
            } else {
                stats->cache_ = *result;
                stats->cache_taken_ms_ = stats->refresh_.now();
                stats->show(stats->cache_);
            }
            stats->work_.perf_end(perf);
        });
}

}  // namespace veltrano
