/*
 * Runs the interactive console over the store client (api), the preview player and the download
 * engine. run prints a banner, warns about an unreadable config, starts the download workers and
 * signs in. It then hands each input line to handle_command, which dispatches to the cmd_*
 * methods, until end of input or exit. Search commands keep last_query and current_page; index
 * commands read the results the api kept from the last request. Every download command goes
 * through _queue_tracks, whose queued_ids_ and queued_order_ are then read by cmd_queue,
 * _downloads_pending, _finish_queued_downloads and _report_failed_downloads. All output passes
 * _line or print_sys, which go quiet once abandon_downloads sets silenced_.
 */
#include "cli/simple_veltrano_cli.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "api/track_record.h"
#include "config/constants.h"

namespace veltrano::cli {

namespace {

// The bpm as the store wrote it; "-" when absent.
std::string bpm_text(const nlohmann::json& track) {
    // A missing bpm member gives "-".
    const auto* bpm = track::member(track, "bpm");
    if (!bpm) return "-";
    // A string bpm is printed as stored, and an empty one counts as absent.
    if (bpm->is_string()) return bpm->get<std::string>().empty() ? "-" : bpm->get<std::string>();
    // A list or an object is no tempo; its JSON text was printed before.
    if (!bpm->is_number()) return "-";
    // Only a float needs work here; an integer such as 128 goes straight to dump() and reads
    // "128".
    if (bpm->is_number_float()) {
        // 124.0 reads as 124; fractions keep their digits.
        const double value = bpm->get<double>();
        // The 1e15 bound keeps the cast to long long in range; 124.0 passes and becomes "124",
        // while 124.5 fails the floor test and falls through to dump().
        if (std::fabs(value) < 1e15 && value == std::floor(value)) {
            return std::to_string(static_cast<long long>(value));
        }
    }
    // dump() gives the JSON text of the number, so fractions keep their digits.
    return bpm->dump();
}

std::string or_dash(const std::string& text) { return text.empty() ? "-" : text; }

// Pads the index to at least two digits: 3 gives "03", 123 stays "123" and -1 gives "-1". 32 bytes
// hold any long long.
std::string two_digits(long long idx) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld", idx);
    return buffer;
}

// Error texts may carry a store's answer; printed like any other store text.
std::string exception_text(const std::exception& error) { return error_text(error); }

// A string id is returned as it is; any other JSON value is dumped, so 42 gives "42". A missing id
// gives "".
std::string id_text(const nlohmann::json& record) {
    const auto* id = track::member(record, "id");
    if (!id) return "";
    return id->is_string() ? id->get<std::string>() : id->dump();
}

}  // namespace

// config, api and player are built from the `options` parameter, while palette_ and input_ read
// options_ after it has taken the options over. The player's message callback captures this and
// prints through print_sys, so it obeys silenced_ like the rest.
SimpleVeltranoCLI::SimpleVeltranoCLI(std::istream& in, std::ostream& out, CliOptions options)
    : config(options.config_path),
      api(config, options.addresses),
      player([this](const std::string& msg) { print_sys(msg); }, options.vlc_loader),
      downloader(api, config),
      out_(out),
      options_(std::move(options)),
      palette_(options_.color),
      input_(in, out, options_.input_is_terminal) {}

SimpleVeltranoCLI::~SimpleVeltranoCLI() = default;

// All colouring goes through palette_, so a disabled palette leaves every line plain.
std::string SimpleVeltranoCLI::_paint(const char* sequence, const std::string& text) const {
    return palette_.paint(sequence, text);
}

// Normal output funnels through here and is dropped once silenced_ is set, so nothing interleaves
// with the interrupt path's exit text.
void SimpleVeltranoCLI::_line(const std::string& text) {
    if (silenced_) return;
    out_ << text << '\n' << std::flush;
}

// The leading carriage return starts the message at column one even when the "> " prompt is
// already on the line. The message itself is made printable.
void SimpleVeltranoCLI::print_sys(const std::string& msg) {
    if (silenced_) return;
    out_ << '\r' << _paint(YELLOW, "[SISTEM] " + printable(msg)) << '\n' << std::flush;
}

// ---------------------------------------------------------------- start-up

