// The Search page's rows while covers arrive, with the real artwork cache
// fetching from a local image server: rows whose cover is in join the table
// as inserted rows, the selection stays on its track, and no cover arrival
// resets the table once rows are shown.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "gui_test_env.h"

#include <condition_variable>
#include <mutex>

#include "gui/search/search_page.h"
#include "gui/search/search_results_model.h"
#include "gui/services/track_artwork.h"
#include "gui/foundation/background_work.h"
#include "gui/widgets/row_hover_table_view.h"
#include "support/local_server.h"

using namespace veltrano;
using nlohmann::json;

namespace {

// fetch_page returns these 25 tracks only for page 1; any other page number yields an empty list.
constexpr int TRACKS = 25;      // one page at the default page size
// Ids 1 to 12 get their cover at once and ids 13 to 25 block, so the first wait expects 12 rows
// and the label "12/25".
constexpr int FIRST_HELD = 13;  // covers of this id and later wait for release()

// A 40x40 PNG encoded in memory; SetUp computes it once and the image handler captures it by
// value.
std::string png_bytes() {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

struct SearchArtRows : ::testing::Test {
    veltrano::testing::LocalServer server;
    QTemporaryDir cache;
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    BackgroundWork work;
    std::unique_ptr<TrackArtwork> artwork;
    std::unique_ptr<SearchPage> page;

    void SetUp() override {
        ASSERT_TRUE(cache.isValid());
        // The handler is registered before start(); request.matches[1] is the digit group from the
        // path pattern.
        server.server().Get(R"(/img/(\d+)\.png)", [this, png = png_bytes()](const httplib::Request& request,
                                                                             httplib::Response& response) {
            // Held requests block a server thread until release(). The wait predicate lets a
            // release that came first pass straight through and covers spurious wakeups.
            if (std::stoi(request.matches[1]) >= FIRST_HELD) {
                std::unique_lock lock(mutex);
                cv.wait(lock, [this] { return released; });
            }
            response.set_content(png, "image/png");
        });
        server.start();
        artwork = std::make_unique<TrackArtwork>(cache.path(), &work, server.base_url(),
                                                 "127.0.0.1:" + std::to_string(server.port()));
        page = std::make_unique<SearchPage>();
        SearchServices services;
        services.work = &work;
        services.artwork = artwork.get();
        services.set_status = [](const QString&) {};
        // meta.total follows the list size, so page 1 reports 25 and any later page reports 0.
        services.source.fetch_page = [this](const std::string&, int number, int) {
            JsonList tracks;
            for (int id = 1; number == 1 && id <= TRACKS; ++id)
                tracks.push_back(json{{"id", id},
                                      {"name", "Track " + std::to_string(id)},
                                      {"artists", json::array({{{"name", "Ana"}}})},
                                      {"release", {{"image", server.base_url() + "/img/" + std::to_string(id) + ".png"}}}});
            SearchPageMeta meta;
            meta.total = static_cast<long long>(tracks.size());
            meta.per_page = 150;
            return std::make_pair(tracks, meta);
        };
        // Returning a default NextPage means the search has nothing after the first page.
        services.source.fetch_next = [](const std::string&) { return NextPage{}; };
        page->attach_services(services);
        page->resize(1200, 800);
        page->show();
    }
    // Releasing first lets blocked image handlers answer. Otherwise wait_for_pool could sit on
    // held fetches for up to its 30000 ms limit.
    void TearDown() override {
        release();
        work.wait_for_pool(30000);
        page.reset();
    }
    // The flag is set under the mutex and stays true, so covers requested after this call never
    // wait.
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
    }
    bool drive_until(const std::function<bool()>& done) { return gui_test::drain_until(work, done); }
    ReactSearchResultsModel& model() const { return *page->results_model(); }
    // Rows are found by track id rather than by id minus one, because the row a track lands on
    // depends on when its cover arrived.
    int row_of(long long id) const { return model().row_for_track_id(QString::number(id)); }
};

TEST_F(SearchArtRows, CoversJoinRowsByInsertionAndTheSelectionStaysOnItsTrack) {
    int resets_while_shown = 0;
    // Only resets that happen while rows are already on screen count; the first fill of an empty
    // table is not counted.
    QObject::connect(&model(), &QAbstractItemModel::modelAboutToBeReset, [&] {
        if (model().rowCount() > 0) ++resets_while_shown;
    });
    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);

    page->search_input->setText(QStringLiteral("covers"));
    page->on_search();
    // The rows whose covers came are shown; the page says it waits for the rest.
    ASSERT_TRUE(drive_until([&] {
        return !page->search_in_progress() && model().rowCount() == FIRST_HELD - 1 &&
               page->search_loading_lbl->isVisible();
    }));
    EXPECT_EQ(page->search_loading_lbl->text(), QStringLiteral("Loading artwork... 12/25"));
    QItemSelectionModel* selection = page->results_table->selectionModel();
    // The whole row of track 5 is selected, and NoUpdate moves the current index without changing
    // that selection.
    selection->select(model().index(row_of(5), 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->setCurrentIndex(model().index(row_of(5), 0), QItemSelectionModel::NoUpdate);

    release();
    ASSERT_TRUE(drive_until([&] { return model().rowCount() == TRACKS && !page->search_loading_lbl->isVisible(); }));
    EXPECT_EQ(resets_while_shown, 0);
    // Expects at least two insertion batches: the 12 early rows, then the rows whose covers were
    // held.
    EXPECT_GE(inserted.size(), 2);  // the first rows, then those released
    ASSERT_EQ(page->selected_tracks().size(), 1u);
    EXPECT_EQ(page->selected_tracks().front()["id"], 5);
    EXPECT_EQ(selection->currentIndex().row(), row_of(5));

    // A cover arriving again for a shown row repaints that row's cover, nothing more.
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model(), &QAbstractItemModel::modelReset);
    QSignalSpy moved(&model(), &QAbstractItemModel::rowsInserted);
    // Emitting art_arrived by hand stands in for a repeated cover arrival for a row already shown.
    // Waiting three refresh intervals gives the page's batched refresh time to run.
    emit artwork->art_arrived(20, true);
    QTest::qWait(SearchPage::ART_REFRESH_MS * 3);
    work.drain_ui_events();
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(moved.size(), 0);
    // Exactly one dataChanged is expected, spanning only row 20's TITLE cell and naming only
    // DecorationRole.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model().index(row_of(20), SearchResultsModel::TITLE));
    EXPECT_EQ(changed[0][1].toModelIndex(), model().index(row_of(20), SearchResultsModel::TITLE));
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{Qt::DecorationRole});

    // The same page shown again (a filter that keeps every row) changes nothing either.
    changed.clear();
    // Showing the same page again, with every row kept, must emit no reset and no dataChanged, and
    // track 5 must stay selected.
    page->_refresh_current_results_page();
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(page->selected_tracks().front()["id"], 5);
}

}  // namespace
