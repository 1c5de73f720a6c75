#pragma once
// VeltranoQtGUI: the window's services — configuration, store client,
// download engine, history store, background work, reporter, session and
// artwork — built in that order, and the start-up geometry. The pages get
// them as one GuiServices object; VeltranoReactDesignQtGUI composes the pages.
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "config/constants.h"
#include "gui/foundation/background_work.h"

class QTimer;

namespace veltrano {

class ConfigManager;
class Downloader;
class HistoryDB;
class StatusReporter;
class StoreSession;
class TrackArtwork;
class VeltranoAPI;
class WindowGeometry;
struct GuiServices;

class VeltranoQtGUI : public QMainWindow {
    Q_OBJECT
public:
    // The quality table, the start-up modes and the worker count are the core's
    // (DOWNLOAD_QUALITY_LEVEL_TO_KEY, startup_window_mode, WINDOW_DOWNLOAD_WORKER_COUNT).
    static constexpr int DOWNLOAD_WORKER_COUNT = WINDOW_DOWNLOAD_WORKER_COUNT;
    static constexpr int POLL_INTERVAL_MS = 400;
    static constexpr std::chrono::milliseconds DOWNLOAD_STOP_WAIT{1000};

    // `config_path` empty: the default configuration file.
    explicit VeltranoQtGUI(const QString& config_path = {}, QWidget* parent = nullptr);
    ~VeltranoQtGUI() override;

    // The run's credentials; the window becomes usable and signs in.
    void _begin_session(const QString& username, const QString& password);
    bool signed_in() const;

    // The outcome reaches `to` only while it lives (BackgroundWork).
    void _submit(Receiver to, BackgroundWork::Job fn, BackgroundWork::DoneFn on_done = {},
                 const QString& error_prefix = QStringLiteral("Error"), BackgroundWork::ErrorFn on_error = {});
    void _run_in_background(Receiver to, BackgroundWork::Job fn, BackgroundWork::FinishedFn on_done);
    // The UI event pump: drains the events, then the pages follow (`ticked`).
    void _tick();
    Q_INVOKABLE void _drain_ui_events_now() { _tick(); }
    void _set_status(const QString& text);
    void _toast_queue_event(const QString& kind, const QVariantMap& payload = {});
    // Hands one queue item to the engine's workers; window's thread.
    void _hand_over_download(const nlohmann::json& track, const std::string& quality);
    void set_startup_window_mode(const QString& mode, bool apply_now);

    // Whether destroying the window now would wait on nothing: no pool job, no
    // durable write, no dedicated-thread job and no engine worker still
    // running. Waits at most SETTLE_WAIT_MS per lane. main() ends the process
    // at once otherwise.
    static constexpr int SETTLE_WAIT_MS = 500;
    bool _background_settled();
    bool closing() const { return _closing; }

signals:
    // Window's thread: a finished download reached the window.
    void download_finished(const nlohmann::json& track, const std::string& path);

public:
    // Services, created in this order and living for the whole run.
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<VeltranoAPI> api;
    std::unique_ptr<Downloader> downloader;
    std::unique_ptr<HistoryDB> history_db;
    // Declared after the services its jobs use, so it is destroyed first.
    std::unique_ptr<BackgroundWork> background;
    StatusReporter* reporter = nullptr;
    StoreSession* session = nullptr;
    TrackArtwork* artwork = nullptr;
    std::unique_ptr<WindowGeometry> window_geometry;
    std::unique_ptr<GuiServices> services;
    QTimer* _poll_timer = nullptr;

protected:
    // Engine's thread: posts the completion to the UI event queue.
    void _on_downloader_completed(const nlohmann::json& track, const std::string& path);
    void _stop_download_loop();

    bool _closing = false;

private:
    bool download_loop_ended_ = true;
    // Made on the window's thread; the engine's threads post through copies of it.
    const Receiver self_{this};
};

}  // namespace veltrano