int SimpleVeltranoCLI::run() {
    _line(_paint(CYAN, "=== Veltrano Simple CLI ==="));
    // The damage check runs before anything is downloaded, so the user learns that defaults are in
    // use before the first file is written.
    if (const ConfigDamage damage = config.damage(); damage != ConfigDamage::None) {
        // The downloads would go to the default folder under the default
        // names without a word; this console never writes the file.
        _line(_paint(YELLOW, "Nastavitev iz " + printable(config.config_path()) + " ni mogoče prebrati (" +
                                 config_damage_text(damage) +
                                 "); uporabljam privzete nastavitve, datoteka ostaja nespremenjena."));
    }
    // The workers are started before sign-in. A failed sign-in then ends run with exit code 1.
    downloader.start(CLI_WORKER_COUNT);
    if (!_sign_in()) return 1;

    // Shows the configured folder, or DEFAULT_DL_FOLDER when config has no download_folder.
    _line("Pripravljeno! Prenosi se shranjujejo v: " +
          config.get_string("download_folder", DEFAULT_DL_FOLDER()));
    _line("Vpiši " + _paint(CYAN, "'help'") + " za seznam ukazov.");
    _line();

    while (true) {
        // read_line gives nothing only at end of input; an empty line still arrives and
        // handle_command ignores it.
        const auto line = input_.read_line("> ");
        if (!line) {
            // End of input: a batch run ends once its downloads are through.
            _line();
            // End of input waits for this console's downloads, then the exit code tells whether
            // any of them failed.
            _finish_queued_downloads();
            return _report_failed_downloads();
        }
        // handle_command returns false only for exit or quit. That path reports failures right
        // away, without waiting for pending downloads.
        if (!handle_command(*line)) return _report_failed_downloads();
    }
}

// Counts only ids this console queued that the engine lists among its failures. With 5 queued and
// 2 failing it prints "Neuspešni prenosi: 2 od 5." and returns CLI_EXIT_DOWNLOADS_FAILED; with
// none failing it returns 0.
int SimpleVeltranoCLI::_report_failed_downloads() {
    const auto failures = downloader.failures();
    std::size_t failed = 0;
    for (long long id : queued_ids_) failed += failures.count(id);
    if (failed == 0) return 0;
    _line(_paint(RED, "Neuspešni prenosi: " + std::to_string(failed) + " od " + std::to_string(queued_ids_.size()) +
                          "."));
    return CLI_EXIT_DOWNLOADS_FAILED;
}

bool SimpleVeltranoCLI::_sign_in() {
    try {
        // A true answer means the stored token is accepted. A false answer or any exception falls
        // through to a full sign-in.
        if (api.ensure_token()) {
            _line(_paint(GREEN, "Žeton je še vedno veljaven. Ste prijavljeni."));
            return true;
        }
    } catch (const std::exception&) {
        // A server error or no connection says nothing about the token; the
        // sign-in below decides, and only its failure ends the console.
    }

    std::string user;
    std::string password;
    // Environment credentials are used only when both the name and the password are set; with
    // either one missing the console prompts for both.
    if (options_.username && options_.password) {
        user = *options_.username;
        password = *options_.password;
        _line(_paint(YELLOW, "Prijava s podatki iz okolja (uporabnik: " + user + ")..."));
    } else {
        _line(_paint(YELLOW, "Potrebna je ročna prijava v Veltrano."));
        const auto typed_user = input_.read_line("Uporabniško ime: ");
        // The password prompt appears only after a user name was read. End of input at either
        // prompt fails the sign-in.
        const auto typed_password = typed_user ? input_.read_hidden("Geslo: ") : std::nullopt;
        if (!typed_user || !typed_password) {
            _line();
            _line(_paint(RED, "Prijava ni uspela: vnos se je končal pred prijavo."));
            return false;
        }
        // Only the user name is trimmed; the password is passed on exactly as typed, blanks
        // included.
        user = trim(*typed_user);
        password = *typed_password;
    }
    try {
        api.auth(user, password);
    } catch (const std::exception& error) {
        _line(_paint(RED, "Prijava ni uspela: " + exception_text(error)));
        // A missing client_id is named after the failure because the store refuses sign-in without
        // it.
        if (!api.has_client_id())
            _line(_paint(YELLOW, "V " + config.config_path() +
                                     " manjka nastavitev client_id; brez nje trgovina prijave ne sprejme."));
        return false;
    }
    return true;
}

