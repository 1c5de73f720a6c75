// What a failed download shows: its cause in the Status column, the engine's
// message in the tool tip, the error colour on failed rows only; and a
// "Download Failed" toast that shows its whole text.
#include <QColor>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "gui/foundation/style/design_tokens.h"
#include "gui/queue/downloads_table_model.h"
#include "gui/queue/queue_scheduler.h"
#include "gui/foundation/background_work.h"
#include "gui/foundation/style/style_sheet.h"
#include "gui/services/queue_toast.h"
#include "gui/services/status_reporter.h"
#include "scripted_queue_engine.h"

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using nlohmann::json;
using namespace veltrano;

QueueScheduler::PendingItem item(long long id) {
    return {std::make_shared<const json>(json{{"id", id}, {"name", "Song " + std::to_string(id)}}), "lossless"};
}

struct FailedRows : ::testing::Test {
    QTemporaryDir dir;
    ConfigManager config{dir.filePath(QStringLiteral("config.json")).toStdString()};
    VeltranoAPI api{config, StoreAddresses{"http://127.0.0.1:9/v4", "127.0.0.1"}};
    gui_test::ScriptedQueueEngine engine;
    QueueScheduler scheduler{api, engine};
    DownloadsTableModel model;
};

TEST_F(FailedRows, TheStatusSaysTheCauseTheToolTipTheMessageAndOnlyFailedRowsAreRed) {
    struct Case {
        long long id;
        const char* status;  // shown in the cell
        const char* tip;     // its tool tip
        bool red;
    };
    for (long long id = 1; id <= 5; ++id) scheduler.append_waiting(id, item(id));
    scheduler.started = true;
    scheduler.dispatch(5);
    engine.fail(1, _make_failure(FailureKind::StoreRefused, "Napaka pri URL: API napaka 403 na /x", 403));
    engine.fail(2, _make_failure(FailureKind::DiskFull, "Napaka: No space left on device"));
    engine.set(3, 40);
    engine.finish(4, "/music/4.flac");
    // No kind given (an engine that reports none): "Download failed", its own
    // text in the tool tip.
    engine.set(5, std::string("FFmpeg error (1)"));
    // Read back from the saved queue: like a live one, kind Other when the file had none.
    scheduler.hold_failure(6, item(6), _make_failure(FailureKind::ConnectionDropped, "Napaka: Connection reset"));
    scheduler.hold_failure(7, item(7), _make_failure(FailureKind::Other, "Napaka"));
    const Case cases[] = {
        {1, "Refused (403)", "Napaka pri URL: API napaka 403 na /x", true},
        {2, "Disk full", "Napaka: No space left on device", true},
        {3, "40%", "40", false},
        {4, "Done", "Done", false},
        {5, "Download failed", "FFmpeg error (1)", true},
        {6, "Connection lost", "Napaka: Connection reset", true},
        {7, "Download failed", "Napaka", true},
    };
    const auto refresh = scheduler.refresh(scheduler.snapshot(), false);
    ASSERT_TRUE(refresh.has_value());
    EXPECT_EQ(refresh->counts.failed, 5);
    model.set_rows(refresh->rows);
    const QColor danger(QString::fromLatin1(DESIGN_TOKENS.danger));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        int row = -1;
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.track_id_for_row(r) == c.id) row = r;
        ASSERT_GE(row, 0);
        const QModelIndex status = model.index(row, DownloadsTableModel::COL_STATUS);
        EXPECT_EQ(status.data().toString(), QString::fromUtf8(c.status));
        EXPECT_EQ(status.data(Qt::ToolTipRole).toString(), QString::fromUtf8(c.tip));
        const QVariant colour = status.data(Qt::ForegroundRole);
        if (c.red)
            EXPECT_EQ(colour.value<QColor>(), danger);
        else
            EXPECT_FALSE(colour.isValid());
        EXPECT_FALSE(model.index(row, DownloadsTableModel::COL_TRACK).data(Qt::ForegroundRole).isValid());
    }

    // Queued again: the row waits in the ordinary colour and the failure is not counted beside it.
    scheduler.erase_dispatched(1);
    scheduler.append_waiting(1, item(1));
    const auto again = scheduler.refresh(scheduler.snapshot(), false);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->counts.failed, 4);
    EXPECT_EQ(again->counts.waiting, 1);
    model.set_rows(again->rows);
    const QModelIndex waiting = model.index(0, DownloadsTableModel::COL_STATUS);
    EXPECT_EQ(waiting.data().toString(), QStringLiteral("Waiting"));
    EXPECT_FALSE(waiting.data(Qt::ForegroundRole).isValid());
}

TEST_F(FailedRows, RoundingSaysNoHundredPercentWhileATrackRuns) {
    for (long long id = 1; id <= 200; ++id) engine.finish(id, "/music/" + std::to_string(id) + ".flac");
    engine.set(201, 90);
    const auto running = scheduler.refresh(scheduler.snapshot(), false);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->counts, (QueueCounts{0, 1, 200, 0, 99}));
    engine.fail(201, _make_failure(FailureKind::TimedOut, "Napaka: Operation timed out"));
    const auto ended = scheduler.refresh(scheduler.snapshot(), false);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->counts, (QueueCounts{0, 0, 200, 1, 100}));
}

// However long the store's message (a path without a space among it), the
// toast shows all of it: every label's wrapped text fits inside the card.
TEST(FailureToast, ALongFailureIsShownWhole) {
    const QString track = QStringLiteral("Artist One, Artist Two - A Rather Long Title (Extended Club Mix)");
    const QString error = QStringLiteral(
        "Napaka pri URL: API napaka 403 na /catalog/tracks/123456789/download?quality=lossless&session="
        "0123456789abcdef0123456789abcdef: This track is a pre-order and cannot be downloaded yet.");
    for (const int window_width : {1600, 700}) {
        SCOPED_TRACE(window_width);
        QTemporaryDir dir;
        ConfigManager config{dir.filePath(QStringLiteral("config.json")).toStdString()};
        BackgroundWork work;
        QMainWindow window;
        window.setStyleSheet(build_main_style_sheet());
        window.setCentralWidget(new QWidget);
        window.resize(window_width, 800);
        window.show();
        auto* reporter = new StatusReporter(&window, config, work);
        reporter->build_hidden_labels();
        reporter->_toast_queue_event(QStringLiteral("item_error"),
                                     {{QStringLiteral("track_name"), track}, {QStringLiteral("error"), error}});
        QueueToast* toast = reporter->active_toast();
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->title_text(), QStringLiteral("Download Failed"));
        EXPECT_EQ(toast->body_text(), track + QStringLiteral(" - ") + error);
        QApplication::processEvents();
        EXPECT_LE(toast->width(), window.width());
        for (QLabel* label : toast->findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;
            SCOPED_TRACE(label->objectName().toStdString());
            const QRect shown = label->geometry();
            EXPECT_TRUE(toast->rect().contains(shown)) << shown.width() << "x" << shown.height();
            // The text's own size at the label's width: no line cut off below, no word cut at the side.
            EXPECT_GE(shown.height(), label->heightForWidth(shown.width()));
            EXPECT_GE(shown.width(), label->minimumSizeHint().width());
        }
    }
}

}  // namespace
