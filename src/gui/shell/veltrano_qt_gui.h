#pragma once
// VeltranoQtGUI: the main window's core — the shared services (config, store
// client, download engine), the background machinery, the reporter, the
// start-up geometry and the store session. VeltranoReactDesignQtGUI lays the
// sidebar shell and the pages on top of it.
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "gui/shell/background_work.h"

class QSystemTrayIcon;
class QWidget;
class QTimer;

namespace veltrano {

class ConfigManager;
class Downloader;
class SignInGate;
class StatusReporter;
class VeltranoAPI;
class WindowGeometry;

class VeltranoQtGUI : public QMainWindow {
    Q_OBJECT
public:
    static const std::map<QString, QString>& DOWNLOAD_QUALITY_LEVEL_TO_KEY();
    static constexpr int MAX_PRELOAD_RESULT_WINDOW = 10000;
    static constexpr int DOWNLOAD_WORKER_COUNT = 8;
    static const QStringList& STARTUP_WINDOW_MODES();
    static constexpr int POLL_INTERVAL_MS = 400;
    static constexpr std::chrono::milliseconds DOWNLOAD_STOP_WAIT{1000};

    // `config_path` empty: the default configuration file.
    explicit VeltranoQtGUI(const QString& config_path = {}, QWidget* parent = nullptr);
    ~VeltranoQtGUI() override;

    // --- session ------------------------------------------------------------
    void _begin_session(const QString& username, const QString& password);
    void _start_auto_auth();
    // Signs in on the pool for the sign-in dialog; `done` gets "" or the message.
    // The returned function cancels the attempt: the client stays signed out
    // and `done` is not called for it.
    std::function<void()> _verify_credentials(const QString& username, const QString& password,
                                              std::function<void(const QString& error)> done);
    // The sign-in dialog again, over the window (window-modal, not blocking):
    // for a session that was cancelled, failed, or should change account.
    void _prompt_sign_in();
    bool signed_in() const { return signed_in_; }
    QString signed_in_user() const { return signed_in_user_; }
    // The store refused the session (a 401 after the token refresh failed):
    // sign in again — with the run's credentials, else through the dialog —
    // and then call `retry` with whether the window is signed in. Calls that
    // arrive while a sign-in runs wait for its outcome.
    void _recover_session(std::function<void(bool signed_in)> retry);
    bool session_recovering() const { return session_recovering_; }

    // --- background work ----------------------------------------------------
    void _submit(BackgroundWork::Job fn, BackgroundWork::DoneFn on_done = {},
                 const QString& error_prefix = QStringLiteral("Error"),
                 BackgroundWork::ErrorFn on_error = {});
    void _tick();
    Q_INVOKABLE void _drain_ui_events_now();
    void _run_in_background(BackgroundWork::Job fn, BackgroundWork::FinishedFn on_done);
    void _log(const QString& text);
    PerfToken _perf_start(const QString& label) const;
    void _perf_end(const PerfToken& token);

    // --- reporting (StatusReporter) -----------------------------------------
    void _set_status(const QString& text);
    void _queue_status(const QString& text);
    void _toast_queue_event(const QString& kind, const QVariantMap& payload = {});
    // A toast for the outcome of something the user asked for (level "info",
    // "success", "warn" or "error"); the status line, hidden by default, is no
    // place for a failure the user must see.
    void _notify_user(const QString& level, const QString& title, const QString& detail);
    void _notify_downloads_complete();
    void _open_download_folder();

    // --- download loop --------------------------------------------------------
    // Hands one queue item to the engine's workers; window's thread.
    void _hand_over_download(const nlohmann::json& track, const std::string& quality);
    // False when the engine's workers did not end within the wait.
    bool download_loop_ended() const { return download_loop_ended_; }

    // --- geometry (WindowGeometry) --------------------------------------------
    QString _startup_window_mode() const;
    void _apply_initial_window_geometry();
    void _apply_adaptive_window_geometry();
    bool _apply_saved_window_geometry();
    void _save_window_geometry_for_startup();
    void set_startup_window_mode(const QString& mode, bool apply_now);

    // Whether destroying the window now would wait on nothing: no pool job, no
    // dedicated-thread job and no engine worker still running. main() ends the
    // process at once otherwise.
    bool _background_settled();

    // Resource file in the program's resource folder, or "" when absent.
    QString package_resource_path(const QString& name) const;

    bool closing() const { return _closing; }

signals:
    // The outcome of every sign-in: the session start's and the dialog's.
    void sign_in_finished(bool signed_in, const QString& user);

public:

    // Shared services, created in this order and living for the whole run.
    QString _asset_dir;
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<VeltranoAPI> api;
    std::unique_ptr<Downloader> downloader;
    // Outlives the pool, whose jobs use it.
    std::unique_ptr<SignInGate> sign_in_gate;
    QString _cache_dir;
    QString _art_cache_dir;
    // Declared after the services its jobs use, so it is destroyed first.
    std::unique_ptr<BackgroundWork> background;
    StatusReporter* reporter = nullptr;
    std::unique_ptr<WindowGeometry> window_geometry;
    QSystemTrayIcon* tray_icon = nullptr;
    QTimer* _poll_timer = nullptr;

protected:
    // Page hooks the shell fills in; the core has no pages.
    virtual void _refresh_download_status_table() {}
    virtual void _update_preview_playhead() {}
    virtual void _request_session_refreshes() {}
    virtual void _set_search_loading(bool /*active*/) {}
    virtual void _refresh_history_location_label() {}
    virtual int _active_download_count() const { return 0; }
    virtual void _mark_download_completion_notified() {}
    // Runs on the engine's thread: posts the completion to the UI event queue.
    void _on_downloader_completed(const nlohmann::json& track, const std::string& path);
    // Window's thread: a finished download reached the window.
    virtual void _on_download_finished(const nlohmann::json& /*track*/, const std::string& /*path*/) {}

    void _start_download_loop();
    void _stop_download_loop();

    bool _closing = false;

private:
    // Status, a toast and `sign_in_finished` for the outcome of a sign-in.
    void _report_sign_in(bool ok, const QString& user, const QString& error = {});

    // Ends a session recovery with the sign-in's outcome.
    void _finish_session_recovery(bool ok);
    // Ends the recovery and calls every waiting retry with `ok`.
    void _run_session_retries(bool ok);

    QString _session_veltrano_username;
    QString _session_veltrano_password;
    bool sign_in_running_ = false;
    bool session_recovering_ = false;
    std::vector<std::function<void(bool)>> session_retries_;
    bool download_loop_ended_ = true;
    bool signed_in_ = false;
    QString signed_in_user_;
};

}  // namespace veltrano
