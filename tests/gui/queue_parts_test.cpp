// The queue's parts one by one — scheduler, retry policy, completion
// recorder, queue store, notices — and the saved queue's faults through the
// dispatcher, over a scripted engine and real files in a temporary folder.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "gui/foundation/background_work.h"
#include "gui/queue/completion_recorder.h"
#include "gui/queue/queue_dispatcher.h"
#include "gui/queue/queue_notice.h"
#include "gui/queue/queue_scheduler.h"
#include "gui/queue/queue_store.h"
#include "gui/queue/retry_policy.h"
#include "gui/services/queue_toast.h"
#include "gui/services/status_reporter.h"
#include "history/history_db.h"
#include "queue/queue_file.h"
#include "scripted_queue_engine.h"

// GoogleTest finds this overload to print a QString in failure messages as quoted text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace veltrano;

json track(long long id) {
    return json{{"id", id}, {"name", "Song " + std::to_string(id)}, {"artists", json::array({{{"name", "A"}}})}};
}

// A pending item shares one const track record and carries its quality, "lossless" unless one is
// given.
QueueScheduler::PendingItem item(long long id, const std::string& quality = "lossless") {
    return {std::make_shared<const json>(track(id)), quality};
}

// Reads the file whole in binary, so its bytes come back unchanged; the compact-file check counts
// its newlines.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using gui_test::CountingEngine;

// A temporary folder for one test; make_file writes a small file so the path exists on disk, and
// returns the path.
struct Folder {
    QTemporaryDir dir;
    std::string path(const QString& name) const { return dir.filePath(name).toStdString(); }
    std::string make_file(const QString& name) const {
        const std::string p = path(name);
        std::ofstream(p) << "audio";
        return p;
    }
};

// --- the scheduler alone --------------------------------------------------------------------

class SchedulerAlone : public ::testing::Test {
protected:
    // Members are built in declaration order, and each one here is built from the ones above it,
    // so this order must hold.
    Folder folder;
    ConfigManager config{folder.path(QStringLiteral("config.json"))};
    VeltranoAPI api{config, StoreAddresses{"http://127.0.0.1:9/v4", "127.0.0.1"}};
    gui_test::ScriptedQueueEngine engine;
    QueueScheduler scheduler{api, engine};
};

TEST_F(SchedulerAlone, AnUnchangedSnapshotGivesNothingAndAChangeGivesRowsAndCounts) {
    for (long long id = 1; id <= 3; ++id) scheduler.append_waiting(id, item(id));
    // The scheduler is marked started before dispatch(2), which reports handing over 2 of the 3
    // waiting tracks.
    scheduler.started = true;
    EXPECT_EQ(scheduler.dispatch(2), 2);
    engine.set(1, 40);
    // refresh returns a value only when the snapshot differs from what it last saw; the same
    // snapshot again gives nothing.
    auto first = scheduler.refresh(scheduler.snapshot(), false);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->counts, (QueueCounts{1, 2, 0, 0, 13}));
    EXPECT_FALSE(scheduler.refresh(scheduler.snapshot(), false).has_value());
    // A text status from the engine is a failure; with no failure kind the row's cell shows a
    // general message while the row keeps the engine's text.
    engine.set(1, std::string("FFmpeg error (1)"));
    const auto second = scheduler.refresh(scheduler.snapshot(), false);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->counts.failed, 1);
    EXPECT_EQ(second->counts.active, 1);
    ASSERT_EQ(second->rows.size(), 2u);
    // No kind: the cell says it failed, the message stays in the row's status.
    EXPECT_EQ(second->rows[1].status_text, QStringLiteral("Download failed"));
    EXPECT_EQ(std::get<std::string>(second->rows[1].status), "FFmpeg error (1)");
}

