// The console program driven through its standard input against the demo
// store, with real ffmpeg transfers into a temporary download folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/tag.h>

#include "api/track_record.h"
#include "api/veltrano_api.h"
#include "cli_child.h"
#include "config/config_manager.h"
#include "config/constants.h"
#include "demo-store/catalogue.h"
#include "demo-store/demo_store.h"

namespace veltrano::cli_e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One demo store serves the whole suite, while each test gets a fresh home folder and runs the
// console as a separate child process.
class CliE2E : public ::testing::Test {
protected:
    // The store is started once for every test here. Clip lengths between 2 and 3 seconds keep
    // each ffmpeg transfer short across 3000 catalogue tracks.
    static void SetUpTestSuite() {
        demo::DemoStoreOptions options;
        options.tracks = 3000;
        options.clips = 2;
        options.clip_min_seconds = 2.0;
        options.clip_max_seconds = 3.0;
        store_ = new demo::DemoStore(options);
        store_->start();
    }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }

    // mkdtemp creates a folder with a unique name. Before the program starts, config.json is
    // written with the download folder and a client id.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "veltrano-cli-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        std::ofstream(home_ / "config.json")
            << json{{"download_folder", dl_folder().string()}, {"client_id", CONFIRMED_CLIENT_ID}}.dump();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    fs::path dl_folder() const { return home_ / "downloads"; }
    std::string web() const { return store_->base_url(); }

    // NO_COLOR is removed rather than set, so plain output has to come from the program noticing a
    // pipe. VLC is disabled unless with_vlc is true, and TZ and LC_ALL are fixed to the same
    // values on every host.
    std::map<std::string, std::optional<std::string>> env(bool with_vlc = false) const {
        return {{"VELTRANO_API_BASE_URL", store_->api_url()},
                {"VELTRANO_WEB_BASE_URL", store_->base_url()},
                {"VELTRANO_CLI_HOME", home_.string()},
                {"VELTRANO_USERNAME", "demo"},
                {"VELTRANO_PASSWORD", "demo"},
                {"VELTRANO_DISABLE_VLC", with_vlc ? std::nullopt : std::optional<std::string>("1")},
                {"NO_COLOR", std::nullopt},
                {"TZ", "UTC"},
                {"LC_ALL", "C.UTF-8"}};
    }

    struct Result {
        int status;
        std::string output;
    };
    // Sends all input at once and closes it through finish, so the program reads its commands and
    // then sees end of file.
    Result run(const std::string& input, std::map<std::string, std::optional<std::string>> environment) {
        CliChild child(environment);
        child.send(input);
        const int status = child.finish();
        // With NO_COLOR removed, an ESC byte in the output would mean colour codes were written
        // into a pipe.
        EXPECT_EQ(child.output().find('\x1b'), std::string::npos) << "no escape sequences into a pipe";
        return {status, child.output()};
    }
    Result run(const std::string& input) { return run(input, env()); }

    // A signed-in client of the same store, to compare with what the console shows.
    VeltranoAPI& api() {
        // Created on first use with its own api-config.json, so it never touches the console's
        // config.json. It signs in once per test.
        if (!api_) {
            config_ = std::make_unique<ConfigManager>((home_ / "api-config.json").string());
            api_ = std::make_unique<VeltranoAPI>(*config_, StoreAddresses{store_->api_url(), "127.0.0.1:" + std::to_string(store_->port())});
            api_->auth("demo", "demo");
        }
        return *api_;
    }

    // Sorted so that listings compare the same way from run to run. A missing download folder
    // gives an empty list rather than an error.
    std::vector<fs::path> files(const std::string& extension) const {
        std::vector<fs::path> found;
        if (!fs::exists(dl_folder())) return found;
        for (const auto& entry : fs::recursive_directory_iterator(dl_folder())) {
            if (entry.is_regular_file() && entry.path().extension() == extension) found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // A word of the catalogue's names that finds at least two pages of tracks.
    static std::string common_word() {
        // Each track counts a word at most once, and only words of four or more lowercase ASCII
        // letters are counted. The word chosen is the one in the fewest tracks among those in at
        // least 60, which is more than two pages of 25. Ties keep the alphabetically earlier word,
        // because the map is visited in order.
        std::map<std::string, int> counts;
        for (const auto& t : store_->catalogue().tracks()) {
            std::set<std::string> words;
            std::istringstream in(t.haystack);
            for (std::string w; in >> w;) {
                if (w.size() >= 4 && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
                    words.insert(w);
                }
            }
            for (const auto& w : words) ++counts[w];
        }
        std::string best;
        for (const auto& [w, n] : counts) {
            if (n >= 60 && (best.empty() || n < counts[best])) best = w;
        }
        if (best.empty()) throw std::runtime_error("no common word in the demo catalogue");
        return best;
    }

    // A release with 2 to 4 tracks and a JPEG cover.
    static const demo::ReleaseRec& small_release() {
        // The first release in catalogue order with 2 to 4 tracks and a JPEG cover, so the same
        // release is picked on each run.
        for (const auto& release : store_->catalogue().releases()) {
            if (release.track_ids.size() >= 2 && release.track_ids.size() <= 4 &&
                release.cover == demo::CoverKind::Jpeg) {
                return release;
            }
        }
        throw std::runtime_error("no small release in the demo catalogue");
    }

    static std::vector<long long> ids_in(const std::string& output, const std::string& after) {
        std::vector<long long> ids;
        // Matches listing rows with an index of two or more digits in brackets and captures the
        // number after "ID: ". The search starts at the first occurrence of after and stops at 25
        // matches, so only one page is read.
        const std::regex line(R"(\n\[\d{2,}\] .* - .* \(.*\) \[ID: (\d+) \| [^|]+ BPM \| [^\]]+\])");
        const std::string text = output.substr(output.find(after));
        for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
            ids.push_back(std::stoll((*it)[1].str()));
            if (ids.size() == 25) break;
        }
        return ids;
    }

    static inline demo::DemoStore* store_ = nullptr;
    fs::path home_;
    std::unique_ptr<ConfigManager> config_;
    std::unique_ptr<VeltranoAPI> api_;
};

