// The persisted queue, Retry Failed and the skip of tracks already here,
// driven inside the window against a scripted engine.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <memory>
#include <mutex>

#include "config/config_manager.h"
#include "history/history_record.h"
#include "gui/queue/downloads_table_model.h"
#include "gui/queue/queue_controller.h"
#include "gui/queue/queue_page.h"
#include "gui/queue/queue_rows.h"
#include "gui/settings/settings_page.h"
#include "gui/foundation/background_work.h"
#include "gui/services/queue_toast.h"
#include "gui/services/status_reporter.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui_test_env.h"
#include "scripted_queue_engine.h"
#include "history/history_db.h"
#include "queue/queue_file.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using veltrano::DownloadStatus;
using veltrano::QueueController;
using veltrano::VeltranoReactDesignQtGUI;

// Ids of their own: the history file is shared by the suite's windows.
constexpr long long BASE = 9'300'000;

json track(long long id) {
    return json{{"id", id},
                {"name", "Kept " + std::to_string(id)},
                {"mix_name", "Original Mix"},
                {"artists", json::array({{{"name", "Artist"}}})},
                {"bpm", 120}};
}

std::vector<json> tracks(long long first, int count) {
    std::vector<json> out;
    for (int i = 0; i < count; ++i) out.push_back(track(first + i));
    return out;
}

struct Toast {
    QString kind;
    QVariantMap payload;
};

class PersistedQueue : public ::testing::Test {
protected:
    void open(const json& settings = json::object()) {
        {
            veltrano::ConfigManager config(config_path.toStdString());
            config.set("download_folder", folder.path().toStdString());
            config.set("confirm_queue_destructive_actions", false);
            for (const auto& [key, value] : settings.items()) config.set(key, value);
        }
        toasts.clear();
        notices.clear();
        restored.reset();
        window = std::make_unique<VeltranoReactDesignQtGUI>(config_path);
        window->centralWidget()->setEnabled(true);
        window->_poll_timer->stop();
        q = window->queue;
        d = &q->dispatcher();
        q->set_engine(engine);
        q->toast_event = [this](const QString& kind, const QVariantMap& payload) { toasts.push_back({kind, payload}); };
        q->notify_user = [this](const QString& level, const QString& title, const QString& detail) {
            notices.push_back(level + QLatin1Char('|') + title + QLatin1Char('|') + detail);
        };
        q->on_queue_restored = [this](const std::vector<long long>& ids) { restored = ids; };
        // Lasting notices are heard like the others here, unless a test puts the window's back.
        wired_lasting = q->notify_lasting;
        q->notify_lasting = nullptr;
        q->run_history_job = nullptr;
        // Queue All's check inline, so the test sees its outcome at once.
        wired_check = d->run_check_job;
        d->run_check_job = nullptr;
        window->queue->page_tracks = [this] { return page; };
        window->queue->selected_tracks = [this] { return std::vector<json>{}; };
    }
    // The restore runs on the window's file lane; its outcome comes with the next drain.
    void settle() {
        ASSERT_TRUE(window->background->wait_for_durable(10000));
        window->_drain_ui_events_now();
    }
    void reopen(const json& settings = json::object()) {
        window->close();
        ASSERT_TRUE(window->background->wait_for_durable(10000));
        window.reset();
        engine.clear();
        open(settings);
    }
    void TearDown() override {
        if (window) window->close();
    }
    std::string queue_path() const { return veltrano::queue_file_path(config_path.toStdString()); }
    std::vector<long long> pending_ids() const {
        std::vector<long long> out;
        for (const auto& [id, item] : d->pending_downloads()) out.push_back(id);
        return out;
    }
    std::vector<long long> handed_ids() const {
        std::vector<long long> out;
        for (const auto& item : engine.handed) out.push_back(item.first);
        return out;
    }
    long long count_kind(const QString& kind) const {
        return std::count_if(toasts.begin(), toasts.end(), [&](const Toast& t) { return t.kind == kind; });
    }
    // A value of the last toast event of `kind`; -1 without one.
    int toast_value(const QString& kind, const char* key) const {
        for (auto it = toasts.rbegin(); it != toasts.rend(); ++it)
            if (it->kind == kind) return it->payload.value(QString::fromLatin1(key), -1).toInt();
        return -1;
    }
    QString status() const { return window->reporter->status_label()->text(); }
    std::string make_file(const std::string& name) {
        const std::string path = QDir(folder.path()).filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path) << "audio";
        return path;
    }
    void record_history(long long id, const std::string& path) {
        window->history_db->insert_download(veltrano::_history_record_fields_from_track(id, track(id), path));
    }
    int history_entries(long long id) const {
        int n = 0;
        for (const auto& row : window->history_db->list_rows())
            if (row.value("track_id", 0LL) == id) ++n;
        return n;
    }
    void select_track(long long id) {
        QTableView* table = window->downloads_page->downloads_table;
        auto& model = *window->downloads_page->downloads_model;
        table->clearSelection();
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.track_id_for_row(row) == id)
                table->selectionModel()->select(model.index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QTemporaryDir folder;
    QString config_path = gui_test::fresh_config_path();
    std::unique_ptr<VeltranoReactDesignQtGUI> window;
    QueueController* q = nullptr;
    veltrano::QueueDispatcher* d = nullptr;
    gui_test::ScriptedQueueEngine engine;
    std::vector<Toast> toasts;
    std::vector<QString> notices;
    std::optional<std::vector<long long>> restored;
    std::vector<json> page;
    veltrano::QueueDispatcher::FileJobRunner wired_check;
    std::function<void(const veltrano::QueueNotice&)> wired_lasting;
};

}  // namespace