TEST_F(SchedulerAlone, AHeldFailureReadsLikeTheEnginesUntilItIsForgotten) {
    const DownloadFailure refused =
        _make_failure(FailureKind::StoreRefused, "Napaka pri URL: API napaka 403 na /x: refused", 403);
    // Held failures are kept in the scheduler itself, not in the engine, and still count as ended
    // tracks it accepts.
    scheduler.hold_failure(7, item(7), refused);
    // Its kind, not its text, ends it: a message with no word the text reading knows.
    const DownloadFailure odd = _make_failure(FailureKind::DiskFull, "boom");
    scheduler.hold_failure(8, item(8), odd);
    for (long long id : {7LL, 8LL}) {
        EXPECT_TRUE(scheduler.accepts(id)) << id;
        EXPECT_TRUE(scheduler.has_ended(id)) << id;
    }
    const auto refresh = scheduler.refresh(scheduler.snapshot(), false);
    ASSERT_TRUE(refresh.has_value());
    EXPECT_EQ(refresh->counts.failed, 2);
    ASSERT_EQ(refresh->rows.size(), 2u);
    EXPECT_EQ(refresh->rows[0].status_text, QStringLiteral("Refused (403)"));
    EXPECT_EQ(std::get<std::string>(refresh->rows[0].status), refused.message);
    EXPECT_EQ(refresh->rows[1].status_text, QStringLiteral("Disk full"));
    // saved_entries carries a held failure's kind, HTTP status and message, so a reload can
    // rebuild it as it was.
    const auto saved = scheduler.saved_entries({});
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].state, SavedState::Failed);
    EXPECT_EQ(saved[0].failure.kind, FailureKind::StoreRefused);
    EXPECT_EQ(saved[0].failure.http_status, 403);
    EXPECT_EQ(saved[0].failure.message, refused.message);
    // The engine's own status of the track wins over the held one.
    engine.set(8, 30);
    const EngineSnapshot snap = scheduler.snapshot();
    EXPECT_EQ(snap.active.at(8), DownloadStatus(30));
    EXPECT_EQ(snap.failure(8), nullptr);
    EXPECT_FALSE(snap.failed(8));
    // forget drops a held failure entirely: no status is left for track 7.
    scheduler.forget(7);
    EXPECT_FALSE(scheduler.status(7).has_value());
}

// The saved signature is compared to tell whether the file needs writing again.
TEST_F(SchedulerAlone, TheSavedSignatureFollowsIdsStatesAndQualitiesOnly) {
    scheduler.append_waiting(1, item(1));
    scheduler.append_waiting(2, item(2, "low"));
    const std::uint64_t before = scheduler.saved_signature({});
    // Another record under the same id, state and quality: the file needs no write.
    QueueScheduler other{api, engine};
    // A different record for id 1 under the same state and quality leaves the signature unchanged.
    other.append_waiting(1, {std::make_shared<const json>(json{{"id", 1}, {"name", "Other"}}), "lossless"});
    other.append_waiting(2, item(2, "low"));
    EXPECT_EQ(other.saved_signature({}), before);
    scheduler.started = true;
    // Dispatching track 1 changes its state, and with it the signature.
    scheduler.dispatch(1);
    EXPECT_NE(scheduler.saved_signature({}), before);
}

// --- the retry policy ----------------------------------------------------------------------------

