// Store links: parsing the input, the Add Tracks / Add Playlist flows against
// a local store, and the dialog's outcomes as the user sees them.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "config/config_manager.h"
#include "gui/search/playlist_preview_dialog.h"
#include "gui/search/store_links.h"
#include "gui/widgets/row_hover_table_view.h"
#include "preview_test_store.h"

using nlohmann::json;
using veltrano::StoreLinks;

namespace {

// Minimal track JSON: an id and a name derived from it. The tests read back only the ids.
json track(int id) { return {{"id", id}, {"name", "Track " + std::to_string(id)}}; }

// Fixture: a local test store that serves canned JSON, and a StoreLinks built on a line edit. Its
// services record status lines, notices and loaded tracks into this fixture's lists, so each test
// can assert on what the user would see.
struct StoreLinksTest : ::testing::Test {
    gui_test::PreviewTestStore fixture;
    QLineEdit input;
    QStringList statuses;
    QStringList notices;
    struct Loaded {
        std::vector<int> ids;
        QString prefix;
    };
    std::vector<Loaded> loaded;
    std::unique_ptr<StoreLinks> links;

    void SetUp() override {
        fixture.json_get("/v4/catalog/tracks/1/", track(1));
        // This route answers with status 404 and a "detail" body, which drives the failure paths.
        fixture.json_get("/v4/catalog/tracks/404/", {{"detail", "Not found."}}, 404);
        // Playlist 9: tracks 2, 3, 2 again and 4 (listed once in the dialog).
        fixture.json_get("/v4/catalog/playlists/9/", {{"tracks", {track(2), track(3), track(2), track(4)}}});
        // Playlist 10 and release 7 resolve to no tracks. They drive the empty-result messages.
        fixture.json_get("/v4/catalog/playlists/10/", {{"tracks", json::array()}});
        fixture.json_get("/v4/catalog/releases/5/", {{"tracks", {track(6)}}});
        fixture.json_get("/v4/catalog/releases/7/", {{"tracks", json::array()}});
        fixture.json_get(R"(/v4/catalog/tracks/)", {{"results", json::array()}});
        veltrano::StoreLinkServices services;
        services.api = &fixture.start();
        services.config = fixture.config.get();
        // Runs jobs at once, reporting errors as the window's pool does.
        services.submit = [this](veltrano::Receiver to, veltrano::BackgroundWork::Job job,
                                 veltrano::BackgroundWork::DoneFn done, const QString& prefix) {
            std::any result;
            try {
                result = job();
            } catch (const std::exception& error) {
                statuses << prefix + QStringLiteral(": ") + QString::fromUtf8(error.what());
                return;
            }
            if (to.wanted()) done(result);
        };
        services.set_status = [this](const QString& text) { statuses << text; };
        // Drops the title and records "level|text" for prefix and suffix checks.
        services.notify = [this](const QString& level, const QString&, const QString& text) {
            notices << level + QLatin1Char('|') + text;
        };
        // Records one entry per load, with the ids in the order given and the prefix used.
        services.show_tracks_in_search_results = [this](std::vector<json> tracks, QString prefix) {
            Loaded entry{{}, prefix};
            for (const json& t : tracks) entry.ids.push_back(t["id"].get<int>());
            loaded.push_back(entry);
        };
        links = std::make_unique<StoreLinks>(&input, std::move(services));
    }

    std::string link(const std::string& path) const { return "https://store.test" + path; }

    // Runs `act` on the next dialog or message box that opens.
    void when_modal_opens(std::function<void(QWidget*)> act) {
        // exec() of a modal blocks the test, so a timer polls every 10 ms from inside the modal's
        // event loop. It must be armed before the call that opens the modal. Once a modal is
        // active, the timer stops, deletes itself and runs act once.
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                timer->stop();
                timer->deleteLater();
                act(modal);
            }
        });
        timer->start();
    }
    void press(QWidget* dialog, const QString& text) {
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            // Removes '&' mnemonic markers so that a label such as "&OK" matches "OK". The first
            // match is clicked, and the test fails if none matches.
            if (button->text().remove(QLatin1Char('&')) == text) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
};

}  // namespace

