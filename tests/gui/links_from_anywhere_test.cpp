// Store links that reach the window from elsewhere than its link strip: a
// drop, the search box, the command line. Resolved against the suite's local
// store, where track N is "Linked N" and playlist N lists 10N+1 and 10N+2.
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "config/config_manager.h"
#include "config/constants.h"
#include "gui/app/link_drop.h"
#include "gui/app/link_intake.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui/foundation/background_work.h"
#include "gui/search/search_page.h"
#include "gui/search/search_row.h"
#include "gui/search/store_links.h"
#include "gui/services/status_reporter.h"
#include "gui_test_env.h"

using veltrano::LinkDrop;
using veltrano::LinkIntake;
using veltrano::VeltranoReactDesignQtGUI;

namespace {

// Links of the suite's store (its web address is the local server's).
QString store_link(const char* path) { return QString::fromStdString(veltrano::WEB_BASE_URL()) + QLatin1String(path); }
// Track 5 resolves to id 5 and track 7 to id 7. Playlist 4 lists 41 and 42.
QString track5() { return store_link("/track/first/5"); }
QString track7() { return store_link("/track/second/7"); }
QString playlist4() { return store_link("/playlist/mix/4"); }

// Each case holds the URLs and text of a drop and the links links_in must give back. Order is kept
// and duplicates are dropped. Line ends may be CRLF, and words around a link are ignored. File
// URLs, a file name given as text, and mailto links are never counted as links.
TEST(LinkDropReading, WebLinksOfADropInOrderAndOnce) {
    struct Case {
        const char* name;
        QList<QUrl> urls;
        QString text;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"link list", {QUrl(track5()), QUrl(track7())}, {}, {track5(), track7()}},
        {"text, one per line", {}, track5() + QStringLiteral("\r\n") + track7() + QStringLiteral("\n"), {track5(), track7()}},
        {"text with words around", {}, QStringLiteral("listen: ") + track5() + QStringLiteral(" now"), {track5()}},
        {"the same link twice", {QUrl(track5()), QUrl(track5())}, {}, {track5()}},
        {"a file and its name as text", {QUrl::fromLocalFile(QStringLiteral("/tmp/a.flac"))},
         QStringLiteral("/tmp/a.flac"), {}},
        {"a file beside a link", {QUrl::fromLocalFile(QStringLiteral("/tmp/a.flac")), QUrl(track7())}, {}, {track7()}},
        {"no web link at all", {QUrl(QStringLiteral("mailto:someone@example.test"))}, QStringLiteral("hello world"), {}},
        {"nothing", {}, {}, {}},
    };
    for (const Case& c : cases) {
        QMimeData data;
        // Only non-empty parts are set, so the "nothing" case carries neither a URL list nor text.
        if (!c.urls.isEmpty()) data.setUrls(c.urls);
        if (!c.text.isEmpty()) data.setText(c.text);
        EXPECT_EQ(LinkDrop::links_in(data), c.expected) << c.name;
    }
}

TEST(LinkIntakeReading, CommandLineLinksAreTheArgumentsThatAreNoOptions) {
    // The option and the blank argument are dropped, and the two links keep their order.
    EXPECT_EQ(LinkIntake::command_line_links({track5(), QStringLiteral("--verbose"), QStringLiteral(" "), track7()}),
              (QStringList{track5(), track7()}));
    EXPECT_TRUE(LinkIntake::command_line_links({}).isEmpty());
}

struct LinksWindow : ::testing::Test {
    QString config_path = gui_test::fresh_config_path();
    std::unique_ptr<VeltranoReactDesignQtGUI> window;

