// The Settings page wired to the window's services.
#include "downloader/downloader.h"
#include "gui/foundation/window_geometry.h"
#include "gui/services/gui_services.h"
#include "gui/settings/account_session_box.h"
#include "gui/settings/settings_page.h"

namespace veltrano {

namespace {

// Each hook captures a pointer to the shared services or to the page; the page is still under
// construction here, and the lambdas only use it when called later.
SettingsServices settings_services_of(const GuiServices& shared, SettingsPage* page) {
    SettingsServices services;
    services.config = &shared.config;
    services.set_status = [shared = &shared](const QString& text) { shared->status(text); };
    services.set_engine_folder = [engine = &shared.engine](const std::string& folder) {
        engine->set_dl_folder(folder);
    };
    services.folder_saved = [page] { emit page->download_folder_saved(); };
    // Without window geometry apply_startup_mode stays empty.
    if (WindowGeometry* geometry = shared.geometry)
        services.apply_startup_mode = [geometry](const QString& mode) { geometry->set_startup_window_mode(mode, true); };
    services.save_shortcuts = [page] { emit page->shortcuts_save_requested(); };
    services.reset_shortcuts = [page] { emit page->shortcuts_reset_requested(); };
    return services;
}

}  // namespace

SettingsPage::SettingsPage(const GuiServices& services, QWidget* parent)
    : SettingsPage(settings_services_of(services, this), parent) {
    attach_account_session_box(services.session, settings_category_tabs);
}

}  // namespace veltrano
