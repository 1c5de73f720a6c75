/*
 * Main window wiring. The constructor builds its services in dependency order: config, geometry,
 * store client, sign-in gate, downloader, caches, background work and status reporter, then it
 * starts the download workers. The session code keeps this run's credentials in window fields and
 * removes stored ones from the config. Expired-session recovery runs one sign-in at a time and
 * queues the retries until that sign-in ends. Pool jobs report back through BackgroundWork's UI
 * event queue, which _tick drains on the window's thread. Most other methods forward to the
 * reporter, the background object or WindowGeometry.
 */
#include "gui/shell/veltrano_qt_gui.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "downloader/downloader.h"
#include "gui/queue/queue_rows.h"
#include "gui/search/track_artwork.h"
#include "gui/shell/app_resources.h"
#include "gui/shell/sign_in_dialog.h"
#include "gui/shell/sign_in_gate.h"
#include "gui/shell/status_reporter.h"
#include "gui/shell/window_geometry.h"

namespace veltrano {

// Levels "3" and "4" both map to "lossless". A level outside "0" to "4" has no entry, so lookups
// must handle a miss.
const std::map<QString, QString>& VeltranoQtGUI::DOWNLOAD_QUALITY_LEVEL_TO_KEY() {
    static const std::map<QString, QString> table{
        {QStringLiteral("0"), QStringLiteral("low")},      {QStringLiteral("1"), QStringLiteral("medium")},
        {QStringLiteral("2"), QStringLiteral("high")},     {QStringLiteral("3"), QStringLiteral("lossless")},
        {QStringLiteral("4"), QStringLiteral("lossless")},
    };
    return table;
}

const QStringList& VeltranoQtGUI::STARTUP_WINDOW_MODES() { return WindowGeometry::STARTUP_WINDOW_MODES(); }

VeltranoQtGUI::VeltranoQtGUI(const QString& config_path, QWidget* parent) : QMainWindow(parent) {
    // 1. Window set-up and icon.
    load_app_resources();
    setWindowTitle(QStringLiteral("Veltrano Downloader PRO"));
    // The asset folder is "veltrano_cli" beside the executable; package_resource_path searches it
    // first.
    _asset_dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("veltrano_cli"));
    // The icon is set only when one of the candidate paths exists.
    if (const QString icon = package_resource_path(QStringLiteral("icon.ico")); !icon.isEmpty()) {
        setWindowIcon(QIcon(icon));
        QApplication::setWindowIcon(QIcon(icon));
    }

    // 2. Configuration, then the start-up geometry it describes.
    config = std::make_unique<ConfigManager>(config_path.toStdString());
    // Geometry reads the config, so it comes after it and is applied straight away.
    window_geometry = std::make_unique<WindowGeometry>(*this, *config);
    window_geometry->_apply_initial_window_geometry();

    // 3. Store client and download engine.
    api = std::make_unique<VeltranoAPI>(*config);
    // The gate and the downloader hold references to the API, so the API must be built first.
    sign_in_gate = std::make_unique<SignInGate>(*api);
    downloader = std::make_unique<Downloader>(*api, *config);

    // 4. Disk caches, pool and UI event queue, the reporter on top of them.
    _cache_dir = QDir(QDir::tempPath()).filePath(QStringLiteral("VeltranoCLI/gui_cache"));
    // Private to this user: a folder someone else made first is not used.
    _art_cache_dir = prepare_private_cache_folder(
        QDir::tempPath(), {QStringLiteral("VeltranoCLI"), QStringLiteral("gui_cache"), QStringLiteral("art")});
    // Only the general cache folder is created here; the art folder comes from
    // prepare_private_cache_folder.
    QDir().mkpath(_cache_dir);
    background = std::make_unique<BackgroundWork>();
    reporter = new StatusReporter(this, *config, *background);
    // These hooks run on the window's thread and route background output to the status path, the
    // label and _tick.
    background->on_error_status = [this](const QString& text) { _set_status(text); };
    background->on_status_text = [this](const QString& text) { reporter->set_status_label_text(text); };
    background->on_drain_requested = [this] { _tick(); };
    reporter->on_search_loading = [this](bool active) { _set_search_loading(active); };
    reporter->on_history_location_changed = [this] { _refresh_history_location_label(); };
    reporter->on_open_folder_requested = [this] { _open_download_folder(); };