    void open(bool sign_in = true, bool playlist_preview = true) {
        {
            veltrano::ConfigManager config(config_path.toStdString());
            // Written only when the preview is to be off. The scope closes this config before the
            // window opens the same path.
            if (!playlist_preview) config.set("show_playlist_preview_before_queue", "off");
        }
        window = std::make_unique<VeltranoReactDesignQtGUI>(config_path);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        if (sign_in) this->sign_in();
    }
    void sign_in() {
        window->_begin_session(QStringLiteral("demo"), QStringLiteral("demo"));
        ASSERT_TRUE(gui_test::drain_until(*window->background, [this] { return window->link_intake->ready(); }));
    }
    void TearDown() override {
        if (window) window->close();
    }
    std::vector<long long> result_ids() const {
        std::vector<long long> ids;
        // A row without an id counts as -1, so such a row still changes the list and shows up in a
        // failure.
        for (const auto& row : window->search_page->all_results()) ids.push_back(row->id.value_or(-1));
        return ids;
    }
    bool wait_for_results(std::size_t count) {
        const bool got = gui_test::drain_until(*window->background, [&] { return result_ids().size() == count; });
        // Prints the status line on failure, which usually tells why nothing loaded.
        if (!got) ADD_FAILURE() << "status: " << status().toStdString();
        return got;
    }
    QString status() const { return window->reporter->status_label()->text(); }
    // A drop as the desktop delivers it: the drag enters, then the data is dropped.
    bool drop(const QMimeData& data) {
        // The drop point is the window's centre. Both events are sent straight to the window, and
        // both must be accepted for the drop to count.
        const QPoint at(window->width() / 2, window->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        return enter.isAccepted() && drop.isAccepted();
    }
};

TEST_F(LinksWindow, ADropOfTwoLinksAddsBothTracksAsAddTracksFromUrlDoes) {
    open();
    QMimeData data;
    data.setUrls({QUrl(track5()), QUrl(track7())});
    EXPECT_TRUE(drop(data));
    ASSERT_TRUE(wait_for_results(2));
    EXPECT_EQ(result_ids(), (std::vector<long long>{5, 7}));
    EXPECT_TRUE(status().startsWith(QStringLiteral("Loaded URL tracks: 2 track(s)."))) << status().toStdString();
    // The link strip keeps what the user typed there.
    EXPECT_TRUE(window->search_page->url_add_input->text().isEmpty());
}

TEST_F(LinksWindow, ADroppedPlaylistLinkRunsThePlaylistFlowAsSet) {
    // With the preview off, the playlist's tracks go straight into the results.
    open(true, /*playlist_preview=*/false);
    QMimeData data;
    data.setText(playlist4() + QLatin1Char('\n') + track5());
    EXPECT_TRUE(drop(data));
    ASSERT_TRUE(wait_for_results(3));
    // The playlist's tracks 41 and 42 come first, then track 5, in the order the lines were
    // dropped.
    EXPECT_EQ(result_ids(), (std::vector<long long>{41, 42, 5}));
    EXPECT_TRUE(status().startsWith(QStringLiteral("Loaded playlist: 3 track(s)."))) << status().toStdString();
}

TEST_F(LinksWindow, ADropWithoutALinkSaysWhatIsTakenAndChangesNothing) {
    open();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/cover.jpg"))});
    data.setText(QStringLiteral("some words"));
    // A drop of a file and plain words is still accepted; only the status line answers it.
    EXPECT_TRUE(drop(data));
    QApplication::processEvents();
    EXPECT_EQ(status(), LinkDrop::accepted_text());
    EXPECT_TRUE(result_ids().empty());
}

TEST_F(LinksWindow, AStoreLinkInTheSearchBoxIsResolvedNotSearched) {
    open();
    QLineEdit* box = window->search_page->search_input;
    // Two links, one without its scheme, as users paste them.
    QString bare = track5();
    // The suite's store is served over http, so removing the scheme leaves a bare host-and-path
    // link.
    bare.remove(QStringLiteral("http://"));
    // Leading spaces, and several spaces between the two links, are tolerated.
    box->setText(QStringLiteral("  ") + bare + QStringLiteral("   ") + track7());
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(wait_for_results(2));
    EXPECT_EQ(result_ids(), (std::vector<long long>{5, 7}));
    EXPECT_TRUE(status().startsWith(QStringLiteral("Loaded URL tracks: 2 track(s)."))) << status().toStdString();
}

TEST_F(LinksWindow, TextThatIsNotOnlyStoreLinksIsLeftToTheSearch) {
    open();
    veltrano::StoreLinks& links = *window->search_page->store_links;
    // Each text must be refused: a plain word, a link followed by a word, another host, a track
    // path without a numeric id, and whitespace only.
    for (const QString& text : {QStringLiteral("techno"), track5() + QStringLiteral(" techno"),
                                QStringLiteral("https://elsewhere.test/track/x/5"),
                                store_link("/track/x/five"), QStringLiteral("   ")}) {
        EXPECT_FALSE(links.add_tracks_if_store_links(text)) << text.toStdString();
    }
}

TEST_F(LinksWindow, LinksGivenAtStartWaitForTheSignInAndThenRunTogether) {
    open(/*sign_in=*/false);
    // As main() hands over the command line, and a later start its links, before the session exists.
    window->link_intake->add(LinkIntake::command_line_links({track5()}));
    window->link_intake->add({track7()});
    QApplication::processEvents();
    EXPECT_TRUE(result_ids().empty());
    // One pending entry per added link: the command-line one and the later one.
    EXPECT_EQ(window->link_intake->pending().size(), 2);
    sign_in();
    ASSERT_TRUE(wait_for_results(2));
    // After sign-in both are resolved together, in the order they were added.
    EXPECT_EQ(result_ids(), (std::vector<long long>{5, 7}));
}

}  // namespace