// Downloads are pending while the engine has queued or running work. They are also pending while
// any id this console queued has no status yet or an int (percent) status; a text status counts as
// finished. Example: ids {7, 9} with statuses {7: "Done", 9: 40} is still pending.
bool SimpleVeltranoCLI::_downloads_pending() const {
    if (downloader.queued() > 0 || downloader.running() > 0) return true;
    const auto statuses = downloader.active_downloads();
    for (long long id : queued_ids_) {
        const auto found = statuses.find(id);
        if (found == statuses.end() || std::holds_alternative<int>(found->second)) return true;
    }
    return false;
}

// Polls every drain_poll. Each id, in queueing order, is announced once when its status turns to
// text, numbered by reports so far over ids queued. With 3 queued, the first finished one prints
// "(1/3) <name>: Done". The final queue listing follows the last poll.
void SimpleVeltranoCLI::_finish_queued_downloads() {
    if (!_downloads_pending()) return;
    print_sys("Vnos je končan. Čakam, da se prenosi zaključijo...");
    std::set<long long> reported;
    const std::size_t total = queued_ids_.size();
    while (true) {
        const auto statuses = downloader.active_downloads();
        for (long long id : queued_order_) {
            const auto found = statuses.find(id);
            // The reported set keeps each id to one announcement across all polls.
            if (found == statuses.end() || reported.count(id)) continue;
            if (const auto* text = std::get_if<std::string>(&found->second)) {
                reported.insert(id);
                print_sys("(" + std::to_string(reported.size()) + "/" + std::to_string(total) + ") " +
                          get_track_name(id) + ": " + *text);
            }
        }
        if (!_downloads_pending()) break;
        std::this_thread::sleep_for(options_.drain_poll);
    }
    cmd_queue();
}

void SimpleVeltranoCLI::abandon_downloads(std::chrono::milliseconds bound) {
    // silenced_ is set before stopping so that no message from a stopping worker or the player
    // reaches the screen. stop waits at most `bound` for the engine.
    silenced_ = true;
    downloader.stop(bound);
}

// ---------------------------------------------------------------- commands

bool SimpleVeltranoCLI::handle_command(const std::string& raw_line) {
    // The first blank or tab splits the command from its arguments. The command is lower-cased, so
    // "SEARCH x" works, while the arguments keep their case and are trimmed. Example: "  S  deep
    // house " gives command "s" and args "deep house".
    const std::string line = trim(raw_line);
    if (line.empty()) return true;
    const auto blank = line.find_first_of(" \t");
    const std::string command = to_lower_ascii(line.substr(0, blank));
    const std::string args = blank == std::string::npos ? "" : trim(line.substr(blank + 1));

    // Any exception from a command, such as parse_int's invalid_argument or a failed request, is
    // printed, and the loop keeps going.
    try {
        if (command == "search" || command == "s") {
            cmd_search(args);
        } else if (command == "next" || command == "n") {
            cmd_next();
        } else if (command == "playlists") {
            cmd_playlists();
        } else if (command == "mydownloads") {
            cmd_mydownloads();
        } else if (command == "addtoplaylist") {
            cmd_addtoplaylist(args);
        } else if (command == "play" || command == "p") {
            cmd_play(args);
        } else if (command == "stop") {
            player.stop();
        } else if (command == "vol") {
            cmd_vol(args);
        } else if (command == "dlfull") {
            cmd_dlfull(args);
        } else if (command == "dltop") {
            cmd_dltop(args);
        } else if (command == "dl") {
            cmd_dl(args);
        } else if (command == "dlall") {
            cmd_dlall();
        } else if (command == "queue" || command == "q") {
            cmd_queue();
        } else if (command == "help") {
            // The help text goes to out_ directly, not through _line, so it checks silenced_
            // itself.
            if (!silenced_) out_ << help_text() << std::flush;
        } else if (command == "exit" || command == "quit") {
            // Stopping the player before returning false ends the preview along with the console.
            _line("Izhod...");
            player.stop();
            return false;
        } else {
            _line(_paint(RED, "Neznan ukaz. Vpiši 'help' za pomoč."));
        }
    } catch (const std::exception& error) {
        _line(_paint(RED, "Napaka pri izvedbi ukaza: " + exception_text(error)));
    } catch (...) {
        _line(_paint(RED, "Napaka pri izvedbi ukaza: neznana napaka"));
    }
    return true;
}