    // 5. Tray icon, only where the platform has a tray.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_icon = new QSystemTrayIcon(this);
        // A standard icon stands in when no window icon was loaded.
        const QIcon icon = windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : windowIcon();
        tray_icon->setIcon(icon);
        tray_icon->setToolTip(QStringLiteral("Veltrano Downloader PRO"));
        tray_icon->show();
        reporter->set_tray_icon(tray_icon);
    }

    // 6. The engine's workers wait for queue items from now on.
    _start_download_loop();
}

VeltranoQtGUI::~VeltranoQtGUI() {
    // A window destroyed without a close still ends its engine before the
    // services it uses go away.
    if (!_closing) {
        // Setting _closing first makes later _submit, _tick and download hand-over calls return
        // early.
        _closing = true;
        background->shutdown();
        _stop_download_loop();
    }
    // Clearing the callback keeps a late completion from reaching this window.
    downloader->set_completion_callback({});
}

QString VeltranoQtGUI::package_resource_path(const QString& name) const {
    // Candidates in search order: the asset folder, the executable's folder, then the Qt resource
    // ":/resources/". The first existing path wins, and an empty string means none was found.
    const QStringList candidates{
        QDir(_asset_dir).filePath(name),
        QDir(QCoreApplication::applicationDirPath()).filePath(name),
        QStringLiteral(":/resources/") + name,
    };
    for (const QString& path : candidates)
        if (QFileInfo::exists(path)) return path;
    return {};
}

// --- session ----------------------------------------------------------------

void VeltranoQtGUI::_begin_session(const QString& username, const QString& password) {
    // Re-enables the central widget if one is set.
    if (centralWidget()) centralWidget()->setEnabled(true);
    _session_veltrano_username = username;
    _session_veltrano_password = password;
    // Stored credentials and tokens are removed from the config; this run keeps the name and
    // password in the two fields for automatic re-sign-in.
    for (const char* key : {"username", "password", "access_token", "refresh_token"}) config->remove(key);
    _start_auto_auth();
    _request_session_refreshes();
}

void VeltranoQtGUI::_start_auto_auth() {
    // Copies: the job runs on a pool thread and must not read window fields.
    const std::string username = _session_veltrano_username.toStdString();
    const std::string password = _session_veltrano_password.toStdString();
    // The raw gate pointer stays valid because the window owns the gate.
    SignInGate* gate = sign_in_gate.get();
    // While this is set, _recover_session joins this sign-in instead of starting another.
    sign_in_running_ = true;
    _submit([gate, username, password]() -> std::any { return gate->ensure_session(username, password); },
            [this](const std::any& result) {
                sign_in_running_ = false;
                // The bool comes from ensure_session; _report_sign_in then ends any recovery that
                // was waiting.
                _report_sign_in(std::any_cast<bool>(result), _session_veltrano_username);
            },
            QStringLiteral("Auth failed"),
            [this](const QString& message) {
                sign_in_running_ = false;
                _report_sign_in(false, {}, message);
            });
}

// An empty retry is not queued; the call still starts or joins a recovery.
void VeltranoQtGUI::_recover_session(std::function<void(bool signed_in)> retry) {
    if (_closing) return;
    if (retry) session_retries_.push_back(std::move(retry));
    // A sign-in under way (the session start's, or the dialog) decides for all.
    if (session_recovering_ || sign_in_running_ || findChild<SignInDialog*>()) {
        // Joining: the queued retries run when the running sign-in reports through
        // _finish_session_recovery, or when the dialog is rejected.
        session_recovering_ = true;
        return;
    }
    // Settings must not go on saying "Signed in" for a session the store refused.
    signed_in_ = false;
    signed_in_user_.clear();
    emit sign_in_finished(false, {});
    session_recovering_ = true;
    // With both credentials kept, it signs in again on its own; otherwise the user is asked.
    if (!_session_veltrano_username.isEmpty() && !_session_veltrano_password.isEmpty()) {
        _set_status(QStringLiteral("Session expired: signing in again..."));
        _start_auto_auth();
    } else {
        _set_status(QStringLiteral("Session expired: please sign in again"));
        _prompt_sign_in();
    }
}

void VeltranoQtGUI::_finish_session_recovery(bool ok) {
    // Returns if no recovery is under way, for example on the first session start.
    if (!session_recovering_) return;
    // The run's credentials no longer work: the dialog asks, the retries wait for it.
    if (!ok && !_closing && !findChild<SignInDialog*>()) {
        // Failure opens the dialog and the retries wait for its outcome. If no dialog appeared,
        // they run now with false.
        _prompt_sign_in();
        if (findChild<SignInDialog*>()) return;
    }
    _run_session_retries(ok);
}