// --- persisted queue --------------------------------------------------------------------

TEST_F(PersistedQueue, WaitingAndActiveEntriesComeBackAsWaitingInTheirOrder) {
    open({{"download_quality_level", "0"}});
    settle();
    ASSERT_TRUE(restored.has_value());
    EXPECT_TRUE(restored->empty());
    page = tracks(BASE + 1, 10);
    q->on_queue_all();
    q->on_start_queue();
    // Eight run, two wait. One finishes: not kept. One fails for a passing
    // reason and waits for its automatic retry: kept as waiting, after the rest.
    ASSERT_EQ(handed_ids().size(), 8u);
    q->on_pause_queue();
    engine.finish(BASE + 1, make_file("done [9300001].m4a"));
    engine.set(BASE + 2, std::string("Napaka pri URL: API napaka 503"));
    engine.set(BASE + 3, 42);
    q->_refresh_download_status_table(true);
    d->_save_queue_now();
    ASSERT_TRUE(window->background->wait_for_durable(10000));
    const veltrano::QueueFileLoad saved = veltrano::load_queue_file(queue_path());
    ASSERT_FALSE(saved.damaged);
    std::vector<long long> saved_ids;
    std::vector<bool> saved_active;
    for (const auto& entry : saved.entries) {
        saved_ids.push_back(entry.id());
        saved_active.push_back(entry.active);
        EXPECT_EQ(entry.quality, "low");
    }
    EXPECT_EQ(saved_ids, (std::vector<long long>{BASE + 3, BASE + 4, BASE + 5, BASE + 6, BASE + 7, BASE + 8, BASE + 9,
                                                 BASE + 10, BASE + 2}));
    EXPECT_EQ(saved_active, (std::vector<bool>{true, true, true, true, true, true, false, false, false}));

    reopen({{"download_quality_level", "3"}});
    settle();
    const std::vector<long long> expected{BASE + 3, BASE + 4, BASE + 5, BASE + 6, BASE + 7,
                                          BASE + 8, BASE + 9, BASE + 10, BASE + 2};
    EXPECT_EQ(pending_ids(), expected);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(*restored, expected);
    // They wait for Start, with the quality they were queued in.
    EXPECT_FALSE(d->started());
    EXPECT_TRUE(engine.handed.empty());
    for (const auto& [id, item] : d->pending_downloads()) EXPECT_EQ(item.quality, "low");
    ASSERT_EQ(count_kind(QStringLiteral("queue_restored")), 1);
    EXPECT_EQ(toast_value(QStringLiteral("queue_restored"), "count"), 9);
    EXPECT_EQ(status(), QStringLiteral("Restored 9 queued downloads"));
    EXPECT_EQ(window->downloads_page->downloads_model->rowCount(), 9);
    EXPECT_EQ(window->downloads_page->downloads_model->index(0, 3).data().toString(), QStringLiteral("Waiting"));
    q->on_start_queue();
    EXPECT_EQ(handed_ids(), (std::vector<long long>(expected.begin(), expected.begin() + 8)));

    // The reporter's words for the toast.
    window->reporter->_clear_toasts();
    window->reporter->_toast_queue_event(QStringLiteral("queue_restored"), {{QStringLiteral("count"), 8}});
    ASSERT_NE(window->reporter->active_toast(), nullptr);
    EXPECT_EQ(window->reporter->active_toast()->body_text(), QStringLiteral("Restored 8 queued downloads"));
}

TEST_F(PersistedQueue, ActiveEntriesComeBackInTheOrderTheyWereDispatched) {
    open();
    settle();
    // Dispatched in an order their ids do not have.
    const std::vector<long long> order{BASE + 1003, BASE + 1001, BASE + 1002};
    for (long long id : order) page.push_back(track(id));
    q->on_queue_all();
    q->on_start_queue();
    ASSERT_EQ(handed_ids(), order);
    reopen();
    settle();
    EXPECT_EQ(pending_ids(), order);
}