void SimpleVeltranoCLI::cmd_search(const std::string& args) {
    if (args.empty()) {
        _line(_paint(RED, "Uporaba: search <iskalni niz>"));
        return;
    }
    // The query and page 1 are recorded before the request, so a later `next` continues this
    // query. Pages hold 25 tracks.
    _line(_paint(YELLOW, "Iščem pesmi za: '" + args + "'..."));
    last_query = args;
    current_page = 1;
    // The results are kept by the api; show_results and the index commands read them from there.
    api.search_tracks(last_query, current_page, 25);
    show_results();
}

void SimpleVeltranoCLI::cmd_next() {
    if (last_query.empty()) {
        _line(_paint(RED, "Najprej izvedi iskanje."));
        return;
    }
    // The page counts as reached only once it came: after a failure the next
    // `next` asks for the same page again instead of skipping it.
    const int page = current_page + 1;
    _line(_paint(YELLOW, "Nalagam stran " + std::to_string(page) + "..."));
    api.search_tracks(last_query, page, 25);
    current_page = page;
    show_results();
}

void SimpleVeltranoCLI::cmd_playlists() {
    _line(_paint(YELLOW, "Nalagam tvoje playliste..."));
    const auto playlists = api.get_my_playlists();
    _line();
    _line(_paint(MAGENTA, "--- Tvoje Playliste ---"));
    // An empty list is reported under the heading rather than as an error.
    if (playlists.empty()) {
        _line("Nimaš ustvarjenih playlist.");
        return;
    }
    for (const auto& playlist : playlists) {
        // Playlist names and ids come from the store, so both are made printable.
        _line("- " + printable(track::text(playlist, "name")) + " " +
              _paint(GRAY, "[ID: " + printable(id_text(playlist)) + "]"));
    }
}

void SimpleVeltranoCLI::cmd_mydownloads() {
    _line(_paint(YELLOW, "Nalagam tvoje prenose..."));
    // Entries may wrap their track in a `track` member.
    const auto tracks = VeltranoAPI::_normalize_track_items(api.get_my_downloads());
    // An empty list and a refused request show the same message.
    if (tracks.empty()) {
        _line(_paint(RED, "Ni prenosov ali ni dostopa do /my/downloads/."));
        return;
    }
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        _line(format_track(static_cast<long long>(i), tracks[i]));
    }
}

// Negative indexes are rejected before the unsigned cast, so the cast cannot wrap. With 25
// results, 24 is valid while 25 and -1 are not. A huge typed number saturates in parse_int and
// lands here as out of range.
std::optional<std::size_t> SimpleVeltranoCLI::_valid_index(long long idx, const JsonList& tracks) {
    if (idx < 0 || static_cast<unsigned long long>(idx) >= tracks.size()) return std::nullopt;
    return static_cast<std::size_t>(idx);
}

std::optional<nlohmann::json> SimpleVeltranoCLI::_chosen_result(long long idx) {
    // The results are fetched once and the choice is made from that same copy.
    const auto results = api.results();
    if (const auto index = _valid_index(idx, results)) return results[*index];
    _line(_paint(RED, "Neveljaven indeks pesmi."));
    return std::nullopt;
}

void SimpleVeltranoCLI::cmd_addtoplaylist(const std::string& args) {
    const auto parts = split_blanks(args);
    // Any pieces after the second are ignored.
    if (parts.size() < 2) {
        _line(_paint(RED, "Uporaba: addtoplaylist <playlist_id> <track_idx>"));
        return;
    }
    // A non-integer index throws here and is reported by handle_command's catch.
    const long long idx = parse_int(parts[1]);
    const auto chosen = _chosen_result(idx);
    if (!chosen) return;
    const auto* id = track::member(*chosen, "id");
    // The playlist id goes as typed text; a track without an id sends a null JSON value. Success
    // is printed only when the api returns true.
    if (api.add_track_to_playlist(parts[0], id ? *id : nlohmann::json())) {
        _line(_paint(GREEN, "Pesem '" + printable(track::text(*chosen, "name")) + "' uspešno dodana v playlisto!"));
    }
}

