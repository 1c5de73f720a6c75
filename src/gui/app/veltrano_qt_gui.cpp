#include "gui/app/veltrano_qt_gui.h"

#include <filesystem>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStyle>
#include <QTimer>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "downloader/download_journal.h"
#include "downloader/downloader.h"
#include "gui/foundation/app_resources.h"
#include "gui/foundation/window_geometry.h"
#include "history/history_record.h"
#include "gui/services/gui_services.h"
#include "gui/services/status_reporter.h"
#include "gui/services/store_session.h"
#include "gui/services/track_artwork.h"
#include "history/history_db.h"

namespace veltrano {

VeltranoQtGUI::VeltranoQtGUI(const QString& config_path, QWidget* parent) : QMainWindow(parent) {
    // 1. Window set-up and icon.
    load_app_resources();
    setWindowTitle(QStringLiteral("Veltrano Downloader PRO"));
    if (const QString icon = package_resource_path(QStringLiteral("icon.ico")); !icon.isEmpty()) {
        setWindowIcon(QIcon(icon));
        QApplication::setWindowIcon(QIcon(icon));
    }

    // 2. Configuration, then the start-up geometry it describes.
    config = std::make_unique<ConfigManager>(config_path.toStdString());
    window_geometry = std::make_unique<WindowGeometry>(*this, *config);
    window_geometry->_apply_initial_window_geometry();

    // 3. Store client, download engine and history store.
    api = std::make_unique<VeltranoAPI>(*config);
    downloader = std::make_unique<Downloader>(*api, *config);
    history_db = std::make_unique<HistoryDB>();
    // Files a killed run renamed into place get their history record before
    // the saved queue comes back, whatever their names.
    const std::string journal = download_journal_path(config->config_path());
    complete_download_journal(journal, *history_db, [](const DownloadJournalEntry& entry) {
        return _history_record_from_track(entry.id, entry.track, entry.path);
    });
    downloader->set_journal_path(journal);
    downloader->set_completion_callback(
        [this](const nlohmann::json& track, const std::string& path) { _on_downloader_completed(track, path); });

    // 4. Pool and UI event queue, then the services on top of them.
    const QString cache_dir = QDir(QDir::tempPath()).filePath(QStringLiteral("VeltranoCLI/gui_cache"));
    QDir().mkpath(cache_dir);
    background = std::make_unique<BackgroundWork>();
    reporter = new StatusReporter(this, *config, *background);
    background->on_error_status = [this](const QString& text) { _set_status(text); };
    background->on_status_text = [this](const QString& text) { reporter->set_status_label_text(text); };
    background->on_drain_requested = [this] { _tick(); };
    reporter->on_open_folder_requested = [this] {
        reporter->_open_download_folder(QString::fromStdString(downloader->dl_folder()));
    };
    session = new StoreSession(*api, *config, *background, *reporter, this);
    // Private to this user: a folder someone else made first is not used.
    const QString art_dir = prepare_private_cache_folder(
        QDir::tempPath(), {QStringLiteral("VeltranoCLI"), QStringLiteral("gui_cache"), QStringLiteral("art")});
    artwork = new TrackArtwork(art_dir, background.get(), WEB_BASE_URL(), api->web_domain(), this);
    services.reset(new GuiServices{*config, *api, *downloader, *history_db, *background, *reporter, *session,
                                   *artwork, window_geometry.get(), cache_dir});
    if (const std::string reason = config->damaged_reason(); !reason.empty()) {
        const std::string kept = config->damaged_kept_as();
        services->notify(QStringLiteral("warn"), QStringLiteral("Settings Damaged"),
                         QStringLiteral("config.json could not be read (%1); the default settings are used. %2")
                             .arg(QString::fromStdString(reason),
                                  kept.empty() ? QStringLiteral("The file is kept aside at the first save.")
                                               : QStringLiteral("It was kept as %1.")
                                                     .arg(QString::fromStdString(std::filesystem::path(kept).filename().string()))));
    }

    // 5. Tray icon, only where the platform has a tray.
    reporter->show_tray_icon(windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : windowIcon());

    // 6. The engine's workers wait for queue items from now on.
    downloader->start(DOWNLOAD_WORKER_COUNT);
    download_loop_ended_ = false;
}

VeltranoQtGUI::~VeltranoQtGUI() {
    // A window destroyed without a close still ends its engine before the
    // services it uses go away.
    if (!_closing) {
        _closing = true;
        session->close();
        background->shutdown();
        _stop_download_loop();
    }
    downloader->set_completion_callback({});
}

void VeltranoQtGUI::_begin_session(const QString& username, const QString& password) {
    if (centralWidget()) centralWidget()->setEnabled(true);
    session->begin(username, password);
}

bool VeltranoQtGUI::signed_in() const { return session->signed_in(); }

void VeltranoQtGUI::_submit(Receiver to, BackgroundWork::Job fn, BackgroundWork::DoneFn on_done,
                            const QString& error_prefix, BackgroundWork::ErrorFn on_error) {
    if (_closing) return;
    background->submit(std::move(to), std::move(fn), std::move(on_done), error_prefix, std::move(on_error));
}

void VeltranoQtGUI::_run_in_background(Receiver to, BackgroundWork::Job fn, BackgroundWork::FinishedFn on_done) {
    background->run_in_background(std::move(to), std::move(fn), std::move(on_done));
}

void VeltranoQtGUI::_tick() {
    if (!_closing) background->tick();
}

void VeltranoQtGUI::_set_status(const QString& text) { reporter->_set_status(text); }

void VeltranoQtGUI::_toast_queue_event(const QString& kind, const QVariantMap& payload) {
    reporter->_toast_queue_event(kind, payload);
}

void VeltranoQtGUI::_hand_over_download(const nlohmann::json& track, const std::string& quality) {
    if (!_closing) downloader->enqueue(track, quality);
}

void VeltranoQtGUI::set_startup_window_mode(const QString& mode, bool apply_now) {
    window_geometry->set_startup_window_mode(mode, apply_now);
}

void VeltranoQtGUI::_stop_download_loop() {
    if (download_loop_ended_) return;
    download_loop_ended_ = downloader->stop(DOWNLOAD_STOP_WAIT);
}

void VeltranoQtGUI::_on_downloader_completed(const nlohmann::json& track, const std::string& path) {
    background->post_call(self_, [this, track, path] { emit download_finished(track, path); });
    // The timer would drain too; this only saves the wait.
    background->request_drain_now();
}

bool VeltranoQtGUI::_background_settled() {
    // Every wait here is bounded. A job still running on any lane (a pool
    // job, a write of the durable lane that outlived the close's wait, a
    // dedicated-thread job blocked on the store) would make the destructor
    // wait for it without a bound: the caller abandons it with the process.
    return background->wait_for_pool(SETTLE_WAIT_MS) && background->wait_for_durable(SETTLE_WAIT_MS) &&
           download_loop_ended_ && background->background_job_count() == 0;
}

}  // namespace veltrano