// Failed entries came back sorted by id, so the rows changed places at every start.
TEST_F(PersistedQueue, FailedEntriesComeBackInTheirSavedOrder) {
    const std::vector<long long> order{BASE + 1203, BASE + 1201, BASE + 1202};
    std::vector<veltrano::QueueFileEntry> entries;
    for (long long id : order) entries.push_back({track(id), "lossless", false, true, "Napaka: x"});
    veltrano::save_queue_file(queue_path(), entries);
    open();
    settle();
    const auto& model = *window->downloads_page->downloads_model;
    ASSERT_EQ(model.rowCount(), 3);
    std::vector<long long> shown;
    for (int row = 0; row < 3; ++row) shown.push_back(model.track_id_for_row(row).value_or(0));
    EXPECT_EQ(shown, order);
}

TEST_F(PersistedQueue, QueueSelectedWithNothingSelectedSaysSoWhereTheUserLooks) {
    open();
    q->on_queue_selected();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], QStringLiteral("info|Queue Selected|No track selected"));
    EXPECT_TRUE(pending_ids().empty());
}

TEST_F(PersistedQueue, ChangesAreWrittenCoalescedAndAtClose) {
    open();
    settle();
    const int writes_before = d->queue_file_writes();
    page = tracks(BASE + 101, 3);
    for (int i = 0; i < 3; ++i) {
        page = {track(BASE + 101 + i)};
        q->on_queue_all();
    }
    // Three changes within the delay: one write.
    QTest::qWait(QueueController::QUEUE_SAVE_DELAY_MS + 300);
    ASSERT_TRUE(window->background->wait_for_durable(10000));
    EXPECT_EQ(d->queue_file_writes(), writes_before + 1);
    EXPECT_EQ(veltrano::load_queue_file(queue_path()).entries.size(), 3u);
    // Nothing changed: nothing written.
    q->_refresh_download_status_table(true);
    QTest::qWait(QueueController::QUEUE_SAVE_DELAY_MS + 200);
    EXPECT_EQ(d->queue_file_writes(), writes_before + 1);
    // A change just before the close is in the file.
    page = {track(BASE + 104)};
    q->on_queue_all();
    window->close();
    ASSERT_TRUE(window->background->wait_for_durable(10000));
    EXPECT_EQ(veltrano::load_queue_file(queue_path()).entries.size(), 4u);
}

TEST_F(PersistedQueue, AutoStartOnAddedStartsTheRestoredQueueOnceSignedIn) {
    veltrano::save_queue_file(queue_path(), {{track(BASE + 201), "lossless", false}, {track(BASE + 202), "high", true}});
    open({{"auto_start_queue_on_added", true}});
    bool signed_in = false;
    q->session_ready = [&] { return signed_in; };
    settle();
    EXPECT_EQ(pending_ids(), (std::vector<long long>{BASE + 201, BASE + 202}));
    QTest::qWait(50);
    EXPECT_FALSE(d->started());
    signed_in = true;
    q->on_session_ready(true);
    QTest::qWait(50);
    EXPECT_TRUE(d->started());
    EXPECT_EQ(engine.handed, (std::vector<std::pair<long long, std::string>>{{BASE + 201, "lossless"},
                                                                            {BASE + 202, "high"}}));
}

TEST_F(PersistedQueue, RestoringCanBeTurnedOff) {
    veltrano::save_queue_file(queue_path(), {{track(BASE + 301), "lossless", false}});
    open({{"restore_queue_on_start", false}});
    settle();
    EXPECT_TRUE(pending_ids().empty());
    EXPECT_EQ(count_kind(QStringLiteral("queue_restored")), 0);
    EXPECT_TRUE(window->settings_page != nullptr);
}

TEST_F(PersistedQueue, ADamagedFileIsKeptAsideAndTheQueueStartsEmpty) {
    { std::ofstream(queue_path()) << "{\"format\":\"veltrano-queue\",\"version\":1,\"entries\":[{\"id\":"; }
    open();
    settle();
    EXPECT_TRUE(pending_ids().empty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("warn|Saved Queue Damaged|The saved queue could not be read; it "
                                                     "was kept as ")))
        << notices[0].toStdString();
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(fs::path(queue_path()).parent_path()))
        if (entry.path().filename().string().starts_with(fs::path(queue_path()).filename().string() + ".damaged-"))
            kept = true;
    EXPECT_TRUE(kept);
    // The window goes on: queueing works and is saved again.
    page = {track(BASE + 401)};
    q->on_queue_all();
    d->_save_queue_now();
    ASSERT_TRUE(window->background->wait_for_durable(10000));
    const veltrano::QueueFileLoad load = veltrano::load_queue_file(queue_path());
    EXPECT_FALSE(load.damaged);
    EXPECT_EQ(load.entries.size(), 1u);
}