TEST(RetryPolicyAlone, WhatGoesBackByItselfAndWhen) {
    struct Case {
        const char* status;
        RetryPolicy::Failure kind;
    };
    // Each error text alone gives one class: a 503 or a dropped connection is Transient, a 401 is
    // SignIn, a 403 or an FFmpeg error is Permanent.
    const Case cases[] = {
        {"Napaka pri URL: API napaka 503 na /x: busy", RetryPolicy::Failure::Transient},
        {"Napaka pri URL: Recv failure: Connection reset by peer", RetryPolicy::Failure::Transient},
        {"Napaka pri URL: API napaka 401 na /x: expired", RetryPolicy::Failure::SignIn},
        {"Napaka pri URL: API napaka 403 na /x: You have already downloaded this track", RetryPolicy::Failure::Permanent},
        {"FFmpeg error (1)", RetryPolicy::Failure::Permanent},
    };
    for (const Case& c : cases) EXPECT_EQ(RetryPolicy::classify(std::string(c.status)), c.kind) << c.status;
    // The engine's typed failure wins over what its text seems to say.
    struct Typed {
        DownloadFailure failure;
        const char* status;
        RetryPolicy::Failure kind;
    };
    // A typed failure overrides the text: ConnectionDropped with an FFmpeg text is Transient,
    // DiskFull with a timeout text is Permanent, and a StoreRefused with HTTP status 503 is
    // Transient.
    const Typed typed[] = {
        {_make_failure(FailureKind::ConnectionDropped, "FFmpeg error (1)"), "FFmpeg error (1)",
         RetryPolicy::Failure::Transient},
        {_make_failure(FailureKind::DiskFull, "Napaka: timed out writing"), "Napaka: timed out writing",
         RetryPolicy::Failure::Permanent},
        {_make_failure(FailureKind::NotSignedIn, "Napaka pri URL: x", 401), "Napaka pri URL: x",
         RetryPolicy::Failure::SignIn},
        {_make_failure(FailureKind::StoreRefused, "Napaka pri URL: API napaka 503 na /x: busy", 503),
         "Napaka pri URL: API napaka 503 na /x: busy", RetryPolicy::Failure::Transient},
    };
    for (const Typed& t : typed) EXPECT_EQ(RetryPolicy::classify(std::string(t.status), &t.failure), t.kind) << t.status;

    RetryPolicy policy;
    const std::vector<RetryPolicy::Failed> failed{{1, std::string(cases[0].status), std::nullopt},
                                                  {2, std::string(cases[2].status), std::nullopt},
                                                  {3, std::string(cases[3].status), std::nullopt}};
    // For the three failures, the 401 track goes to sign_in, the 503 track is retried later after
    // 2000 ms, and the permanent 403 is not planned at all.
    RetryPolicy::Plan plan = policy.plan(failed, true);
    EXPECT_EQ(plan.sign_in, (std::vector<long long>{2}));
    EXPECT_EQ(plan.later, (std::vector<std::pair<long long, int>>{{1, 2000}}));
    // Pending ones are not planned twice; settled ones wait longer each time, up to the limit.
    EXPECT_TRUE(policy.plan(failed, true).later.empty());
    std::vector<int> delays;
    // After each settled call the wait doubles and then stops: round one gives 4000, round two
    // 8000, rounds three and four give no retry at all.
    for (int round = 0; round < 4; ++round) {
        policy.settled(1);
        policy.settled(2);
        for (const auto& [id, ms] : policy.plan(failed, true).later) delays.push_back(ms);
    }
    EXPECT_EQ(delays, (std::vector<int>{4000, 8000}));
    // Without a way to sign in, a 401 stays failed.
    RetryPolicy alone;
    // Passing false for the last argument gives no sign_in, so the 401 stays failed.
    EXPECT_TRUE(alone.plan({{2, std::string(cases[2].status), std::nullopt}}, false).sign_in.empty());
}

// --- finished or failed: only the engine's own outcomes finish -------------------------------------

TEST(QueueOutcomes, OnlyTheEnginesOwnOutcomesCountAsFinished) {
    struct Case {
        DownloadStatus status;
        bool has_path;
        bool finished;
        bool failed;
    };
    // "Done" and "Already downloaded" finish; an error text with a file path counts as finished; a
    // 403 that mentions an earlier download, a lock error, or an error text containing "done"
    // fails; a number is still running.
    const Case cases[] = {
        {std::string("Done"), false, true, false},
        {std::string("Already downloaded"), false, true, false},
        {std::string("FFmpeg error (1)"), true, true, false},
        {std::string("Napaka pri URL: API napaka 403 na /x: You have already downloaded this track the maximum "
                     "number of times."),
         false, false, true},
        {std::string("Napaka: file exists and is locked"), false, false, true},
        {std::string("Napaka: done writing tags failed"), false, false, true},
        {42, false, false, false},
    };
    for (const Case& c : cases) {
        // The lower-case status text names the case in failure messages.
        const std::string shown = status_lower_text(c.status);
        EXPECT_EQ(_is_finished_download_status(c.status, c.has_path), c.finished) << shown;
        EXPECT_EQ(failed_by_status_text(c.status, c.has_path), c.failed) << shown;
    }
}

// --- the completion recorder -------------------------------------------------------------------------

TEST(CompletionRecorderAlone, OneRecordWhicheverPathComesFirst) {
    // Records a track's download in history once, whether its event or the catch-up pass reports
    // it first.
    Folder folder;
    HistoryDB history(folder.path(QStringLiteral("history.json")));
    CompletionRecorder recorder(history);
    int written = 0;
    // on_written counts each write, so two tracks must give two writes, not four.
    recorder.on_written = [&] { ++written; };
    const auto track_of = [](long long id) { return std::make_shared<const json>(track(id)); };
    const std::string one = folder.make_file(QStringLiteral("1.flac"));
    const std::string two = folder.make_file(QStringLiteral("2.flac"));
    // 1: the event first; 2: the catch-up pass first.
    recorder.record_event(1, track(1), one);
    // catch_up takes track ids with their file paths and a way to look up each track's record.
    recorder.catch_up({{1, one}, {2, two}}, track_of);
    recorder.record_event(2, track(2), two);
    recorder.catch_up({{1, one}, {2, two}}, track_of);
    EXPECT_EQ(history.list_rows().size(), 2u);
    EXPECT_EQ(written, 2);
    // A run again after forget: a new record.
    recorder.forget(1);
    recorder.record_event(1, track(1), one);
    EXPECT_EQ(history.list_rows().size(), 3u);
}

