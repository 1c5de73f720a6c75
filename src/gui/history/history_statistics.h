#pragma once
// HistoryStatistics: the five download statistics of the Settings page's
// Account tab, computed from the history file in the background with a
// coalesced refresh and a short-lived cache.
//
// How the values are made (pure, `compute_history_statistics`):
// - items: the number of history records;
// - size: the sum of `file_size_bytes` over distinct files (paths compared
//   ignoring case; a file recorded again as already downloaded counts once,
//   with the size of its newest record); records without a path count each;
// - genre, key: the most frequent non-empty text other than "-", compared
//   ignoring case, shown as written in the newest record of the group;
// - BPM: the most frequent tempo above 0.
// Ties go to the value downloaded most recently.
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "gui/history/coalesced_refresh.h"
#include "history/history_db.h"

namespace veltrano {

class BackgroundWork;

struct HistoryStatisticsValues {
    long long items = 0;
    long long total_bytes = 0;
    std::string genre;  // "" when none
    long long bpm = 0;  // 0 when none
    std::string key;    // "" when none
};

// `rows` newest first (the store's "date" order).
HistoryStatisticsValues compute_history_statistics(const std::vector<HistoryRow>& rows);
// Items, size, genre, BPM, key as the five labels show them.
QStringList history_statistics_texts(const HistoryStatisticsValues& values);

class HistoryStatistics : public QObject {
    Q_OBJECT
public:
    static constexpr int STATS_REFRESH_DEBOUNCE_MS = 140;
    static constexpr qint64 STATS_REFRESH_MIN_INTERVAL_MS = 900;
    static constexpr qint64 STATS_CACHE_LIFETIME_MS = 20000;
    static constexpr int LOADING_LABEL_DELAY_MS = 150;

    HistoryStatistics(HistoryDB db, BackgroundWork& work, QObject* parent = nullptr);

    // A forced request also sets the cache aside: it follows a change of the history.
    void request_stats_refresh(bool force = false);
    void refresh_account_statistics();
    void _set_settings_loading(bool active);

    CoalescedRefresh& refresh() { return refresh_; }
    const QStringList& values() const { return values_; }
    bool loading() const { return loading_; }
    QTimer& loading_label_timer() { return loading_timer_; }

    std::function<void(const QString&)> set_status;

signals:
    // The five value texts: "..." while computing, then the values.
    void statistics_changed(const QStringList& five_values);
    // Whether the "Refreshing..." label shows: true once a computation has run
    // for 150 ms, false when it ends.
    void statistics_loading(bool visible);

private:
    void show(const QStringList& values);

    HistoryDB db_;
    BackgroundWork& work_;
    CoalescedRefresh refresh_;
    QTimer loading_timer_;
    bool loading_ = false;
    QStringList values_;
    QStringList cache_;
    qint64 cache_taken_ms_ = 0;
};

}  // namespace veltrano