TEST_F(PersistedQueue, TheDamagedNoticeStaysInTheWindowWithTheWholeName) {
    { std::ofstream(queue_path()) << "{"; }
    open();
    q->notify_lasting = wired_lasting;
    settle();
    veltrano::QueueToast* notice = window->reporter->lasting_notice(QString::fromLatin1(veltrano::QUEUE_DAMAGED_NOTICE));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->title_text(), QStringLiteral("Saved Queue Damaged"));
    const QString name = fs::path(queue_path()).filename().string().c_str() + QStringLiteral(".damaged-");
    EXPECT_TRUE(QString(notice->body_text()).remove(QChar(0x200B)).contains(name)) << notice->body_text().toStdString();
    // The sign-in's toast comes and goes beside it.
    window->reporter->_toast_enqueue(QStringLiteral("success"), QStringLiteral("Signed In"), QStringLiteral("x"),
                                     QStringLiteral("signed-in"), std::nullopt, true);
    EXPECT_EQ(window->reporter->lasting_notice(QString::fromLatin1(veltrano::QUEUE_DAMAGED_NOTICE)), notice);
}

TEST_F(PersistedQueue, EntriesWhoseFileIsHereAreNotRestored) {
    open();
    settle();
    // 501 finished before the window died, unrecorded; 502 is in the history with its file;
    // 503 is in the history but its file is gone; 504 never started; 505 was
    // queued lossless and only an AAC file of it is here (506 is queued low, so
    // the walk looks at AAC files too).
    make_file("A - Kept (Original Mix) [9300501].flac");
    make_file("A - Kept (Original Mix) [9300505].m4a");
    record_history(BASE + 502, make_file("A - Kept [9300502].flac"));
    record_history(BASE + 503, QDir(folder.path()).filePath(QStringLiteral("gone [9300503].flac")).toStdString());
    window->close();
    ASSERT_TRUE(window->background->wait_for_durable(10000));
    veltrano::save_queue_file(queue_path(), {{track(BASE + 501), "lossless", true},
                                             {track(BASE + 502), "lossless", true},
                                             {track(BASE + 503), "lossless", false},
                                             {track(BASE + 504), "lossless", false},
                                             {track(BASE + 505), "lossless", false},
                                             {track(BASE + 506), "low", false}});
    window.reset();
    open();
    settle();
    EXPECT_EQ(pending_ids(), (std::vector<long long>{BASE + 503, BASE + 504, BASE + 505, BASE + 506}));
    EXPECT_EQ(history_entries(BASE + 501), 1);
    EXPECT_EQ(history_entries(BASE + 502), 1);
    EXPECT_EQ(history_entries(BASE + 505), 0);
}

// --- retry ---------------------------------------------------------------------------------

TEST_F(PersistedQueue, RetryFailedPutsTheSelectedOrEveryFailedEntryBackOnce) {
    open({{"download_quality_level", "0"}});
    settle();
    page = tracks(BASE + 601, 5);
    q->on_queue_all();
    q->on_start_queue();
    engine.set(BASE + 601, std::string("Napaka pri URL: API napaka 503"));
    engine.set(BASE + 602, std::string("FFmpeg error (1)"));
    engine.finish(BASE + 603, make_file("x [9300603].m4a"));
    engine.set(BASE + 604, std::string("Napaka: ffmpeg ni zapisal cele datoteke"));
    engine.set(BASE + 605, 40);
    q->_refresh_download_status_table(true);
    EXPECT_EQ(d->_failed_download_ids(), (std::vector<long long>{BASE + 601, BASE + 602, BASE + 604}));
    EXPECT_TRUE(window->downloads_page->dl_retry_failed_btn->isEnabled());
    EXPECT_TRUE(window->downloads_page->dl_retry_failed_btn->isVisible() ||
                !window->downloads_page->isVisible());

    q->on_pause_queue();
    // The selection holds a failed row: only it goes back.
    select_track(BASE + 602);
    EXPECT_EQ(q->_retry_failed_downloads(), 1);
    EXPECT_EQ(pending_ids(), (std::vector<long long>{BASE + 602}));
    EXPECT_EQ(d->pending_downloads()[0].second.quality, "low");
    EXPECT_EQ(status(), QStringLiteral("Retrying 1 failed download"));
    // A selection without a failed row: every failed entry, each once.
    select_track(BASE + 603);
    EXPECT_EQ(q->_retry_failed_downloads(), 2);
    EXPECT_EQ(pending_ids(), (std::vector<long long>{BASE + 602, BASE + 601, BASE + 604}));
    EXPECT_EQ(q->_retry_failed_downloads(), 0);
    EXPECT_EQ(status(), QStringLiteral("No failed downloads to retry"));
    EXPECT_FALSE(window->downloads_page->dl_retry_failed_btn->isEnabled());
    ASSERT_EQ(count_kind(QStringLiteral("queue_retry")), 2);

    const std::size_t handed_before = engine.handed.size();
    q->on_pause_queue();
    ASSERT_EQ(engine.handed.size(), handed_before + 3);
    for (std::size_t i = handed_before; i < engine.handed.size(); ++i) EXPECT_EQ(engine.handed[i].second, "low");
    // The Shortcuts settings carry it.
    EXPECT_EQ(window->settings_page->shortcut_editors().count(QStringLiteral("shortcut_retry_failed")), 1u);
}