// --- notices --------------------------------------------------------------------------------------------

TEST(QueueNotices, ToastEventsGiveTheReportersKindsAndPayloads) {
    struct Case {
        QueueToastEvent event;
        const char* kind;
        QVariantMap payload;
    };
    // Added{3, 0} leaves out the skipped key and Added{0, 2} includes it, so a zero skipped count
    // adds no key to the payload.
    const Case cases[] = {
        {queue_toast::Added{3, 0}, "queue_added", {{QStringLiteral("count"), 3}}},
        {queue_toast::Added{0, 2}, "queue_added", {{QStringLiteral("count"), 0}, {QStringLiteral("skipped"), 2}}},
        {queue_toast::Dispatched{2, 5}, "dispatch", {{QStringLiteral("started"), 2}, {QStringLiteral("waiting"), 5}}},
        {queue_toast::Paused{}, "queue_pause", {}},
        {queue_toast::Stopped{4}, "queue_stop", {{QStringLiteral("cleared"), 4}}},
        {queue_toast::ItemFailed{QStringLiteral("T"), QStringLiteral("E")},
         "item_error",
         {{QStringLiteral("track_name"), QStringLiteral("T")}, {QStringLiteral("error"), QStringLiteral("E")}}},
        {queue_toast::Progress{50, 3}, "progress", {{QStringLiteral("percent"), 50}, {QStringLiteral("active"), 3}}},
    };
    for (const Case& c : cases) {
        const auto [kind, payload] = toast_kind_and_payload(c.event);
        EXPECT_EQ(kind, QString::fromLatin1(c.kind));
        EXPECT_EQ(payload, c.payload) << c.kind;
    }
}