TEST_F(StoreLinksTest, ParsesLinksAtAnyWhiteSpace) {
    const struct {
        const char* text;
        QStringList links;
    } cases[] = {
        {"", {}},
        {"   \n ", {}},
        {"a", {"a"}},
        {"  a    b\nc\td  ", {"a", "b", "c", "d"}},
    };
    // Input is split at any run of white space, and empty or blank input gives no links.
    for (const auto& c : cases) {
        input.setText(QString::fromUtf8(c.text));
        EXPECT_EQ(links->_parse_urls_from_add_input(), c.links) << c.text;
    }
    EXPECT_TRUE(StoreLinks::_is_playlist_link(QStringLiteral("https://store.test/playlist/x/1")));
    EXPECT_TRUE(StoreLinks::_is_playlist_link(QStringLiteral("https://store.test/playlists/share/1")));
    // A path word that only contains "playlist", as in this release link, does not make it a
    // playlist link.
    EXPECT_FALSE(StoreLinks::_is_playlist_link(QStringLiteral("https://store.test/release/playlist-mix/1")));
}

TEST_F(StoreLinksTest, AddTracksLoadsEveryLinkInInputOrder) {
    // Empty input reports "No URLs provided" and does nothing else.
    links->on_add_tracks_from_url();
    EXPECT_EQ(statuses, QStringList{"No URLs provided"});

    // Release 5 yields track 6 and the link to track 1 yields track 1. The other host is skipped.
    // One batch loads 6 then 1, in input order, and the skipped link is the last status.
    input.setText(QString::fromStdString(link("/release/r/5") + "   \n" + link("/track/t/1") + " " +
                                         "https://other.host/track/t/1"));
    links->on_add_tracks_from_url();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].ids, (std::vector<int>{6, 1}));
    EXPECT_EQ(loaded[0].prefix, QStringLiteral("Loaded URL tracks"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Resolving URL tracks...")));
    EXPECT_EQ(statuses.last(), QStringLiteral("Skipped links not recognised: https://other.host/track/t/1"));
    EXPECT_EQ(input.text().isEmpty(), false);  // the input is kept

    // One failing link keeps the whole batch from loading, so the count stays at 1. The status
    // carries the client's raw text, while the notice carries the text translated for the window.
    input.setText(QString::fromStdString(link("/track/t/1") + " " + link("/track/t/404")));
    links->on_add_tracks_from_url();
    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(statuses.last().startsWith(QStringLiteral("URL resolve failed: API napaka 404")))
        << statuses.last().toStdString();
    // A failure is a notice the user sees, not only the status line.
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_TRUE(notices.last().startsWith(QStringLiteral("error|URL resolve failed: Store error 404")))
        << notices.last().toStdString();
    input.setText(QString::fromStdString(link("/playlist/p/404")));
    links->on_add_playlist_from_url();
    EXPECT_TRUE(notices.last().startsWith(QStringLiteral("error|Playlist resolve failed: Store error 404")))
        << notices.last().toStdString();
}

// In every case nothing is loaded. The last status equals the expected message, and the last
// notice ends with it too.
TEST_F(StoreLinksTest, LinksThatBringNothingKeepTheResultsAndSayWhy) {
    const struct {
        const char* input;
        bool playlist_button;
        const char* said;
    } cases[] = {
        {"", false, "No URLs provided"},
        {"", true, "No URLs provided"},
        {"http://example.com/track/x/1", false,
         "Link not recognised: http://example.com/track/x/1. Paste a store link to a track, release, playlist, "
         "chart, artist, label or genre."},
        {"https://store.test/track/x/abc", false,
         "Link not recognised: https://store.test/track/x/abc. Paste a store link to a track, release, playlist, "
         "chart, artist, label or genre."},
        {"https://store.test/release/r/7", false, "No tracks found at the link"},
        {"https://store.test/track/t/1", true,
         "No playlist URLs found in input. Use Add Tracks from URL for other store links."},
    };
    for (const auto& c : cases) {
        statuses.clear();
        notices.clear();
        input.setText(QString::fromUtf8(c.input));
        if (c.playlist_button) links->on_add_playlist_from_url();
        else links->on_add_tracks_from_url();
        EXPECT_TRUE(loaded.empty()) << c.input;
        EXPECT_EQ(statuses.last(), QString::fromUtf8(c.said)) << c.input;
        // The status line is hidden by default: the user sees a notice.
        ASSERT_FALSE(notices.isEmpty()) << c.input;
        EXPECT_TRUE(notices.last().endsWith(QString::fromUtf8(c.said))) << c.input;
    }
}

// A release link alone under Add Playlist only reports that no playlist link was found. In the
// mixed input, the release link is ignored. With the preview switched off, the playlist loads
// directly with its repeats.
TEST_F(StoreLinksTest, AddPlaylistKeepsOnlyPlaylistLinks) {
    input.setText(QString::fromStdString(link("/release/r/5")));
    links->on_add_playlist_from_url();
    EXPECT_EQ(statuses, QStringList{"No playlist URLs found in input. Use Add Tracks from URL for other store links."});

    fixture.config->set("show_playlist_preview_before_queue", "off");
    input.setText(QString::fromStdString(link("/release/r/5") + " " + link("/playlist/p/9")));
    links->on_add_playlist_from_url();
    EXPECT_EQ(statuses.last(), QStringLiteral("Resolving playlist URL..."));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].ids, (std::vector<int>{2, 3, 2, 4}));  // the results keep the first of each later
    EXPECT_EQ(loaded[0].prefix, QStringLiteral("Loaded playlist"));
}