std::vector<long long> ids_of(const JsonList& tracks) {
    std::vector<long long> ids;
    for (const auto& t : tracks) ids.push_back(t.at("id").get<long long>());
    return ids;
}

// Paging and batch download: the ids the console lists must be the store's own pages in order, and
// the final "dlall" queues page 2.
TEST_F(CliE2E, BatchRunSearchesPagesAndDownloadsEveryResultWithTags) {
    const std::string word = common_word();
    const auto result = run("search " + word + "\nnext\ndlall\n");
    ASSERT_EQ(result.status, 0) << result.output;
    const auto& out = result.output;
    EXPECT_NE(out.find("Prijava s podatki iz okolja (uporabnik: demo)...\n"
                       "Pripravljeno! Prenosi se shranjujejo v: " + dl_folder().string() + "\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("> Iščem pesmi za: '" + word + "'...\n\n--- Rezultati (Stran 1) ---\n"), std::string::npos);
    EXPECT_NE(out.find("> Nalagam stran 2...\n\n--- Rezultati (Stran 2) ---\n"), std::string::npos);

    // The listed ids are the store's pages, in order.
    const auto page1 = ids_of(api().search_tracks(word, 1, 25));
    const auto page2 = api().search_tracks(word, 2, 25);
    // Page 2 must be full, because the queued and finished counts below expect 25.
    ASSERT_EQ(page2.size(), 25U);
    EXPECT_EQ(ids_in(out, "(Stran 1)"), page1);
    EXPECT_EQ(ids_in(out, "(Stran 2)"), ids_of(page2));

    EXPECT_NE(out.find("> Vseh 25 pesmi dodanih v vrsto!\n"), std::string::npos);
    EXPECT_NE(out.find("[SISTEM] (25/25) "), std::string::npos);

    // The final listing shows only failures (a release cover the store serves
    // broken can make ffmpeg refuse the transfer); every other track is a file.
    const std::string listing = out.substr(out.rfind("--- Status Prenosov ---\n") + 24);
    std::size_t failures = 0;
    // The rfind(..., 0) == 0 check is a starts-with test. When the listing does not open with the
    // all-done line, every row up to the dash rule must be an ffmpeg failure.
    if (listing.rfind("Trenutno ni aktivnih prenosov. Vse je končano!\n", 0) != 0) {
        std::istringstream rows(listing);
        for (std::string row; std::getline(rows, row) && row != "-----------------------";) {
            EXPECT_NE(row.find(" FFmpeg error ("), std::string::npos) << row;
            ++failures;
        }
    }
    EXPECT_LT(failures, 4U) << listing;
    // The output must end with the listing's closing dash rule and nothing after it.
    EXPECT_EQ(out.substr(out.size() - 24), "-----------------------\n");

    // Lossless: one FLAC file per downloaded track of page 2, titled after it.
    const auto flacs = files(".flac");
    // Each failure removes exactly one file, and the no-.m4a check shows every transfer used the
    // lossless format. Titles are matched as a multiset because two tracks may share a name.
    ASSERT_EQ(flacs.size(), 25U - failures);
    EXPECT_TRUE(files(".m4a").empty());
    std::multiset<std::string> expected;
    for (const auto& t : page2) expected.insert(t.at("name").get<std::string>());
    for (const auto& path : flacs) {
        TagLib::FileRef ref(path.c_str());
        ASSERT_FALSE(ref.isNull()) << path;
        const auto title = ref.tag()->title().to8Bit(true);
        EXPECT_TRUE(expected.count(title)) << title;
    }
}

// Every media connection reset: nothing arrives, the batch says so and the
// program's exit status tells a script.
TEST_F(CliE2E, ABatchWhoseTransfersAllBreakEndsNonZero) {
    // The fault is set only around this run and cleared straight after, so later tests on the
    // shared store see normal media.
    store_->set_media_fault(demo::MediaFault::Reset);
    const auto result = run("search " + common_word() + "\ndlall\n");
    store_->set_media_fault(demo::MediaFault::None);
    EXPECT_EQ(result.status, 2) << "the console's status for failed downloads\n" << result.output;
    // Every queued track failed, however many of the page were pre-orders left out.
    const std::string queued_text = "Vseh ";
    const auto at = result.output.find(queued_text);
    ASSERT_NE(at, std::string::npos) << result.output;
    // stoi reads the leading digits after "Vseh ", which is the number actually queued once
    // pre-orders are left out.
    const int queued = std::stoi(result.output.substr(at + queued_text.size()));
    EXPECT_GT(queued, 0);
    // The last line must report every queued track as failed, so with 20 queued it reads "20 od
    // 20".
    const std::string line = "Neuspešni prenosi: " + std::to_string(queued) + " od " + std::to_string(queued) + ".\n";
    EXPECT_TRUE(result.output.ends_with(line)) << result.output;
    EXPECT_TRUE(files(".flac").empty());
}

// The two search words must each give a first page starting at row [00], and the no-results text
// must not appear at all.
TEST_F(CliE2E, TheHelpTextsSearchExamplesFindTracks) {
    const auto result = run("search techno\nsearch house\nexit\n");
    ASSERT_EQ(result.status, 0) << result.output;
    const auto& out = result.output;
    for (const std::string word : {"techno", "house"}) {
        const std::string heading = "> Iščem pesmi za: '" + word + "'...\n\n--- Rezultati (Stran 1) ---\n[00] ";
        EXPECT_NE(out.find(heading), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("Ni najdenih rezultatov."), std::string::npos);
}

TEST_F(CliE2E, ReleaseAndLinksAreQueuedWithCoverArt) {
    const auto& release = small_release();
    const auto& first = store_->catalogue().track_ref(release.track_ids.front());
    // The extra track is the catalogue's first track, or its second when the first is the
    // release's opening track.
    const auto& other = store_->catalogue().track_ref(store_->catalogue().tracks().front().id == first.id
                                                          ? store_->catalogue().tracks()[1].id
                                                          : store_->catalogue().tracks().front().id);
    const std::string release_link = web() + "/release/" + release.slug + "/" + std::to_string(release.id);
    const std::string track_link = web() + "/track/" + other.slug + "/" + std::to_string(other.id);
    const std::string count = std::to_string(release.track_ids.size());

    const auto result = run("dl url " + track_link + " " + release_link + "\n");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("> Obdelujem 2 link(ov)... To lahko traja nekaj trenutkov.\n"
                                 "USPEŠNO! V vrsto dodano " + std::to_string(release.track_ids.size() + 1) +
                                 " pesmi iz podanih URL-jev.\n"),
              std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Trenutno ni aktivnih prenosov. Vse je končano!"), std::string::npos);

    const auto flacs = files(".flac");
    // One FLAC per release track plus the single linked track.
    ASSERT_EQ(flacs.size(), release.track_ids.size() + 1);
    std::size_t with_cover = 0;
    for (const auto& path : flacs) {
        TagLib::FLAC::File file(path.c_str());
        ASSERT_TRUE(file.isValid()) << path;
        if (file.tag()->album().to8Bit(true) == release.name) {
            EXPECT_FALSE(file.pictureList().isEmpty()) << path;
            ++with_cover;
        }
    }
    // Every file tagged with the release's album name must carry a picture, and the count of such
    // files must equal the release's track count.
    EXPECT_EQ(with_cover, release.track_ids.size());

    // dlfull fills the current results, so an index then means the release's track.
    const auto second = run("dlfull release " + std::to_string(release.id) + "\ndl 0\nexit\n");
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.output.find("> Pridobivam vse pesmi za release (" + std::to_string(release.id) +
                                 "). To lahko traja nekaj sekund...\nUSPEŠNO! " + count +
                                 " pesmi dodanih v čakalno vrsto! Preveri 'queue'.\n"
                                 "> Pesem dodana v vrsto za prenos: " + first.name + "\n> Izhod...\n"),
              std::string::npos) << second.output;
}

TEST_F(CliE2E, TopHundredWithAndWithoutGenreThenExitAbandonsTheQueue) {
    const auto result = run("dltop\ndltop house\ndltop nobena-zvrst\nqueue\nexit\n");
    EXPECT_EQ(result.status, 0);
    // Pre-orders are left out, with one line before the count.
    const auto queued_text = [](const JsonList& top) {
        const track::PreorderSplit split = track::split_preorders(top);
        std::string text;
        if (split.preorders > 0) {
            text = "Izpuščenih prednaročil: " + std::to_string(split.preorders) + " (prenos bo mogoč od " + split.first_day +
                   (split.last_day != split.first_day ? ", zadnje od " + split.last_day : std::string()) + ").\n";
        }
        return text + "USPEŠNO! " + std::to_string(split.kept.size()) + " pesmi z lestvice Top 100 dodanih v vrsto!\n";
    };
    const auto global = api().get_all_top_100();
    const auto house = api().get_all_top_100("house");
    ASSERT_GT(global.size(), 0U);
    ASSERT_GT(house.size(), 0U);
    EXPECT_NE(result.output.find("> Pridobivam Top 100 za: Global...\n" + queued_text(global)), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("> Pridobivam Top 100 za: house...\n" + queued_text(house)), std::string::npos)
        << result.output;
    // An unknown genre prints an error line, yet the run still exits with status 0.
    EXPECT_NE(result.output.find("> Pridobivam Top 100 za: nobena-zvrst...\n"
                                 "Napaka pri izvedbi ukaza: Neznan žanr: nobena-zvrst\n"),
              std::string::npos);
    // With work still queued the listing shows running transfers or names.
    const auto listing = result.output.substr(result.output.find("--- Status Prenosov ---"));
    // "exit" runs with transfers still queued, so the all-done text must not appear.
    EXPECT_EQ(listing.find("Trenutno ni aktivnih prenosov"), std::string::npos) << listing;
    EXPECT_NE(result.output.find("> Izhod...\n"), std::string::npos);
    // Nothing half-written looks like a finished file.
    for (const auto& path : files(".flac")) {
        TagLib::FLAC::File file(path.c_str());
        EXPECT_TRUE(file.isValid()) << path;
    }
}

TEST_F(CliE2E, PlaylistsAddToPlaylistAndPurchasedDownloads) {
    // The playlist is created through the API and then used by id from the console.
    const json created = api().create_playlist("Konzola E2E");
    const std::string playlist_id = std::to_string(created.at("id").get<long long>());
    const auto first = api().search_tracks(common_word(), 1, 25).at(0);

    // Index 0 adds the first search result. Index 99 lies beyond the page and must give the
    // invalid-index line right after the success line.
    const auto result = run("search " + common_word() + "\nplaylists\naddtoplaylist " + playlist_id + " 0\n"
                            "addtoplaylist " + playlist_id + " 99\nmydownloads\nexit\n");
    EXPECT_EQ(result.status, 0);
    const auto& out = result.output;
    EXPECT_NE(out.find("> Nalagam tvoje playliste...\n\n--- Tvoje Playliste ---\n"), std::string::npos) << out;
    EXPECT_NE(out.find("- Konzola E2E [ID: " + playlist_id + "]\n"), std::string::npos);
    EXPECT_NE(out.find("> Pesem '" + first.at("name").get<std::string>() + "' uspešno dodana v playlisto!\n"
                       "> Neveljaven indeks pesmi.\n"),
              std::string::npos);
    // The playlist's contents are read straight from the store to confirm the console's addition
    // really arrived.
    const auto tracks = json::parse(api()._request("GET", "/my/playlists/" + playlist_id + "/tracks/").body);
    EXPECT_NE(tracks.dump().find("\"id\":" + std::to_string(first.at("id").get<long long>())), std::string::npos);

    const auto purchased = VeltranoAPI::_normalize_track_items(api().get_my_downloads());
    ASSERT_FALSE(purchased.empty());
    EXPECT_NE(out.find("> Nalagam tvoje prenose...\n[00] "), std::string::npos);
    // The console lists as many purchased tracks as the normalised API answer holds.
    EXPECT_EQ(ids_in(out, "Nalagam tvoje prenose").size(), purchased.size());

    // While the store refuses downloads, "mydownloads" must print its no-access line instead of a
    // listing. The flag is cleared straight after for the shared store.
    store_->set_downloads_forbidden(true);
    const auto refused = run("mydownloads\nexit\n");
    store_->set_downloads_forbidden(false);
    EXPECT_NE(refused.output.find("> Nalagam tvoje prenose...\nNi prenosov ali ni dostopa do /my/downloads/.\n"),
              std::string::npos);
}

TEST_F(CliE2E, PreviewWithoutLibVlcSaysSoAndTheConsoleGoesOn) {
    const auto result = run("search " + common_word() + "\np 0\nstop\nvol 150\nexit\n");
    EXPECT_EQ(result.status, 0);
    // VLC is disabled through the environment. "p 0" reports that, "stop" prints only a prompt,
    // and "vol 150" is clamped to 100%.
    EXPECT_NE(result.output.find("> \r[SISTEM] VLC ni nameščen ali se ne more zagnati.\n"
                                 "> > Glasnost nastavljena na 100%.\n> Izhod...\n"),
              std::string::npos) << result.output;
}

TEST_F(CliE2E, PreviewWithLibVlcPlaysAndStops) {
    // The test is skipped unless libVLC can be loaded. The probe handle is closed at once because
    // only the child plays.
    void* vlc = dlopen("libvlc.so.5", RTLD_NOW | RTLD_LOCAL);
    if (vlc == nullptr) GTEST_SKIP() << "libVLC is not installed";
    dlclose(vlc);
    const auto name = api().search_tracks(common_word(), 1, 25).at(1).at("name").get<std::string>();
    auto environment = env(true);
    // libVLC's plugins are loaded and unloaded at run time; what they keep at exit is reported
    // from unloaded modules the leak checker cannot name. Our own code is leak-checked elsewhere.
    if (const char* asan = std::getenv("ASAN_OPTIONS")) environment["ASAN_OPTIONS"] = std::string(asan) + ":detect_leaks=0";
    const auto result = run("search " + common_word() + "\nvol 30\np 1\nstop\nexit\n", environment);
    EXPECT_EQ(result.status, 0);
    // Shutdown stops the player once more, which is why a second stop line follows the exit line.
    EXPECT_NE(result.output.find("> Glasnost nastavljena na 30%.\n"
                                 "> \r[SISTEM] Predvajam: " + name + "\n"
                                 "> \r[SISTEM] Predvajanje ustavljeno.\n"
                                 "> Izhod...\n\r[SISTEM] Predvajanje ustavljeno.\n"),
              std::string::npos) << result.output;
}

TEST_F(CliE2E, PromptedSignInAndWrongPassword) {
    // With both credential variables removed, the program reads the user name and password from
    // standard input. Neither prompt ends in a newline, because piped input is not echoed.
    auto environment = env();
    environment["VELTRANO_USERNAME"] = std::nullopt;
    environment["VELTRANO_PASSWORD"] = std::nullopt;
    const auto ok = run("demo\ndemo\nexit\n", environment);
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(ok.output.find("Potrebna je ročna prijava v Veltrano.\nUporabniško ime: Geslo: Pripravljeno! "),
              std::string::npos) << ok.output;

    // A wrong password ends the run with status 1 before "search x" is read, so the output is
    // exactly the banner, the two prompts and the failure line.
    const auto wrong = run("demo\nnapacno\nsearch x\n", environment);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.output, "=== Veltrano Simple CLI ===\nPotrebna je ročna prijava v Veltrano.\n"
                            "Uporabniško ime: Geslo: Prijava ni uspela: Prijava ni uspela.\n");
}

TEST_F(CliE2E, InterruptPrintsIzhodAndEndsWithZero) {
    CliChild child(env());
    child.send("search " + common_word() + "\n");
    // Each wait_for lets the program reach a prompt before the next step, so the interrupt lands
    // with transfers queued.
    ASSERT_TRUE(child.wait_for("----------------------------------------\n> ")) << child.output();
    child.send("dlall\n");
    ASSERT_TRUE(child.wait_for("pesmi dodanih v vrsto!\n> ")) << child.output();
    // SIGINT is sent while the input is still open, so only the signal handling can end the
    // program and make it exit with 0.
    child.interrupt();
    // The input stays open: only the interrupt can end the program here.
    ASSERT_TRUE(child.wait_for("\nIzhod...\n")) << child.output();
    // Everything after this point was read only by finish, and it may hold nothing but line
    // breaks.
    const std::size_t before = child.output().size();
    EXPECT_EQ(child.finish(), 0);
    // Nothing but line ends may follow (a pending line break can race the exit).
    const std::string rest = child.output().substr(before);
    EXPECT_EQ(rest.find_first_not_of("\r\n"), std::string::npos) << rest;
}

}  // namespace
}  // namespace veltrano::cli_e2e