// A failed entry comes back after a restart as the failure it was: its cause,
// its message, counted and retried as failed, whatever words its message holds.
TEST_F(PersistedQueue, FailedEntriesComeBackWithTheirKindAfterARestart) {
    using veltrano::FailureKind;
    // Saved as failed, not as waiting for an automatic retry.
    open({{"auto_retry_transient_failures", false}});
    settle();
    page = tracks(BASE + 1101, 3);
    q->on_queue_all();
    q->on_start_queue();
    const std::string busy = "Napaka pri URL: API napaka 503 na /catalog/tracks/1/download/: busy";
    const std::string refused = "Napaka pri URL: API napaka 403 na /x: You have already downloaded this track; done";
    engine.fail(BASE + 1101, veltrano::_make_failure(FailureKind::StoreRefused, busy, 503));
    engine.fail(BASE + 1102, veltrano::_make_failure(FailureKind::StoreRefused, refused, 403));
    engine.finish(BASE + 1103, make_file("x [9301103].flac"));
    q->_refresh_download_status_table(true);

    reopen({{"auto_retry_transient_failures", true}});
    std::vector<std::pair<int, std::function<void()>>> scheduled;
    q->schedule_retry = [&](int ms, std::function<void()> retry) { scheduled.emplace_back(ms, std::move(retry)); };
    settle();
    const auto& model = *window->downloads_page->downloads_model;
    ASSERT_EQ(model.rowCount(), 2);
    const struct {
        long long id;
        const char* cause;
        std::string message;
    } rows[] = {{BASE + 1101, "Store down (503)", busy}, {BASE + 1102, "Refused (403)", refused}};
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(model.track_id_for_row(row), rows[row].id);
        const QModelIndex cell = model.index(row, veltrano::DownloadsTableModel::COL_STATUS);
        EXPECT_EQ(cell.data().toString(), QString::fromLatin1(rows[row].cause));
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), QString::fromStdString(rows[row].message));
    }
    EXPECT_TRUE(window->downloads_page->active_dl_lbl->text().contains(QStringLiteral("2 failed")))
        << window->downloads_page->active_dl_lbl->text().toStdString();
    EXPECT_EQ(d->_failed_download_ids(), (std::vector<long long>{BASE + 1101, BASE + 1102}));
    EXPECT_TRUE(window->downloads_page->dl_retry_failed_btn->isEnabled());
    // The 503 may pass by itself, but it had its chance before the restart: the user retries it.
    EXPECT_TRUE(scheduled.empty());
    // Old failures are no news: a restart raised "Download Failed" for each of them again.
    EXPECT_EQ(count_kind(QStringLiteral("item_error")), 0);

    // Saved again as it came back.
    d->_save_queue_now(true);
    ASSERT_TRUE(window->background->wait_for_durable(10000));
    const veltrano::QueueFileLoad saved = veltrano::load_queue_file(queue_path());
    ASSERT_EQ(saved.entries.size(), 2u);
    EXPECT_EQ(saved.entries[0].failure_kind, FailureKind::StoreRefused);
    EXPECT_EQ(saved.entries[0].http_status, 503);
    EXPECT_EQ(saved.entries[1].http_status, 403);

    select_track(BASE + 1101);
    EXPECT_EQ(q->_retry_failed_downloads(), 1);
    EXPECT_EQ(pending_ids(), (std::vector<long long>{BASE + 1101}));
    EXPECT_EQ(d->_failed_download_ids(), (std::vector<long long>{BASE + 1102}));
}