void SimpleVeltranoCLI::cmd_play(const std::string& args) {
    // The whole argument text must be one integer: "p 3" works, while "p 3 4" throws.
    const long long idx = parse_int(args);
    const auto chosen = _chosen_result(idx);
    if (!chosen) return;
    const std::string url = api.get_preview_url(*chosen);
    // libVLC opens almost any scheme (file, smb, ...); a store record may only
    // point it at a web address.
    if (url.empty() || !is_web_address(url)) {
        _line(_paint(RED, "Predogled ni na voljo."));
        return;
    }
    const std::string name = track::text(*chosen, "name");
    // A nameless track is shown as "Neznana pesem".
    player.play(url, name.empty() ? "Neznana pesem" : name);
}

void SimpleVeltranoCLI::cmd_vol(const std::string& args) {
    // The printed volume is read back from the player, not taken from the typed number, so it
    // shows what the player kept.
    player.set_volume(parse_int(args));
    _line("Glasnost nastavljena na " + std::to_string(player.volume()) + "%.");
}

std::size_t SimpleVeltranoCLI::_queue_tracks(const JsonList& tracks) {
    // Registering lets get_track_name turn engine ids back into names later.
    api._register_tracks(tracks);
    // The store refuses a pre-order's download until its release day.
    const track::PreorderSplit split = track::split_preorders(tracks);
    // Overwritten on every call, so each caller must read it straight after its own _queue_tracks
    // call.
    preorders_left_out_ = static_cast<std::size_t>(split.preorders);
    if (split.preorders > 0) {
        // Without a known day the text is "po izidu"; when the pre-orders' first and last days
        // differ, both days are named.
        std::string when = split.first_day.empty() ? "po izidu" : "od " + split.first_day;
        if (split.last_day != split.first_day) when += ", zadnje od " + split.last_day;
        _line(_paint(YELLOW, "Izpuščenih prednaročil: " + std::to_string(split.preorders) + " (prenos bo mogoč " +
                                 printable(when) + ")."));
    }
    std::size_t count = 0;
    for (const auto& item : split.kept) {
        // The engine keys its statuses by the integer id; other records cannot be followed.
        const auto id = track::id(item);
        if (!id) continue;
        downloader.enqueue(item, CLI_QUALITY);
        // insert() reports true only the first time, so queued_order_ lists each id once even if
        // it is queued again. The enqueue call and the count still happen for a repeat.
        if (queued_ids_.insert(*id).second) queued_order_.push_back(*id);
        ++count;
    }
    return count;
}

void SimpleVeltranoCLI::cmd_dlfull(const std::string& args) {
    const auto parts = split_blanks(args);
    if (parts.size() < 2) {
        _line(_paint(RED, "Uporaba: dlfull <tip> <id> (Tipi: release, chart, playlist, label, artist)"));
        return;
    }
    _line(_paint(YELLOW, "Pridobivam vse pesmi za " + parts[0] + " (" + parts[1] +
                             "). To lahko traja nekaj sekund..."));
    // Tracks without an integer id cannot be queued; a list of only such
    // records is reported like an empty one rather than as "0 added".
    const auto count = _queue_tracks(api.get_all_entity_tracks(parts[0], parts[1]));
    // When every track was a pre-order, the skipped-pre-order line already explained why nothing
    // was queued.
    if (count == 0 && preorders_left_out_ > 0) return;
    if (count == 0) {
        _line(_paint(RED, "Entiteta je prazna ali ne obstaja."));
        return;
    }
    _line(_paint(GREEN, "USPEŠNO! " + std::to_string(count) +
                            " pesmi dodanih v čakalno vrsto! Preveri 'queue'."));
}