void VeltranoQtGUI::_run_session_retries(bool ok) {
    session_recovering_ = false;
    std::vector<std::function<void(bool)>> retries;
    // Swapping first lets a retry that calls _recover_session again queue into a fresh list.
    // session_recovering_ is already false, so such a call can start a new recovery.
    retries.swap(session_retries_);
    for (const auto& retry : retries) retry(ok);
}

std::function<void()> VeltranoQtGUI::_verify_credentials(const QString& username, const QString& password,
                                                         std::function<void(const QString&)> done) {
    SignInGate* gate = sign_in_gate.get();
    // Each dialog attempt gets its own token, so a cancelled attempt's late answer can be told
    // apart.
    const auto attempt = SignInGate::new_attempt();
    _submit(
        [gate, attempt, u = username.toStdString(), p = password.toStdString()]() -> std::any {
            return gate->sign_in(*attempt, u, p);
        },
        [done, attempt](const std::any& result) {
            // done("") is called for a true result only while the attempt has not been cancelled.
            if (std::any_cast<bool>(result) && !SignInGate::cancelled(*attempt)) done(QString());
        },
        QStringLiteral("Auth failed"),
        [done, attempt](const QString& message) {
            // A cancelled attempt's failure is dropped.
            if (!SignInGate::cancelled(*attempt)) done(message);
        });
    // The returned function cancels this attempt through the gate.
    return [gate, attempt] { gate->cancel(*attempt); };
}

void VeltranoQtGUI::_prompt_sign_in() {
    // At most one sign-in dialog exists; a second call returns.
    if (_closing || findChild<SignInDialog*>()) return;
    auto* dialog = new SignInDialog(
        [this](const QString& u, const QString& p, auto done) { return _verify_credentials(u, p, std::move(done)); },
        this);
    // Deleted on close, which is why SignInDialog guards its completion with a QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal, and open() returns at once; the outcome arrives through the signals below.
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // The dialog's credentials become the session's, so later recoveries can sign in on their
        // own.
        _session_veltrano_username = dialog->username();
        _session_veltrano_password = dialog->password();
        _report_sign_in(true, _session_veltrano_username);
        _request_session_refreshes();
    });
    connect(dialog, &QDialog::rejected, this, [this] {
        // The dialog is still this window's child until it is deleted.
        QTimer::singleShot(0, this, [this] {
            if (session_recovering_) _run_session_retries(false);
        });
    });
    dialog->open();
}

void VeltranoQtGUI::_report_sign_in(bool ok, const QString& user, const QString& error) {
    signed_in_ = ok;
    // A failed or missing sign-in clears the user name.
    signed_in_user_ = ok ? user : QString();
    if (ok) {
        _set_status(QStringLiteral("Authenticated"));
        reporter->_toast_enqueue(QStringLiteral("success"), QStringLiteral("Signed In"),
                                 user.isEmpty() ? QStringLiteral("Signed in to the store")
                                                : QStringLiteral("Signed in as ") + user,
                                 QStringLiteral("signin:ok:") + user);
    } else if (!error.isEmpty()) {
        _set_status(QStringLiteral("Auth failed: ") + error);
        reporter->_toast_enqueue(QStringLiteral("error"), QStringLiteral("Sign-in Failed"), error,
                                 QStringLiteral("signin:failed:") + error);
    } else {
        _set_status(QStringLiteral("Not signed in"));
        reporter->_toast_enqueue(QStringLiteral("info"), QStringLiteral("Not Signed In"),
                                 QStringLiteral("Sign in from Settings, Account."),
                                 QStringLiteral("signin:none"));
    }
    // Listeners get the cleared name on failure.
    emit sign_in_finished(ok, signed_in_user_);
    // Ends any recovery that was waiting on this sign-in.
    _finish_session_recovery(ok);
}

// --- background work --------------------------------------------------------

void VeltranoQtGUI::_submit(BackgroundWork::Job fn, BackgroundWork::DoneFn on_done,
                            const QString& error_prefix, BackgroundWork::ErrorFn on_error) {
    // After close, jobs are dropped without running and without calling either callback.
    if (_closing) return;
    background->submit(std::move(fn), std::move(on_done), error_prefix, std::move(on_error));
}