TEST(TransientFailures, PassingReasonsOnly) {
    using veltrano::_is_transient_download_failure;
    EXPECT_TRUE(_is_transient_download_failure(std::string("Napaka pri URL: API napaka 503 na /catalog/tracks/1/download/: x")));
    EXPECT_TRUE(_is_transient_download_failure(std::string("Napaka pri URL: API napaka 500 na /x: y")));
    EXPECT_TRUE(_is_transient_download_failure(std::string("Napaka pri URL: Timeout was reached")));
    EXPECT_TRUE(_is_transient_download_failure(std::string("Napaka pri URL: Recv failure: Connection reset by peer")));
    EXPECT_TRUE(_is_transient_download_failure(std::string("Napaka: povezava za prenos je obstala (30 s brez podatkov)")));
    EXPECT_FALSE(_is_transient_download_failure(std::string("Napaka pri URL: API napaka 403 na /x: pre-order")));
    EXPECT_FALSE(_is_transient_download_failure(std::string("Napaka pri URL: API napaka 404 na /x: timeout")));
    EXPECT_FALSE(_is_transient_download_failure(std::string("FFmpeg error (1)")));
    EXPECT_FALSE(_is_transient_download_failure(std::string("Napaka: zapis oznak ni uspel: disk full")));
    EXPECT_FALSE(_is_transient_download_failure(std::string("Done")));
    EXPECT_FALSE(_is_transient_download_failure(42));
}

TEST_F(PersistedQueue, TransientFailuresAreRetriedWithAGrowingWaitAndALimit) {
    open();
    settle();
    std::vector<std::pair<int, std::function<void()>>> scheduled;
    q->schedule_retry = [&](int ms, std::function<void()> retry) { scheduled.emplace_back(ms, std::move(retry)); };
    int completions = 0;
    q->notify_complete = [&](int, int) { ++completions; };
    page = tracks(BASE + 901, 3);
    q->on_queue_all();
    q->on_start_queue();
    const auto fail_all = [&] {
        engine.set(BASE + 901, std::string("Napaka pri URL: API napaka 503 na /x: busy"));
        engine.set(BASE + 902, std::string("Napaka pri URL: API napaka 403 na /x: pre-order"));
        engine.set(BASE + 903, std::string("Napaka: povezava za prenos je obstala (30 s brez podatkov)"));
        q->_refresh_download_status_table(true);
    };
    fail_all();
    std::vector<int> delays;
    for (const auto& item : scheduled) delays.push_back(item.first);
    EXPECT_EQ(delays, (std::vector<int>{2000, 2000}));
    // Not complete while retries are to come.
    EXPECT_EQ(completions, 0);
    for (int round = 1; round <= 3; ++round) {
        auto due = std::move(scheduled);
        scheduled.clear();
        const std::size_t handed_before = engine.handed.size();
        for (auto& item : due) item.second();
        // The started queue takes them at once, with the 403 left alone.
        ASSERT_EQ(engine.handed.size(), handed_before + 2) << round;
        EXPECT_EQ(engine.handed[handed_before].first, BASE + 901);
        EXPECT_EQ(engine.handed[handed_before + 1].first, BASE + 903);
        fail_all();
        if (round < 3) {
            ASSERT_EQ(scheduled.size(), 2u) << round;
            EXPECT_EQ(scheduled[0].first, 2000 << round);
        }
    }
    // Three retries each, then they stay failed and the run is complete.
    EXPECT_TRUE(scheduled.empty());
    EXPECT_EQ(d->auto_retries(BASE + 901), 3);
    EXPECT_EQ(d->auto_retries(BASE + 902), 0);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(d->_failed_download_ids().size(), 3u);
}

// A session the store stops taking mid-run (401) is mended by one sign-in for
// every refused download, which then goes back; a sign-in that fails leaves
// them failed and the run complete. Retry Failed signs in first too.
TEST_F(PersistedQueue, DownloadsRefusedForWantOfASessionGoBackAfterSigningInAgain) {
    open();
    settle();
    std::vector<std::function<void(bool)>> sign_ins;
    q->recover_session = [&](std::function<void(bool)> retry) { sign_ins.push_back(std::move(retry)); };
    int completions = 0;
    q->notify_complete = [&](int, int) { ++completions; };
    page = tracks(BASE + 951, 3);
    q->on_queue_all();
    q->on_start_queue();
    const auto refuse = [&] {
        for (long long id : {BASE + 951, BASE + 952})
            engine.set(id, std::string("Napaka pri URL: API napaka 401 na /catalog/tracks/1/download/: expired"));
        q->_refresh_download_status_table(true);
    };
    refuse();
    engine.finish(BASE + 953, make_file("done [9300953].flac"));
    q->_refresh_download_status_table(true);
    ASSERT_EQ(sign_ins.size(), 1u) << "one sign-in for both";
    EXPECT_EQ(completions, 0) << "not complete while the sign-in runs";
    std::size_t handed_before = engine.handed.size();
    sign_ins[0](true);
    EXPECT_EQ(engine.handed.size(), handed_before + 2);

    refuse();
    ASSERT_EQ(sign_ins.size(), 2u);
    sign_ins[1](false);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(d->_failed_download_ids().size(), 2u);

    // Retry Failed: nothing goes back before the sign-in has succeeded.
    handed_before = engine.handed.size();
    q->_retry_failed_downloads();
    ASSERT_EQ(sign_ins.size(), 3u);
    EXPECT_EQ(engine.handed.size() + d->pending_downloads().size(), handed_before);
    sign_ins[2](true);
    EXPECT_EQ(engine.handed.size() + d->pending_downloads().size(), handed_before + 2);
}

