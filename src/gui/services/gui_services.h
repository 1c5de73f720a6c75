#pragma once
// GuiServices: what the window's pages share — built once by the window and
// handed to each page's constructor, so a page wires itself and a test can
// build a page with services and no window.
#include <QString>

namespace veltrano {

class BackgroundWork;
class ConfigManager;
class Downloader;
class HistoryDB;
class StatusReporter;
class StoreSession;
class TrackArtwork;
class VeltranoAPI;
class WindowGeometry;

struct GuiServices {
    ConfigManager& config;
    VeltranoAPI& api;
    Downloader& engine;
    HistoryDB& history;
    BackgroundWork& work;
    // Status line, notices (toasts) and desktop notifications.
    StatusReporter& reporter;
    StoreSession& session;
    TrackArtwork& artwork;
    // Start-up window geometry; null where no window is shown.
    WindowGeometry* geometry = nullptr;
    // Private cache folder of the previews.
    QString cache_dir;

    void status(const QString& text) const;
    // A notice for the outcome of something the user asked for: `level` is
    // "info", "success", "warn" or "error".
    void notify(const QString& level, const QString& title, const QString& detail) const;
};

}  // namespace veltrano