TEST_F(StoreLinksTest, MixedLinksOpenTheDialogWithEveryTrack) {
    input.setText(QString::fromStdString(link("/track/t/1") + " " + link("/playlist/p/9")));
    // Starts at -1, so a dialog that never opened fails the row check visibly.
    int rows = -1;
    when_modal_opens([&](QWidget* modal) {
        auto* dialog = qobject_cast<veltrano::PlaylistPreviewDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        rows = dialog->table->rowCount();
        dialog->table->item(0, 0)->setCheckState(Qt::Unchecked);
        press(dialog, QStringLiteral("Load Selected"));
    });
    links->on_add_tracks_from_url();
    // Row 0 is track 1, from the first link. Unchecking it leaves 2, 3 and 4, loaded under the
    // selection prefix.
    EXPECT_EQ(rows, 4);  // 1, 2, 3, 4: the repeated 2 once
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].ids, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(loaded[0].prefix, QStringLiteral("Loaded playlist selection"));
}

TEST_F(StoreLinksTest, DialogOutcomesCancelNothingChosenAndEmptyPlaylist) {
    input.setText(QString::fromStdString(link("/playlist/p/9")));
    when_modal_opens([&](QWidget* modal) { press(modal, QStringLiteral("Cancel")); });
    links->on_add_playlist_from_url();
    EXPECT_EQ(statuses.last(), QStringLiteral("Playlist import canceled"));

    // The input still holds the link to playlist 9 from the first step.
    when_modal_opens([&](QWidget* modal) {
        press(modal, QStringLiteral("Select None"));
        press(modal, QStringLiteral("Load Selected"));
    });
    links->on_add_playlist_from_url();
    EXPECT_EQ(statuses.last(), QStringLiteral("No playlist tracks selected"));
    EXPECT_TRUE(loaded.empty());

    // Playlist 10 resolves to no tracks. A message box opens instead of the dialog, and it must be
    // dismissed with OK.
    input.setText(QString::fromStdString(link("/playlist/p/10")));
    QString box_title, box_text;
    when_modal_opens([&](QWidget* modal) {
        box_title = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) box_text = box->text();
        press(modal, QStringLiteral("OK"));
    });
    links->on_add_playlist_from_url();
    EXPECT_EQ(statuses.last(), QStringLiteral("Playlist resolved but returned 0 tracks"));
    EXPECT_EQ(box_title, QStringLiteral("Playlist Preview"));
    EXPECT_EQ(box_text, QStringLiteral("No tracks were found in this playlist URL."));
    EXPECT_TRUE(loaded.empty());
}