TEST_F(PersistedQueue, AutomaticRetryCanBeTurnedOff) {
    open({{"auto_retry_transient_failures", false}});
    settle();
    int scheduled = 0;
    q->schedule_retry = [&](int, std::function<void()>) { ++scheduled; };
    page = {track(BASE + 951)};
    q->on_queue_all();
    q->on_start_queue();
    engine.set(BASE + 951, std::string("Napaka pri URL: API napaka 503 na /x: busy"));
    q->_refresh_download_status_table(true);
    EXPECT_EQ(scheduled, 0);
}

// --- already downloaded ----------------------------------------------------------------------

TEST_F(PersistedQueue, QueueAllLeavesOutTracksAlreadyDownloaded) {
    open();
    settle();
    // 701: in the history with its file; 702: in the history, file gone;
    // 703: finished in this session; 704: new; 705: finished and recorded in
    // this session, its file deleted since.
    record_history(BASE + 701, make_file("k [9300701].flac"));
    record_history(BASE + 702, QDir(folder.path()).filePath(QStringLiteral("gone [9300702].flac")).toStdString());
    engine.finish(BASE + 703, make_file("k [9300703].flac"));
    const std::string deleted = QDir(folder.path()).filePath(QStringLiteral("gone [9300705].flac")).toStdString();
    engine.finish(BASE + 705, deleted);
    record_history(BASE + 705, deleted);
    page = tracks(BASE + 701, 5);
    q->on_queue_all();
    EXPECT_EQ(pending_ids(), (std::vector<long long>{BASE + 702, BASE + 704, BASE + 705}));
    EXPECT_EQ(status(), QStringLiteral("Added to queue: 3; 2 already downloaded"));
    EXPECT_EQ(toast_value(QStringLiteral("queue_added"), "count"), 3);
    EXPECT_EQ(toast_value(QStringLiteral("queue_added"), "skipped"), 2);
    window->reporter->_clear_toasts();
    window->reporter->_toast_queue_event(QStringLiteral("queue_added"),
                                         {{QStringLiteral("count"), 18}, {QStringLiteral("skipped"), 7}});
    ASSERT_NE(window->reporter->active_toast(), nullptr);
    EXPECT_EQ(window->reporter->active_toast()->body_text(), QStringLiteral("Queued 18; 7 already downloaded"));

    // Everything already here: nothing queued, and it says why.
    toasts.clear();
    page = {track(BASE + 701)};
    q->on_queue_all();
    EXPECT_EQ(status(), QStringLiteral("Added to queue: 0; 1 already downloaded"));
    ASSERT_EQ(count_kind(QStringLiteral("queue_added")), 1);
}

TEST_F(PersistedQueue, TheAlreadyDownloadedCheckRunsOnTheFileLaneAndReportsBack) {
    open();
    settle();
    d->run_check_job = wired_check;
    record_history(BASE + 751, make_file("k [9300751].flac"));
    page = tracks(BASE + 751, 2);
    q->on_queue_all();
    EXPECT_TRUE(pending_ids().empty());
    settle();
    EXPECT_EQ(pending_ids(), (std::vector<long long>{BASE + 752}));
    EXPECT_EQ(status(), QStringLiteral("Added to queue: 1; 1 already downloaded"));
}