// A lasting notice stays through later toasts and a cleared toast queue, wraps
// a long file name instead of cutting it, and goes when withdrawn or clicked.
TEST(QueueNotices, ALastingNoticeStaysUntilWithdrawnOrRead) {
    Folder folder;
    ConfigManager config(folder.path(QStringLiteral("config.json")));
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    // The window is shown at a real size so the notice's labels get real widths to measure.
    window.resize(900, 600);
    window.show();
    BackgroundWork work;
    StatusReporter reporter(&window, config, work);
    // breakable_file_name inserts zero-width spaces (U+200B) so the label can wrap the name; the
    // text check below removes them to get the whole name back.
    const QString name = breakable_file_name(QStringLiteral("queue.json.damaged-20261217T224900Z-2"));
    reporter.show_lasting_notice(QStringLiteral("k"), QStringLiteral("warn"), QStringLiteral("Saved Queue Damaged"),
                                 QStringLiteral("The saved queue could not be read; it was kept as %1.").arg(name));
    QueueToast* notice = reporter.lasting_notice(QStringLiteral("k"));
    ASSERT_NE(notice, nullptr);
    // A normal toast is queued and the toast queue cleared; the lasting notice must be the same
    // widget and still visible.
    reporter._toast_enqueue(QStringLiteral("success"), QStringLiteral("Signed In"), QStringLiteral("x"), QStringLiteral("s"));
    reporter._clear_toasts();
    ASSERT_EQ(reporter.lasting_notice(QStringLiteral("k")), notice);
    EXPECT_TRUE(notice->isVisible());
    // No timer will hide it.
    for (const QTimer* timer : notice->findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
    // Nothing of the name is cut: the longest unbreakable part fits the card.
    auto* body = notice->findChild<QLabel*>(QStringLiteral("queueToastBody"));
    ASSERT_NE(body, nullptr);
    // A minimum width no wider than the label means its longest unbreakable piece fits, so the
    // wrapped name is not cut.
    EXPECT_LE(body->minimumSizeHint().width(), body->width());
    EXPECT_EQ(QString(body->text()).remove(QChar(0x200B)),
              QStringLiteral("The saved queue could not be read; it was kept as queue.json.damaged-20261217T224900Z-2."));
    // Withdrawing by key removes the notice, and its key then finds nothing.
    reporter.withdraw_lasting_notice(QStringLiteral("k"));
    EXPECT_EQ(reporter.lasting_notice(QStringLiteral("k")), nullptr);
}

// --- the dispatcher over its parts -----------------------------------------------------------------------

class QueueFaults : public ::testing::Test {
protected:
    // Records every notice raised or withdrawn, status text and state change the dispatcher emits,
    // and keeps only the latest counts.
    QueueFaults() {
        config.set("download_folder", folder.dir.path().toStdString());
        QObject::connect(&dispatcher, &QueueDispatcher::notice_raised,
                         [this](const QueueNotice& n) { notices.push_back(n); });
        QObject::connect(&dispatcher, &QueueDispatcher::notice_withdrawn,
                         [this](const QString& key) { withdrawn.push_back(key); });
        QObject::connect(&dispatcher, &QueueDispatcher::state_changed, [this] { ++state_changes; });
        QObject::connect(&dispatcher, &QueueDispatcher::status_changed,
                         [this](const QString& text) { statuses.push_back(text); });
        QObject::connect(&dispatcher, &QueueDispatcher::counts_changed,
                         [this](const QueueCounts& c) { counts = c; });
    }
    // Waiting track ids in the order pending_downloads gives them.
    std::vector<long long> pending_ids() const {
        std::vector<long long> out;
        for (const auto& [id, entry] : dispatcher.pending_downloads()) out.push_back(id);
        return out;
    }
    // Writes a history record for the track with its file path, so the dispatcher can take it as
    // downloaded before.
    void record_history(long long id, const std::string& path) {
        history.insert_download(_history_record_fields_from_track(id, track(id), path));
    }

    // Declaration order is construction order: the dispatcher is built last, from the config,
    // store client, history and engine above it.
    Folder folder;
    ConfigManager config{folder.path(QStringLiteral("config.json"))};
    VeltranoAPI api{config, StoreAddresses{"http://127.0.0.1:9/v4", "127.0.0.1"}};
    HistoryDB history{folder.path(QStringLiteral("history_cache.json"))};
    CountingEngine engine;
    QueueDispatcher dispatcher{config, api, history, engine};
    std::vector<QueueNotice> notices;
    std::vector<QString> withdrawn;
    std::vector<QString> statuses;
    QueueCounts counts;
    int state_changes = 0;
};

// Twelve queued, started, and eight reported at 30; the first refresh takes all that in, then the
// counters are zeroed so only the second, unchanged refresh is measured.
TEST_F(QueueFaults, AnUnchangedTickTakesOneSnapshotAndTouchesNothing) {
    std::vector<json> tracks;
    for (long long id = 1; id <= 12; ++id) tracks.push_back(track(id));
    dispatcher._queue_tracks(tracks);
    dispatcher.on_start_queue();
    for (long long id = 1; id <= 8; ++id) engine.set(id, 30);
    dispatcher._refresh_download_status_table();
    engine.map_reads = engine.status_reads = 0;
    state_changes = 0;
    dispatcher._refresh_download_status_table();
    // An unchanged tick costs two map reads, no status reads for single tracks and no
    // state_changed signal.
    EXPECT_EQ(engine.map_reads, 2) << "one copy of each engine map";
    EXPECT_EQ(engine.status_reads, 0);
    EXPECT_EQ(state_changes, 0);
}

TEST_F(QueueFaults, ARefusalThatSaysAlreadyIsAFailure) {
    dispatcher._queue_tracks({track(1), track(2)});
    dispatcher.on_start_queue();
    // A 403 whose text says the track was downloaded before is a failure, while the engine's own
    // "Already downloaded" finishes track 2.
    engine.set(1, std::string("Napaka pri URL: API napaka 403 na /catalog/tracks/1/download/: You have already "
                              "downloaded this track the maximum number of times."));
    engine.set(2, std::string("Already downloaded"));
    dispatcher._refresh_download_status_table();
    EXPECT_EQ(counts, (QueueCounts{0, 0, 1, 1, 100}));
    EXPECT_EQ(dispatcher._failed_download_ids(), (std::vector<long long>{1}));
    EXPECT_TRUE(dispatcher.has_failed_downloads());
}

TEST_F(QueueFaults, FailedAndRetryPendingEntriesAreSavedAndComeBack) {
    const std::string path = folder.path(QStringLiteral("queue.json"));
    // The file is set and restored before anything is queued, so the saves below write to this
    // path.
    dispatcher.set_queue_file(path);
    dispatcher._restore_saved_queue();
    std::vector<std::function<void()>> retries;
    // Retries and sign-ins are stored here instead of run, so the test sees how many the refresh
    // asked for.
    dispatcher.schedule_retry = [&](int, std::function<void()> retry) { retries.push_back(std::move(retry)); };
    std::vector<std::function<void(bool)>> sign_ins;
    dispatcher.recover_session = [&](std::function<void(bool)> retry) { sign_ins.push_back(std::move(retry)); };
    dispatcher._queue_tracks({track(1), track(2), track(3), track(4)});
    dispatcher.on_start_queue();
    engine.set(1, std::string("Napaka pri URL: API napaka 404 na /x: gone"));
    engine.set(2, std::string("Napaka pri URL: API napaka 503 na /x: busy"));
    engine.set(3, std::string("Napaka pri URL: API napaka 401 na /x: expired"));
    engine.set(4, 10);
    // The 404 fails for good, the 503 asks for one retry, the 401 for one sign-in, and track 4 is
    // still running.
    dispatcher._refresh_download_status_table();
    ASSERT_EQ(retries.size(), 1u);
    ASSERT_EQ(sign_ins.size(), 1u);
    dispatcher._save_queue_now();
    const QueueFileLoad saved = load_queue_file(path);
    std::vector<std::tuple<long long, bool, bool>> states;  // id, active, failed
    for (const QueueFileEntry& e : saved.entries) states.emplace_back(e.id(), e.active, e.failed);
    // Saved order: the active track first, then the tracks awaiting a retry or a sign-in as plain
    // waiting entries, and the failed track last with its error text.
    EXPECT_EQ(states, (std::vector<std::tuple<long long, bool, bool>>{
                          {4, true, false}, {2, false, false}, {3, false, false}, {1, false, true}}));
    EXPECT_EQ(saved.entries.back().error, "Napaka pri URL: API napaka 404 na /x: gone");
    // Compact: one line, no indentation.
    const std::string text = read_text(path);
    // The only newline is the last byte, so the whole queue is written on one line.
    EXPECT_EQ(text.find('\n'), text.size() - 1);

    // A new window: the waiting ones wait, the failed one is a failed row Retry Failed takes.
    gui_test::ScriptedQueueEngine fresh;
    // A second dispatcher over a new engine reads the same file as a new window would.
    QueueDispatcher next(config, api, history, fresh);
    next.set_queue_file(path);
    next._restore_saved_queue();
    std::vector<long long> waiting;
    for (const auto& [id, entry] : next.pending_downloads()) waiting.push_back(id);
    EXPECT_EQ(waiting, (std::vector<long long>{4, 2, 3}));
    EXPECT_EQ(next._failed_download_ids(), (std::vector<long long>{1}));
    EXPECT_TRUE(next.is_removable(1));
    // Retry Failed takes the one failed track back, and Start then hands all four to the engine,
    // the retried one last at "lossless".
    EXPECT_EQ(next._retry_failed_downloads({}), 1);
    next.on_start_queue();
    ASSERT_EQ(fresh.handed.size(), 4u);
    EXPECT_EQ(fresh.handed.back(), (std::pair<long long, std::string>{1, "lossless"}));
}

TEST_F(QueueFaults, AQueueThatCannotBeSavedSaysSoUntilASaveWorks) {
    // A folder where the file should be: every write fails, as on a full or read-only disk.
    const std::string path = folder.path(QStringLiteral("queue.json"));
    dispatcher.set_queue_file(path);
    dispatcher._restore_saved_queue();
    // A folder at the file's own path makes every write of queue.json fail.
    fs::create_directories(fs::path(path) / "blocker");
    dispatcher._queue_track(track(1));
    dispatcher._save_queue_now();
    dispatcher._queue_track(track(2));
    dispatcher._save_queue_now();
    // Two failed saves in a row must raise one lasting warning, not two.
    ASSERT_EQ(notices.size(), 1u) << "told once";
    EXPECT_EQ(notices[0].level, QueueNotice::Level::Warn);
    EXPECT_TRUE(notices[0].lasting());
    EXPECT_TRUE(withdrawn.empty());
    fs::remove_all(path);
    dispatcher._queue_track(track(3));
    dispatcher._save_queue_now();
    // The first save that works withdraws the warning by its key and writes all three tracks,
    // including those queued while saves failed.
    EXPECT_EQ(withdrawn, (std::vector<QString>{notices[0].key}));
    EXPECT_EQ(load_queue_file(path).entries.size(), 3u);
}

TEST_F(QueueFaults, AlreadyDownloadedMeansInTheRequestedFormat) {
    struct Case {
        const char* level;  // download_quality_level
        const char* file;
        bool skipped;
    };
    // A history file counts as downloaded only in the format the level asks for: level "3" skips a
    // .flac and keeps an .m4a, level "2" skips an .m4a and keeps a .flac.
    const Case cases[] = {{"3", "t [{}].m4a", false}, {"3", "t [{}].flac", true}, {"2", "t [{}].m4a", true},
                          {"2", "t [{}].flac", false}};
    // Each case gets a new id, 101 to 104, so no earlier case decides the next.
    long long id = 100;
    for (const Case& c : cases) {
        ++id;
        config.set("download_quality_level", c.level);
        record_history(id, folder.make_file(QString::fromLatin1(c.file).replace(QStringLiteral("{}"), QString::number(id))));
        // Without a run_check_job set in this fixture, the check is expected to be decided before
        // the pending list is read.
        dispatcher.queue_from_search({track(id)});
        const std::vector<long long> pending = pending_ids();
        EXPECT_EQ(std::find(pending.begin(), pending.end(), id) == pending.end(), c.skipped) << c.level << " " << c.file;
    }
}

TEST_F(QueueFaults, TheRestoreKeepsEntriesWhoseFileIsInAnotherFormat) {
    const std::string path = folder.path(QStringLiteral("queue.json"));
    record_history(201, folder.make_file(QStringLiteral("a [201].m4a")));
    record_history(202, folder.make_file(QStringLiteral("b [202].flac")));
    folder.make_file(QStringLiteral("c [203].m4a"));
    // 201 has an .m4a in history and is kept at "lossless"; 202 has a .flac and is dropped; 203
    // has a file but no history and is saved with the third field set, and is kept.
    save_queue_file(path, {{track(201), "lossless", false}, {track(202), "lossless", false},
                           {track(203), "lossless", true}});
    dispatcher.set_queue_file(path);
    dispatcher._restore_saved_queue();
    EXPECT_EQ(pending_ids(), (std::vector<long long>{201, 203}));
}

TEST_F(QueueFaults, CheckingForDownloadedFilesRunsOffTheWindowsThreadAndReportsBack) {
    std::function<void()> job;
    std::function<void(const QString&)> done;
    // The check's job and its report are stored instead of run, so the test decides when and on
    // which thread each runs.
    dispatcher.run_check_job = [&](std::function<void()> j, std::function<void(const QString&)> d) {
        job = std::move(j);
        done = std::move(d);
    };
    record_history(301, folder.make_file(QStringLiteral("x [301].flac")));
    dispatcher.queue_from_search({track(301), track(302)});
    ASSERT_TRUE(job && done);
    // Before the check comes back, not even the track that has no earlier download is queued.
    EXPECT_TRUE(pending_ids().empty()) << "nothing decided before the check is back";
    // The job runs on a thread of its own, as the window's thread must not do it.
    std::thread worker(job);
    worker.join();
    done(QString());
    // Track 301 has a .flac in history and is skipped; only 302 is queued, and the status counts
    // both.
    EXPECT_EQ(pending_ids(), (std::vector<long long>{302}));
    EXPECT_EQ(statuses.back(), QStringLiteral("Added to queue: 1; 1 already downloaded"));
}

// Results without a usable track id cannot be downloaded: they are left out
// and the status and the toast count them, beside the already downloaded.
TEST_F(QueueFaults, ResultsWithoutAUsableTrackIdAreLeftOutAndCounted) {
    std::vector<QueueToastEvent> toasts;
    QObject::connect(&dispatcher, &QueueDispatcher::toast_raised,
                     [&toasts](const QueueToastEvent& event) { toasts.push_back(event); });
    // A text id, no id, zero, a negative id and a fractional id are each unusable, as is a result
    // that is not a record.
    json text_id = track(1);
    text_id["id"] = "abc";
    json no_id = track(1);
    no_id.erase("id");
    json zero = track(1);
    zero["id"] = 0;
    json negative = track(1);
    negative["id"] = -7;
    json fraction = track(1);
    fraction["id"] = 2.5;
    record_history(402, folder.make_file(QStringLiteral("x [402].flac")));
    struct Case {
        const char* what;
        std::vector<json> chosen;
        std::vector<long long> queued;
        const char* status;
        const char* toast;  // the "Added to Queue" body; empty: no toast
    };
    const Case cases[] = {
        {"a text id", {track(401), text_id}, {401}, "Added to queue: 1; 1 without a track id left out",
         "Queued 1; 1 without a track id left out"},
        {"no id, zero, negative, fraction, not a record", {no_id, zero, track(403), negative, fraction, json("x")}, {403},
         "Added to queue: 1; 5 without a track id left out", "Queued 1; 5 without a track id left out"},
        {"beside one already downloaded", {track(402), zero, track(404)}, {404},
         "Added to queue: 1; 1 already downloaded; 1 without a track id left out",
         "Queued 1; 1 already downloaded; 1 without a track id left out"},
        {"none usable", {text_id, negative}, {}, "Added to queue: 0; 2 without a track id left out",
         "Queued 0; 2 without a track id left out"},
        {"all usable", {track(405)}, {405}, "Added to queue: 1", "1 item ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The waiting list is emptied first, so pending_ids shows only what this case queued.
        dispatcher.empty_waiting();
        toasts.clear();
        dispatcher.queue_from_search(c.chosen);
        EXPECT_EQ(pending_ids(), c.queued);
        EXPECT_EQ(statuses.back(), QString::fromLatin1(c.status));
        ASSERT_EQ(toasts.size(), 1u);
        const auto [kind, payload] = toast_kind_and_payload(toasts.front());
        ASSERT_EQ(kind, QStringLiteral("queue_added"));
        // A new reporter with its own config shows each case's toast from its kind and payload
        // alone.
        Folder config_folder;
        ConfigManager quiet(config_folder.path(QStringLiteral("config.json")));
        QMainWindow window;
        BackgroundWork work;
        StatusReporter reporter(&window, quiet, work);
        reporter._toast_queue_event(kind, payload);
        ASSERT_NE(reporter.active_toast(), nullptr);
        EXPECT_EQ(reporter.active_toast()->title_text(), QStringLiteral("Added to Queue"));
        // With nothing left out or skipped, the body is "1 item ready" instead of the counted
        // form.
        EXPECT_EQ(reporter.active_toast()->body_text(), QString::fromLatin1(c.toast));
    }
}

TEST_F(QueueFaults, UnreadableSavedEntriesAreCountedAndTheFileIsKept) {
    const std::string path = folder.path(QStringLiteral("queue.json"));
    // Of nine entries only ids 1 and 3 are readable; the text id, zero, 1.5, the oversized number,
    // quality "best", the second entry for id 1 and -4 make the seven counted.
    const std::string text =
        R"({"format":"veltrano-queue","version":1,"entries":[)"
        R"({"id":1,"quality":"lossless","state":"waiting","track":{"id":1,"name":"ok"}},)"
        R"({"id":"../../etc/passwd","quality":"lossless","track":{"id":"../../etc/passwd"}},)"
        R"({"id":0,"quality":"lossless","track":{"id":0}},)"
        R"({"id":1.5,"quality":"lossless","track":{"id":1.5}},)"
        R"({"quality":"lossless","track":{"id":9223372036854775813}},)"
        R"({"quality":"best","track":{"id":2}},)"
        R"({"quality":"low","track":{"id":1}},)"
        R"({"quality":"low","track":{"id":-4}},)"
        R"({"quality":"low","track":{"id":3}}]})";
    std::ofstream(path, std::ios::binary) << text;
    dispatcher.set_queue_file(path);
    dispatcher._restore_saved_queue();
    EXPECT_EQ(pending_ids(), (std::vector<long long>{1, 3}));
    ASSERT_EQ(notices.size(), 1u);
    // One notice gives the count of unreadable entries and where the saved queue was kept.
    EXPECT_TRUE(notices[0].detail.startsWith(QStringLiteral("7 saved entries could not be read; the saved queue was kept as ")))
        << notices[0].detail.toStdString();
    bool kept = false;
    // The kept copy is found by its name prefix and must hold the exact bytes that were read.
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        if (entry.path().filename().string().starts_with("queue.json.unreadable-")) {
            kept = true;
            EXPECT_EQ(read_text(entry.path().string()), text);
        }
    EXPECT_TRUE(kept);
}

}  // namespace
