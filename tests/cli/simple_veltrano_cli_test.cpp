/*
 * Drives the whole console against a ScriptedStore served over a local HTTP server. Most tests go
 * through run_console with a script of typed lines and compare the full captured output and the
 * exit status. Others build SimpleVeltranoCLI directly and call handle_command one command at a
 * time. The store's public fields are set before a run to choose its answers, and the server's
 * request log and kept JSON bodies are checked afterwards. The banner helpers build the start-up
 * text once so that each test spells out only what its own commands print.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "console_fixture.h"
#include "support/file_helpers.h"

namespace veltrano::cli {
namespace {

using testing::ConsoleRun;
using testing::ScriptedStore;
using testing::TempFolder;
using testing::options_for;
using testing::run_console;
using nlohmann::json;

// gtest builds a new fixture for each TEST_F, so every test gets its own server and temporary
// home, and settings made on store never reach another test.
class ConsoleTest : public ::testing::Test {
protected:
    ScriptedStore store;
    TempFolder home;

    // The downloads go to "dl" under the temporary home, and the ready line prints this exact
    // path.
    std::string dl_folder() const { return (home.path() / "dl").string(); }
    std::string ready() const {
        return "Pripravljeno! Prenosi se shranjujejo v: " + dl_folder() + "\n"
               "Vpiši 'help' za seznam ukazov.\n\n";
    }
    // This is the start-up when the token check succeeds (account_status defaults to 200), so no
    // prompts are printed.
    std::string banner() const {
        return "=== Veltrano Simple CLI ===\n"
               "Žeton je še vedno veljaven. Ste prijavljeni.\n" + ready();
    }
    // Start-up through the prompts of a manual sign-in that succeeds.
    std::string manual_sign_in_banner() const {
        // The two prompts share one line with the ready text because the typed lines come from a
        // string and nothing echoes them; the password never shows up in the output.
        return "=== Veltrano Simple CLI ===\n"
               "Potrebna je ročna prijava v Veltrano.\n"
               "Uporabniško ime: Geslo: " + ready();
    }
};

TEST_F(ConsoleTest, FormatTrackLines) {
    std::istringstream in;
    std::ostringstream out;
    SimpleVeltranoCLI cli(in, out, options_for(store, home));
    const auto tracks = ScriptedStore::tracks();
    // The index is zero-padded to two digits and widens from 100 on. A missing artist list leaves
    // nothing before " - ", and a missing mix name shows as "Original". A missing bpm or key shows
    // as "-", and a whole-number bpm drops its decimals.
    EXPECT_EQ(cli.format_track(3, tracks[0]), "[03] Ana, Bor - Alpha (Extended Mix) [ID: 101 | 128 BPM | A Minor]");
    EXPECT_EQ(cli.format_track(12, tracks[1]), "[12] Čeh - Beta (Original) [ID: 102 | - BPM | -]");
    EXPECT_EQ(cli.format_track(100, tracks[2]), "[100]  - Gama (Original) [ID: 103 | 126.5 BPM | F# Major]");
    // A bpm of 124.0 prints as 124, and a key whose name is null prints as "-".
    EXPECT_EQ(cli.format_track(0, json{{"id", 5}, {"name", "X"}, {"bpm", 124.0}, {"key", {{"name", nullptr}}}}),
              "[00]  - X (Original) [ID: 5 | 124 BPM | -]");
    // A bpm that is an object rather than a number counts as missing.
    EXPECT_EQ(cli.format_track(1, json{{"id", 6}, {"name", "Y"}, {"bpm", {{"value", 1}}}}),
              "[01]  - Y (Original) [ID: 6 | - BPM | -]");

    auto colours = options_for(store, home);
    colours.color = true;
    // With colours on, only the index (cyan) and the bracketed metadata (gray) are painted; the
    // title stays plain.
    SimpleVeltranoCLI painted(in, out, std::move(colours));
    EXPECT_EQ(painted.format_track(3, tracks[0]),
              "\x1b[96m[03]\x1b[0m Ana, Bor - Alpha (Extended Mix) \x1b[90m[ID: 101 | 128 BPM | A Minor]\x1b[0m");
}

TEST_F(ConsoleTest, HelpTextIsExactWithColours) {
    std::istringstream in;
    std::ostringstream out;
    auto options = options_for(store, home);
    options.color = true;
    SimpleVeltranoCLI cli(in, out, std::move(options));
    const std::string C = "\x1b[96m", G = "\x1b[92m", R = "\x1b[0m";
    const std::string expected =
        "\n" + G + "--- UKAZI ---" + R + "\n" +
        "  " + C + "search <niz>" + R + "     Iskanje pesmi (npr. 'search techno')\n" +
        "  " + C + "play <idx> / p" + R + "   Predvajaj pesem (npr. 'p 0')\n" +
        "  " + C + "stop / vol <x>" + R + "   Ustavi glasbo / Nastavi glasnost (0-100)\n" +
        "\n" + G + "--- PRENOSI ---" + R + "\n" +
        "  " + C + "dl url <link>" + R + "     Prenos preko URL linka (lahko dodaš več linkov zapored!)\n" +
        "  " + C + "dlfull <tip> <id>" + R + " Prenese celoten album/playlisto/chart (npr. 'dlfull release 123')\n" +
        "  " + C + "dltop [žanr]" + R + "      Prenese celoten Top 100 (npr. 'dltop techno' ali samo 'dltop')\n" +
        "  " + C + "dl <idx> / dlall" + R + "  Prenesi posamezno ali trenutno vidne pesmi na zaslonu\n" +
        "  " + C + "queue / q" + R + "         Prikaži napredek vseh FFmpeg prenosov v ozadju\n" +
        "\n" + G + "--- PLAYLISTE ---" + R + "\n" +
        "  " + C + "playlists" + R + "        Prikaži tvoje playliste in njihove ID-je\n" +
        "  " + C + "mydownloads" + R + "      Prikaži nakupljene/prenesene skladbe\n" +
        "  " + C + "addtoplaylist" + R + "    Dodaj pesem v playlisto (npr. 'addtoplaylist <pl_id> <track_idx>')\n" +
        "  " + C + "exit" + R + "             Izhod iz programa\n" +
        "\n";
    EXPECT_EQ(cli.help_text(), expected);
    // Command matching ignores case and the surrounding blanks. A true result means the session
    // goes on, and the printed text must equal help_text().
    EXPECT_TRUE(cli.handle_command("  HELP  "));
    EXPECT_EQ(out.str(), expected);
}

// Each script line is one command. An empty line prints only a prompt, hence "> > ". Commands that
// need results refuse before any search, and commands missing arguments print their usage line.
// vol clamps 150 to 100 and -4 to 0, while a non-number goes through the generic error line. stop
// with nothing playing prints nothing. "help" after exit is never read, so nothing follows the
// exit message.
TEST_F(ConsoleTest, UsageErrorsAndGuardMessages) {
    const auto run = run_console(store, home,
                                 "\n"
                                 "next\n"
                                 "dlall\n"
                                 "search\n"
                                 "dl\n"
                                 "dl url\n"
                                 "dlfull release\n"
                                 "addtoplaylist 7\n"
                                 "p x\n"
                                 "vol abc\n"
                                 "vol 150\n"
                                 "vol -4\n"
                                 "frobnicate\n"
                                 "stop\n"
                                 "exit\n"
                                 "help\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, banner() +
                              "> > Najprej izvedi iskanje.\n"
                              "> Vseh 0 pesmi dodanih v vrsto!\n"
                              "> Uporaba: search <iskalni niz>\n"
                              "> Uporaba: dl <idx> ALI dl url <link1> <link2> ...\n"
                              "> Prilepi vsaj en Veltrano link!\n"
                              "> Uporaba: dlfull <tip> <id> (Tipi: release, chart, playlist, label, artist)\n"
                              "> Uporaba: addtoplaylist <playlist_id> <track_idx>\n"
                              "> Napaka pri izvedbi ukaza: neveljavno celo število: 'x'\n"
                              "> Napaka pri izvedbi ukaza: neveljavno celo število: 'abc'\n"
                              "> Glasnost nastavljena na 100%.\n"
                              "> Glasnost nastavljena na 0%.\n"
                              "> Neznan ukaz. Vpiši 'help' za pomoč.\n"
                              "> > Izhod...\n");
}

TEST_F(ConsoleTest, SearchPagingIndexesAndPreview) {
    const auto run = run_console(store, home,
                                 "search  deep house \n"
                                 "dl 5\n"
                                 "dl x\n"
                                 "dl -1\n"
                                 "p 3\n"
                                 "p 0\n"
                                 "play 2\n"
                                 "addtoplaylist 7 9\n"
                                 "addtoplaylist 7 1\n"
                                 "addtoplaylist 8 1\n"
                                 "n\n"
                                 "quit\n");
    EXPECT_EQ(run.status, 0);
    // Results show three tracks, so dl 5, p 3 and addtoplaylist 7 9 are out of range. dl rejects a
    // non-number and a negative index with a shorter message. p 0 tries the VLC player, which
    // cannot start here. Index 2 gets the no-preview message. Adding to playlist 8 brings back the
    // store's 404 body verbatim. n asks for page 2, which is empty, and quit ends the session like
    // exit.
    EXPECT_EQ(run.output,
              banner() +
                  "> Iščem pesmi za: 'deep house'...\n"
                  "\n"
                  "--- Rezultati (Stran 1) ---\n"
                  "[00] Ana, Bor - Alpha (Extended Mix) [ID: 101 | 128 BPM | A Minor]\n"
                  "[01] Čeh - Beta (Original) [ID: 102 | - BPM | -]\n"
                  "[02]  - Gama (Original) [ID: 103 | 126.5 BPM | F# Major]\n"
                  "----------------------------------------\n"
                  "> Neveljaven indeks pesmi.\n"
                  "> Neveljaven indeks.\n"
                  "> Neveljaven indeks.\n"
                  "> Neveljaven indeks pesmi.\n"
                  "> \r[SISTEM] VLC ni nameščen ali se ne more zagnati.\n"
                  "> Predogled ni na voljo.\n"
                  "> Neveljaven indeks pesmi.\n"
                  "> Pesem 'Beta' uspešno dodana v playlisto!\n"
                  "> Napaka pri izvedbi ukaza: API napaka 404 na /my/playlists/8/tracks/: {\"detail\": \"Not found.\"}\n"
                  "> Nalagam stran 2...\n"
                  "Ni najdenih rezultatov.\n"
                  "> Izhod...\n");
    // The query is sent as typed between the command and the line end, page by page.
    const auto searches = store.server().requests_to("/v4/catalog/search/");
    // Only two searches are made: the first query and the page asked for by n.
    ASSERT_EQ(searches.size(), 2U);
    // The outer blanks around the query are trimmed before sending.
    EXPECT_EQ(searches[0].param("q"), "deep house");
    EXPECT_EQ(searches[1].param("page"), "2");
    EXPECT_EQ(searches[1].param("per_page"), "25");
    // Row 01 carries track 102, and only the request to playlist 7 is logged at this path; the
    // refused request to 8 went to another path.
    EXPECT_EQ(store.bodies("/v4/my/playlists/7/tracks/"), std::vector<json>{json({{"track_id", 102}})});
}

// Right after `dl`, before a worker took the track, `queue` said everything
// was finished. Here no worker runs, so the track stays queued.
TEST_F(ConsoleTest, QueueListsATrackNoWorkerHasTakenYetAsWaiting) {
    std::istringstream in;
    std::ostringstream out;
    SimpleVeltranoCLI cli(in, out, options_for(store, home));
    cli.handle_command("search x");
    cli.handle_command("dl 0");
    // Clearing the stream leaves only the queue listing to be checked.
    out.str("");
    cli.handle_command("queue");
    const std::string listing = out.str();
    EXPECT_EQ(listing.find("Vse je končano"), std::string::npos) << listing;
    // Without a worker the queued track must be listed as waiting, not reported as finished.
    EXPECT_NE(listing.find(" čaka na prenos\n"), std::string::npos) << listing;
}

// A page that failed to load (a busy store, a time-out) counted as seen: the
// next `next` skipped it.
TEST_F(ConsoleTest, APageThatFailedToLoadIsAskedForAgainByTheNextNext) {
    std::istringstream in;
    std::ostringstream out;
    SimpleVeltranoCLI cli(in, out, options_for(store, home));
    cli.handle_command("search x");
    // The next search answers 503 once; the counter then lets later searches succeed.
    store.search_failures = 1;
    cli.handle_command("next");
    // The failed load leaves the page at 1, so the following next asks for page 2 again.
    EXPECT_EQ(cli.current_page, 1);
    cli.handle_command("next");
    EXPECT_EQ(cli.current_page, 2);
    const auto searches = store.server().requests_to("/v4/catalog/search/");
    // The three searches are the first page, the failed page 2 and its retry.
    ASSERT_EQ(searches.size(), 3u);
    EXPECT_EQ(searches[1].param("page"), "2");
    EXPECT_EQ(searches[2].param("page"), "2");
    EXPECT_NE(out.str().find("Nalagam stran 2...\nNapaka pri izvedbi ukaza: API napaka 503 na /catalog/search/"),
              std::string::npos)
        << out.str();
}

TEST_F(ConsoleTest, RecordsTheConsoleCannotActOnAreRefusedNotFaked) {
    // The "text-id" search returns a record the console cannot act on. Preview and dl refuse it,
    // dlall queues none and the queue stays empty. The escape sequence in its title is shown with
    // ESC turned into a blank.
    const auto run = run_console(store, home, "search text-id\np 0\ndl 0\ndlall\nqueue\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.substr(banner().size()),
              "> Iščem pesmi za: 'text-id'...\n"
              "\n"
              "--- Rezultati (Stran 1) ---\n"
              "[00]  - Delta [2J (Original) [ID: 104 | - BPM | -]\n"
              "----------------------------------------\n"
              "> Predogled ni na voljo.\n"
              "> Napaka pri izvedbi ukaza: pesem nima številskega ID-ja, zato je ni mogoče prenesti\n"
              "> Vseh 0 pesmi dodanih v vrsto!\n"
              "> \n"
              "--- Status Prenosov ---\n"
              "Trenutno ni aktivnih prenosov. Vse je končano!\n"
              "-----------------------\n"
              "> \n");
}

TEST_F(ConsoleTest, PreordersAreLeftOutWithTheDayTheyCanBeDownloaded) {
    const auto run = run_console(store, home, "search preorder\ndl 0\ndlall\nqueue\n");
    EXPECT_EQ(run.status, 0);
    // The ruler is 40 dashes plus a newline, 41 characters, so the tail starts right after the
    // results.
    const std::string tail = run.output.substr(run.output.find("----------------------------------------\n") + 41);
    // dl 0 skips one preorder and names its date. dlall skips two and names both the earliest and
    // the latest date.
    EXPECT_EQ(tail,
              "> Izpuščenih prednaročil: 1 (prenos bo mogoč od 2027-02-01).\n"
              "> Izpuščenih prednaročil: 2 (prenos bo mogoč od 2027-01-10, zadnje od 2027-02-01).\n"
              "> \n"
              "--- Status Prenosov ---\n"
              "Trenutno ni aktivnih prenosov. Vse je končano!\n"
              "-----------------------\n"
              "> \n");
    // Skipped preorders never ask the store for a download address.
    EXPECT_TRUE(store.server().requests_to("/v4/catalog/tracks/201/download/").empty());
    EXPECT_TRUE(store.server().requests_to("/v4/catalog/tracks/202/download/").empty());
}

TEST_F(ConsoleTest, PlaylistsAndPurchasedDownloads) {
    // A numeric id and a string id are both printed as they come.
    store.playlists = json::array({{{"id", 7}, {"name", "Jutro"}}, {{"id", "8a"}, {"name", "Večer"}}});
    auto run = run_console(store, home, "playlists\nmydownloads\n");
    EXPECT_EQ(run.output, banner() +
                              "> Nalagam tvoje playliste...\n"
                              "\n"
                              "--- Tvoje Playliste ---\n"
                              "- Jutro [ID: 7]\n"
                              "- Večer [ID: 8a]\n"
                              "> Nalagam tvoje prenose...\n"
                              "[00] Čeh - Beta (Original) [ID: 102 | - BPM | -]\n"
                              "> \n");

    // The same store and home are reused; with no playlists and the downloads list refused, each
    // listing prints its empty message instead of failing.
    store.playlists = json::array();
    store.downloads_forbidden = true;
    run = run_console(store, home, "playlists\nmydownloads\n");
    EXPECT_EQ(run.output, banner() +
                              "> Nalagam tvoje playliste...\n"
                              "\n"
                              "--- Tvoje Playliste ---\n"
                              "Nimaš ustvarjenih playlist.\n"
                              "> Nalagam tvoje prenose...\n"
                              "Ni prenosov ali ni dostopa do /my/downloads/.\n"
                              "> \n");
}

TEST_F(ConsoleTest, EmptyEntitiesAndLinksSayNothingWasFound) {
    // Neither the empty chart nor the links yield tracks. "URL" in upper case is still taken as
    // the url form, and both arguments are counted as links even though neither matches.
    const auto run = run_console(store, home,
                                 "dlfull chart 55\n"
                                 "dl URL https://elsewhere.example/track/x/1 /foo/bar\n");
    EXPECT_EQ(run.output, banner() +
                              "> Pridobivam vse pesmi za chart (55). To lahko traja nekaj sekund...\n"
                              "Entiteta je prazna ali ne obstaja.\n"
                              "> Obdelujem 2 link(ov)... To lahko traja nekaj trenutkov.\n"
                              "Iz podanih URL-jev ni bilo mogoče najti nobenih pesmi.\n"
                              "> \n");
}

TEST_F(ConsoleTest, EndOfInputWaitsForQueuedDownloadsAndListsFailures) {
    // The scripted store refuses every download address.
    const auto run = run_console(store, home, "search x\ndl 1\n");
    // download_status defaults to 403, so the single queued download fails and the session's
    // status reports it.
    EXPECT_EQ(run.status, CLI_EXIT_DOWNLOADS_FAILED);
    // The tail starts at the queue confirmation for the chosen track.
    const std::string tail = run.output.substr(run.output.find("> Pesem dodana"));
    const std::string status =
        "Napaka pri URL: API napaka 403 na /catalog/tracks/102/download/: {\"detail\": \"Ni dovoljeno\"}";
    // At end of input the console waits for the workers, prints each outcome with its count, then
    // the final listing. That listing pads the 10-character name with 27 blanks plus the
    // separator, as queue_line does, and it closes with the failure count.
    EXPECT_EQ(tail, "> Pesem dodana v vrsto za prenos: Beta\n"
                    "> \n"
                    "\r[SISTEM] Vnos je končan. Čakam, da se prenosi zaključijo...\n"
                    "\r[SISTEM] (1/1) Čeh - Beta: " + status + "\n"
                    "\n"
                    "--- Status Prenosov ---\n"
                    "Čeh - Beta" + std::string(27, ' ') + " " + status + "\n"
                    "-----------------------\n"
                    "Neuspešni prenosi: 1 od 1.\n");
}

// A session the store keeps refusing (no refresh token to renew it): every
// download fails, and so does the batch.
TEST_F(ConsoleTest, ABatchWhoseDownloadsAllFailEndsNonZero) {
    // Every download-address request answers 401, so each track that dlall queues fails.
    store.download_status = 401;
    const auto run = run_console(store, home, "search x\ndlall\n");
    EXPECT_EQ(run.status, CLI_EXIT_DOWNLOADS_FAILED);
    // dlall queues every track of the search, so the failure count equals the number of scripted
    // tracks.
    const std::size_t queued = ScriptedStore::tracks().size();
    EXPECT_NE(run.output.find("Napaka pri URL: API napaka 401 na /catalog/tracks/"), std::string::npos) << run.output;
    EXPECT_TRUE(run.output.ends_with("Neuspešni prenosi: " + std::to_string(queued) + " od " +
                                     std::to_string(queued) + ".\n"))
        << run.output;

    // Downloads that all succeed, or none at all, end with 0 and no such line.
    const auto idle = run_console(store, home, "search x\n");
    EXPECT_EQ(idle.status, 0);
    EXPECT_EQ(idle.output.find("Neuspešni prenosi"), std::string::npos);
}

TEST_F(ConsoleTest, ColoursWrapEachRoleAndResetAfterIt) {
    auto options = options_for(store, home);
    options.color = true;
    // Only the presence of each painted piece is checked, not the whole output.
    const auto run = run_console(store, home, "next\nsearch x\nplaylists\nqueue\n", std::move(options));
    const std::string out = run.output;
    EXPECT_NE(out.find("\x1b[96m=== Veltrano Simple CLI ===\x1b[0m\n"), std::string::npos);
    EXPECT_NE(out.find("\x1b[92mŽeton je še vedno veljaven. Ste prijavljeni.\x1b[0m\n"), std::string::npos);
    EXPECT_NE(out.find("Vpiši \x1b[96m'help'\x1b[0m za seznam ukazov.\n"), std::string::npos);
    EXPECT_NE(out.find("\x1b[91mNajprej izvedi iskanje.\x1b[0m\n"), std::string::npos);
    EXPECT_NE(out.find("\x1b[93mIščem pesmi za: 'x'...\x1b[0m\n"), std::string::npos);
    EXPECT_NE(out.find("\x1b[92m--- Rezultati (Stran 1) ---\x1b[0m\n"), std::string::npos);
    EXPECT_NE(out.find("\x1b[92m" + std::string(40, '-') + "\x1b[0m\n"), std::string::npos);
    EXPECT_NE(out.find("\x1b[95m--- Tvoje Playliste ---\x1b[0m\n"), std::string::npos);
    // Only the rules around the status listing are yellow; the line between them stays plain.
    EXPECT_NE(out.find("\x1b[93m--- Status Prenosov ---\x1b[0m\nTrenutno ni aktivnih prenosov. Vse je končano!\n"
                       "\x1b[93m-----------------------\x1b[0m\n"),
              std::string::npos);
}

// ------------------------------------------------------------------ sign-in

TEST_F(ConsoleTest, ManualSignInPromptsAndNeverEchoesThePassword) {
    // A refused token check leads to the manual sign-in, whose two typed lines are the user name
    // and the password.
    store.account_status = 401;
    const auto run = run_console(store, home, "demo\nskrivnost-123\nexit\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, manual_sign_in_banner() + "> Izhod...\n");
    // The login body must carry both credentials exactly as typed.
    EXPECT_EQ(store.bodies("/v4/auth/login/"),
              std::vector<json>{json({{"username", "demo"}, {"password", "skrivnost-123"}})});
    // Credentials stay in memory: nothing of them in the config file.
    std::ifstream config(home.path() / "config.json");
    std::ostringstream saved_text;
    saved_text << config.rdbuf();
    const std::string saved = saved_text.str();
    // Reading config.json back, the password must appear nowhere in it.
    EXPECT_EQ(saved.find("skrivnost"), std::string::npos);
}

TEST_F(ConsoleTest, FailedSignInEndsWithStatusOne) {
    // Both the token check and the login fail, so the session ends with status 1 after one line,
    // and "help" is never processed.
    store.account_status = 403;
    store.login_status = 401;
    const auto run = run_console(store, home, "demo\nnapacno\nhelp\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "=== Veltrano Simple CLI ===\n"
                          "Potrebna je ročna prijava v Veltrano.\n"
                          "Uporabniško ime: Geslo: Prijava ni uspela: Prijava ni uspela.\n");
}

// A hand-written config.json without client_id: the sign-in goes out without
// one, as it must, and the refusal says what is missing.
TEST_F(ConsoleTest, AFailedSignInWithoutAClientIdNamesTheMissingSetting) {
    store.account_status = 403;
    store.login_status = 401;
    const auto config = home.path() / "config.json";
    // The hint must appear for a missing or blank client_id and must not appear when a value is
    // given. Each pass overwrites the file, and SCOPED_TRACE labels failures with the content.
    for (const char* content : {"{}", "{\"client_id\": \" \"}", "{\"client_id\": \"given\"}"}) {
        SCOPED_TRACE(content);
        std::ofstream(config) << content;
        auto options = options_for(store, home);
        options.config_path = config.string();
        const auto run = run_console(store, home, "demo\nnapacno\n", std::move(options));
        EXPECT_EQ(run.status, 1);
        const std::string hint =
            "V " + config.string() + " manjka nastavitev client_id; brez nje trgovina prijave ne sprejme.\n";
        const bool named = run.output.find(hint) != std::string::npos;
        EXPECT_EQ(named, std::string(content).find("given") == std::string::npos) << run.output;
    }
}

TEST_F(ConsoleTest, EnvironmentCredentialsReplaceThePrompts) {
    store.account_status = 401;
    auto options = options_for(store, home);
    // With credentials in the options no prompt is printed, the password never reaches the output,
    // and it is still sent in the login body.
    options.username = "demo";
    options.password = "iz-okolja";
    const auto run = run_console(store, home, "exit\n", std::move(options));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.find("Uporabniško ime"), std::string::npos);
    EXPECT_EQ(run.output.find("iz-okolja"), std::string::npos);
    EXPECT_NE(run.output.find("Prijava s podatki iz okolja (uporabnik: demo)...\nPripravljeno!"), std::string::npos);
    EXPECT_EQ(store.bodies("/v4/auth/login/").at(0)["password"], "iz-okolja");
}

TEST_F(ConsoleTest, InputEndingBeforeSignInFailsCleanly) {
    store.account_status = 401;
    // Input ends after the user name, so no login request goes out and the status is 1.
    const auto run = run_console(store, home, "demo\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "=== Veltrano Simple CLI ===\n"
                          "Potrebna je ročna prijava v Veltrano.\n"
                          "Uporabniško ime: Geslo: \n"
                          "Prijava ni uspela: vnos se je končal pred prijavo.\n");
    EXPECT_TRUE(store.server().requests_to("/v4/auth/login/").empty());
}

TEST_F(ConsoleTest, AServerErrorAtTheAccountCheckLeadsToTheSignIn) {
    // A 500 from the token check is treated like a refusal: the manual sign-in follows and
    // succeeds.
    store.account_status = 500;
    const auto run = run_console(store, home, "demo\ngeslo\nexit\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, manual_sign_in_banner() + "> Izhod...\n");
    EXPECT_EQ(store.bodies("/v4/auth/login/").size(), 1u);
}

TEST_F(ConsoleTest, UnreachableStoreEndsOnlyWhenTheSignInFails) {
    // The options are taken before the server stops, so they still carry its address, and every
    // request then fails below HTTP.
    auto options = options_for(store, home);
    store.server().stop();
    const auto run = run_console(store, home, "demo\ngeslo\nexit\n", std::move(options));
    EXPECT_EQ(run.status, 1);
    const std::string prefix = "=== Veltrano Simple CLI ===\n"
                               "Potrebna je ročna prijava v Veltrano.\n"
                               "Uporabniško ime: Geslo: Prijava ni uspela: ";
    ASSERT_EQ(run.output.substr(0, prefix.size()), prefix);
    const std::string lead = "povezava s trgovino ni uspela — ";
    EXPECT_EQ(run.output.substr(prefix.size(), lead.size()), lead);
    // Only the lead is fixed; the rest is the transport's own text, so it is checked only as
    // non-empty and ending in a newline.
    EXPECT_GT(run.output.size(), prefix.size() + lead.size() + 1) << "the transport error's text follows";
    EXPECT_EQ(run.output.back(), '\n');
}

// The console went on with the default folder and names without a word when
// config.json could not be read; it never writes the file, so it stays.
TEST_F(ConsoleTest, UnreadableSettingsAreNamedAtTheStartAndLeftUntouched) {
    const auto config = home.path() / "config.json";
    // The four cases are: not JSON, JSON that is not an object, nesting 500 levels deep, and a
    // directory in the file's place. An empty content marks the directory case.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"not json {", "ni veljaven JSON"},
        {"[1, 2]", "ne vsebuje JSON objekta z nastavitvami"},
        {"{\"a\": " + std::string(500, '[') + std::string(500, ']') + "}", "je pregloboko gnezdena"},
        {"", "na njenem mestu je mapa"},
    };
    for (const auto& [content, reason] : cases) {
        SCOPED_TRACE(reason);
        // The previous pass may have left a directory, so the path is removed before each case.
        std::filesystem::remove_all(config);
        if (content.empty()) std::filesystem::create_directory(config);
        else std::ofstream(config) << content;
        auto options = options_for(store, home);
        options.config_path = config.string();
        const auto run = run_console(store, home, "exit\n", std::move(options));
        // An unreadable config does not stop the session; it names the reason once at the start
        // and carries on with defaults.
        EXPECT_EQ(run.status, 0);
        const std::string expected = "=== Veltrano Simple CLI ===\nNastavitev iz " + config.string() +
                                     " ni mogoče prebrati (" + reason +
                                     "); uporabljam privzete nastavitve, datoteka ostaja nespremenjena.\n";
        EXPECT_EQ(run.output.substr(0, expected.size()), expected);
        if (content.empty()) {
            EXPECT_TRUE(std::filesystem::is_directory(config));
        } else {
            // The file must stay byte for byte as written, or remain a directory.
            EXPECT_EQ(veltrano::testing::read_all(config), content);
        }
    }
    std::filesystem::remove_all(config);
    // A readable config holding an object gives no warning line.
    std::ofstream(config) << "{}";
    auto options = options_for(store, home);
    EXPECT_EQ(run_console(store, home, "exit\n", std::move(options)).output.find("Nastavitev iz"), std::string::npos);
}

}  // namespace
}  // namespace veltrano::cli