TEST_F(PersistedQueue, PreordersStayOutOfTheQueueWithOneNotice) {
    open();
    settle();
    json soon = track(BASE + 721);
    soon["release"] = {{"preorder", true}, {"new_release_date", "2027-01-15"}};
    json later = track(BASE + 722);
    later["is_preorder"] = true;
    later["new_release_date"] = "2027-01-15T00:00:00Z";
    page = {track(BASE + 720), soon, later};
    notices.clear();
    q->on_queue_all();
    EXPECT_EQ(pending_ids(), (std::vector<long long>{BASE + 720}));
    EXPECT_EQ(notices, (std::vector<QString>{QStringLiteral(
                           "warn|Pre-orders Left Out|2 pre-orders left out: they can be downloaded from 2027-01-15")}));

    // Only pre-orders: nothing is queued, and the notice says why.
    later["new_release_date"] = "2027-03-01";
    json undated = track(BASE + 723);
    undated["is_pre_order"] = true;
    page = {soon, later};
    notices.clear();
    q->on_queue_all();
    EXPECT_EQ(pending_ids(), (std::vector<long long>{BASE + 720}));
    EXPECT_EQ(notices, (std::vector<QString>{QStringLiteral("warn|Pre-orders Left Out|2 pre-orders left out: they can be "
                                                   "downloaded from 2027-01-15 (the last from 2027-03-01)")}));
    page = {undated};
    notices.clear();
    q->on_queue_all();
    EXPECT_EQ(notices, (std::vector<QString>{QStringLiteral("warn|Pre-orders Left Out|1 pre-order left out: it can be "
                                                   "downloaded once released")}));
}

// The history folder cannot be written (a file where it should be: refused
// even to root), then it can. The failure is a notice, the record still counts
// as downloaded, and the next write that works writes it.
TEST_F(PersistedQueue, HistoryWritesThatFailAreShownKeptAndWrittenLater) {
    open();
    settle();
    const std::string history_folder = window->history_db->folder();
    const auto history_file = std::filesystem::path(window->history_db->cache_path());
    std::filesystem::remove_all(history_folder);
    { std::ofstream(history_folder) << "not a folder"; }

    const std::string first = make_file("k [9300731].flac");
    notices.clear();
    d->_record_completed_download_payload(track(BASE + 731), first);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("warn|History Not Saved|The download history could not be saved (")))
        << notices[0].toStdString();
    EXPECT_TRUE(notices[0].endsWith(QStringLiteral("1 record waits to be written."))) << notices[0].toStdString();
    d->_record_completed_download_payload(track(BASE + 732), make_file("k [9300732].flac"));
    EXPECT_EQ(notices.size(), 1u) << "one notice while it keeps failing";
    EXPECT_EQ(history_entries(BASE + 731), 1);

    // Still "already downloaded", though the file never got it.
    page = {track(BASE + 731), track(BASE + 733)};
    q->on_queue_all();
    EXPECT_EQ(pending_ids(), (std::vector<long long>{BASE + 733}));

    std::filesystem::remove(history_folder);
    d->_record_completed_download_payload(track(BASE + 734), make_file("k [9300734].flac"));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[1].startsWith(QStringLiteral("success|History Saved|"))) << notices[1].toStdString();
    const veltrano::HistoryRow written = veltrano::HistoryRow::parse(std::ifstream(history_file));
    std::set<long long> ids;
    for (const auto& row : written[veltrano::HistoryDB::ROWS_KEY]) ids.insert(row["track_id"].get<long long>());
    EXPECT_EQ(ids, (std::set<long long>{BASE + 731, BASE + 732, BASE + 734}));
}

// A config.json nested 200,000 deep starts the window on the defaults, says
// so, and is kept aside rather than overwritten.
TEST_F(PersistedQueue, ADamagedConfigurationIsReportedAndKeptAside) {
    const std::string deep = "{\"download_folder\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
    { std::ofstream(config_path.toStdString()) << deep; }
    window = std::make_unique<VeltranoReactDesignQtGUI>(config_path);
    ASSERT_NE(window->reporter->active_toast(), nullptr);
    EXPECT_EQ(window->reporter->active_toast()->title_text(), QStringLiteral("Settings Damaged"));
    EXPECT_TRUE(window->reporter->active_toast()->body_text().startsWith(
        QStringLiteral("config.json could not be read (it is nested too deeply); the default settings are used.")))
        << window->reporter->active_toast()->body_text().toStdString();
    window->close();
    ASSERT_TRUE(window->background->wait_for_durable(10000));
    const std::string kept = window->config->damaged_kept_as();
    ASSERT_FALSE(kept.empty()) << "the close saves the geometry, so the file was kept aside by then";
    QFile file(QString::fromStdString(kept));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().toStdString() == deep);
    window.reset();
}

TEST_F(PersistedQueue, OverwritePolicyQueuesTracksAlreadyDownloaded) {
    open({{"track_exists", "overwrite"}});
    settle();
    record_history(BASE + 801, make_file("k [9300801].flac"));
    engine.finish(BASE + 802, make_file("k [9300802].flac"));
    page = tracks(BASE + 801, 2);
    q->on_queue_all();
    EXPECT_EQ(pending_ids(), (std::vector<long long>{BASE + 801, BASE + 802}));
    EXPECT_EQ(status(), QStringLiteral("Added to queue: 2"));
}