// Drains events first, so the table and playhead refresh reflects what the jobs reported.
void VeltranoQtGUI::_tick() {
    if (_closing) return;
    background->drain_ui_events();
    _refresh_download_status_table();
    _update_preview_playhead();
}

void VeltranoQtGUI::_drain_ui_events_now() {
    if (!_closing) _tick();
}

void VeltranoQtGUI::_run_in_background(BackgroundWork::Job fn, BackgroundWork::FinishedFn on_done) {
    background->run_in_background(std::move(fn), std::move(on_done));
}

void VeltranoQtGUI::_log(const QString& text) { background->log(text); }

PerfToken VeltranoQtGUI::_perf_start(const QString& label) const { return background->perf_start(label); }

void VeltranoQtGUI::_perf_end(const PerfToken& token) { background->perf_end(token); }

// --- reporting --------------------------------------------------------------

void VeltranoQtGUI::_set_status(const QString& text) { reporter->_set_status(text); }

void VeltranoQtGUI::_queue_status(const QString& text) { reporter->_queue_status(text); }

void VeltranoQtGUI::_toast_queue_event(const QString& kind, const QVariantMap& payload) {
    reporter->_toast_queue_event(kind, payload);
}

void VeltranoQtGUI::_notify_user(const QString& level, const QString& title, const QString& detail) {
    reporter->_toast_enqueue(level, title, detail, QStringLiteral("user:") + title + QLatin1Char(':') + detail);
}

void VeltranoQtGUI::_notify_downloads_complete() {
    _mark_download_completion_notified();
    // For example, 10 entries with 2 still active and 1 failed report 7 completed; std::max keeps
    // the count from going below zero.
    const auto statuses = downloader->active_downloads();
    const int failed = _count_queue_outcome(statuses, downloader->completed_paths()).failed;
    const int entries = static_cast<int>(statuses.size());
    reporter->_notify_downloads_complete(std::max(0, entries - _active_download_count() - failed), failed);
}

void VeltranoQtGUI::_open_download_folder() {
    reporter->_open_download_folder(QString::fromStdString(downloader->dl_folder()));
}

// --- download loop ------------------------------------------------------------

void VeltranoQtGUI::_start_download_loop() {
    // Starts DOWNLOAD_WORKER_COUNT workers and marks the loop as running.
    downloader->start(DOWNLOAD_WORKER_COUNT);
    download_loop_ended_ = false;
}

void VeltranoQtGUI::_hand_over_download(const nlohmann::json& track, const std::string& quality) {
    if (_closing) return;
    downloader->enqueue(track, quality);
}

void VeltranoQtGUI::_stop_download_loop() {
    if (download_loop_ended_) return;
    // Records whether stop finished within DOWNLOAD_STOP_WAIT. If it did not, a later call tries
    // again.
    download_loop_ended_ = downloader->stop(DOWNLOAD_STOP_WAIT);
}

void VeltranoQtGUI::_on_downloader_completed(const nlohmann::json& track, const std::string& path) {
    // Posting keeps _on_download_finished on the window's thread, since post may be called from
    // any thread.
    background->post(UiEvent{QStringLiteral("done"),
                             [this, track, path](const std::any&) { _on_download_finished(track, path); },
                             {},
                             {}});
    // The timer would drain too; this only saves the wait.
    background->request_drain_now();
}

bool VeltranoQtGUI::_background_settled() {
    // A dedicated-thread job still listed may be blocked on the store; the
    // destructor would wait for it without a bound.
    return background->wait_for_pool(500) && download_loop_ended_ && background->background_job_count() == 0;
}

// --- geometry -----------------------------------------------------------------

QString VeltranoQtGUI::_startup_window_mode() const { return window_geometry->_startup_window_mode(); }
// Each of these forwards to WindowGeometry, which holds the geometry logic.
void VeltranoQtGUI::_apply_initial_window_geometry() { window_geometry->_apply_initial_window_geometry(); }
void VeltranoQtGUI::_apply_adaptive_window_geometry() { window_geometry->_apply_adaptive_window_geometry(); }
bool VeltranoQtGUI::_apply_saved_window_geometry() { return window_geometry->_apply_saved_window_geometry(); }
void VeltranoQtGUI::_save_window_geometry_for_startup() { window_geometry->_save_window_geometry_for_startup(); }
void VeltranoQtGUI::set_startup_window_mode(const QString& mode, bool apply_now) {
    window_geometry->set_startup_window_mode(mode, apply_now);
}

}  // namespace veltrano