void SimpleVeltranoCLI::cmd_dltop(const std::string& args) {
    // "Global" is only the heading; the api receives the empty argument text.
    const std::string genre_name = args.empty() ? "Global" : args;
    _line(_paint(YELLOW, "Pridobivam Top 100 za: " + genre_name + "..."));
    const auto count = _queue_tracks(api.get_all_top_100(args));
    if (count == 0 && preorders_left_out_ > 0) return;
    if (count == 0) {
        _line(_paint(RED, "Ne morem naložiti lestvice Top 100."));
        return;
    }
    _line(_paint(GREEN, "USPEŠNO! " + std::to_string(count) + " pesmi z lestvice Top 100 dodanih v vrsto!"));
}

void SimpleVeltranoCLI::cmd_dl(const std::string& args) {
    const auto parts = split_blanks(args);
    if (parts.empty()) {
        _line(_paint(RED, "Uporaba: dl <idx> ALI dl url <link1> <link2> ..."));
        return;
    }
    // "url" is matched in any case, and every later piece is taken as a link.
    if (to_lower_ascii(parts[0]) == "url") {
        const std::vector<std::string> links(parts.begin() + 1, parts.end());
        if (links.empty()) {
            _line(_paint(RED, "Prilepi vsaj en Veltrano link!"));
            return;
        }
        _line(_paint(YELLOW, "Obdelujem " + std::to_string(links.size()) +
                                 " link(ov)... To lahko traja nekaj trenutkov."));
        std::size_t total_added = 0, preorders = 0;
        for (const auto& link : links) {
            total_added += _queue_tracks(api.resolve_url(link));
            // Pre-orders are summed per link because each _queue_tracks call overwrites
            // preorders_left_out_.
            preorders += preorders_left_out_;
        }
        if (total_added == 0 && preorders > 0) return;
        if (total_added > 0) {
            _line(_paint(GREEN, "USPEŠNO! V vrsto dodano " + std::to_string(total_added) +
                                    " pesmi iz podanih URL-jev."));
        } else {
            _line(_paint(RED, "Iz podanih URL-jev ni bilo mogoče najti nobenih pesmi."));
        }
        return;
    }
    // Only plain digits pass, so "-1" and "+2" are refused here before parse_int could accept
    // them.
    if (!all_ascii_digits(parts[0])) {
        _line(_paint(RED, "Neveljaven indeks."));
        return;
    }
    const auto chosen = _chosen_result(parse_int(parts[0]));
    if (!chosen) return;
    // Zero queued means the record was a pre-order (already reported) or has no integer id.
    if (_queue_tracks({*chosen}) == 0) {
        if (preorders_left_out_ > 0) return;
        // Claiming success here would leave the user waiting for a file that never comes.
        throw std::runtime_error("pesem nima številskega ID-ja, zato je ni mogoče prenesti");
    }
    _line(_paint(GREEN, "Pesem dodana v vrsto za prenos: " + printable(track::text(*chosen, "name"))));
}

void SimpleVeltranoCLI::cmd_dlall() {
    // Queues every track on the current page. The count is printed even when it is zero, unless
    // all of them were pre-orders.
    const auto count = _queue_tracks(api.results());
    if (count == 0 && preorders_left_out_ > 0) return;
    _line(_paint(GREEN, "Vseh " + std::to_string(count) + " pesmi dodanih v vrsto!"));
}

// Rows follow queued_order_, then any other ids the engine reports, in the status map's order.
void SimpleVeltranoCLI::cmd_queue() {
    _line();
    _line(_paint(YELLOW, "--- Status Prenosov ---"));
    const auto statuses = downloader.active_downloads();
    // This console's queueing order first; anything else the engine knows after it.
    std::vector<long long> order = queued_order_;
    for (const auto& [id, status] : statuses) {
        if (!queued_ids_.count(id)) order.push_back(id);
    }
    bool listed = false;
    for (long long id : order) {
        const auto found = statuses.find(id);
        if (found == statuses.end()) {
            // Queued but not yet taken by a worker: not finished, whatever the map says.
            if (queued_ids_.count(id)) {
                // A queued id without a status gets the waiting row and counts as listed.
                _line(waiting_queue_line(get_track_name(id), palette_));
                listed = true;
            }
            continue;
        }
        // queue_line gives nothing for "Done", so finished downloads drop out of the listing. The
        // all-finished line appears only when no row was printed.
        if (const auto row = queue_line(get_track_name(id), found->second, palette_)) {
            _line(*row);
            listed = true;
        }
    }
    if (!listed) _line("Trenutno ni aktivnih prenosov. Vse je končano!");
    _line(_paint(YELLOW, "-----------------------"));
}

// ---------------------------------------------------------------- listings

std::string SimpleVeltranoCLI::format_track(long long idx, const nlohmann::json& track) const {
    // Builds rows such as "[03] <artists> - Name (Original) [ID: 42 | 124 BPM | -]". The index is
    // cyan and the bracket gray; all store text is made printable.
    const std::string mix = track::text(track, "mix_name");
    return _paint(CYAN, "[" + two_digits(idx) + "]") + " " +
           printable(track::artists_text(track) + " - " + track::text(track, "name") + " (" +
                     (mix.empty() ? "Original" : mix) + ")") +
           " " +
           _paint(GRAY, printable("[ID: " + id_text(track) + " | " + bpm_text(track) + " BPM | " +
                                  or_dash(track::named(track, "key")) + "]"));
}

void SimpleVeltranoCLI::show_results() {
    const auto results = api.results();
    if (results.empty()) {
        _line(_paint(RED, "Ni najdenih rezultatov."));
        return;
    }
    _line();
    // The heading uses current_page, which cmd_next advances only after its request returns.
    _line(_paint(GREEN, "--- Rezultati (Stran " + std::to_string(current_page) + ") ---"));
    for (std::size_t i = 0; i < results.size(); ++i) {
        _line(format_track(static_cast<long long>(i), results[i]));
    }
    _line(_paint(GREEN, std::string(40, '-')));
}

// to_string of a negative id contains "-", fails the digit test and is returned bare. An
// unregistered id such as 42 gives "42". A registered one gives "<artists> - <name>", with the id
// standing in for an empty name.
std::string SimpleVeltranoCLI::get_track_name(long long track_id) const {
    const std::string id_text = std::to_string(track_id);
    if (!all_ascii_digits(id_text)) return id_text;
    const auto record = api.registered_track(track_id);
    if (!record) return id_text;
    const std::string name = track::text(*record, "name");
    return track::artists_text(*record) + " - " + (name.empty() ? id_text : name);
}

std::string SimpleVeltranoCLI::help_text() const {
    struct Row {
        const char* command;
        int blanks;
        const char* description;
    };
    // The padding comes from each row's fixed blank count, not from the command's length. Changing
    // a command's text therefore means adjusting its count by hand.
    const auto section = [this](const std::string& heading, std::initializer_list<Row> rows) {
        std::string text = "\n" + _paint(GREEN, heading) + "\n";
        for (const auto& row : rows) {
            text += "  " + _paint(CYAN, row.command) + std::string(static_cast<std::size_t>(row.blanks), ' ') +
                    row.description + "\n";
        }
        return text;
    };
    return section("--- UKAZI ---",
                   {{"search <niz>", 5, "Iskanje pesmi (npr. 'search techno')"},
                    {"play <idx> / p", 3, "Predvajaj pesem (npr. 'p 0')"},
                    {"stop / vol <x>", 3, "Ustavi glasbo / Nastavi glasnost (0-100)"}}) +
           section("--- PRENOSI ---",
                   {{"dl url <link>", 5, "Prenos preko URL linka (lahko dodaš več linkov zapored!)"},
                    {"dlfull <tip> <id>", 1, "Prenese celoten album/playlisto/chart (npr. 'dlfull release 123')"},
                    {"dltop [žanr]", 6, "Prenese celoten Top 100 (npr. 'dltop techno' ali samo 'dltop')"},
                    {"dl <idx> / dlall", 2, "Prenesi posamezno ali trenutno vidne pesmi na zaslonu"},
                    {"queue / q", 9, "Prikaži napredek vseh FFmpeg prenosov v ozadju"}}) +
           section("--- PLAYLISTE ---",
                   {{"playlists", 8, "Prikaži tvoje playliste in njihove ID-je"},
                    {"mydownloads", 6, "Prikaži nakupljene/prenesene skladbe"},
                    {"addtoplaylist", 4, "Dodaj pesem v playlisto (npr. 'addtoplaylist <pl_id> <track_idx>')"},
                    {"exit", 13, "Izhod iz programa"}}) +
           "\n";
}

}  // namespace veltrano::cli
