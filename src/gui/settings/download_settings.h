#pragma once
// The Downloads category: the download folder (saved with its button and
// handed to the engine at once, refused when downloads could not be written
// there) and the download quality (saved on change).
#include <QWidget>

#include "gui/settings/settings_category.h"

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace veltrano {

struct SettingsServices;

class DownloadSettings : public SettingsCategory {
    Q_OBJECT
public:
    DownloadSettings(const SettingsServices& services, std::function<void(const QString&)> report,
                     QWidget* parent = nullptr);

    // Fills the controls from the configuration, writing nothing.
    void load();
    void on_save_path();
    void on_save_download_quality();
    // The folder dialog: the chosen folder is put in the field and saved.
    void on_browse_path();

    // Asks the user for a folder, starting at `start`; empty when cancelled.
    // Replaceable so the page can be driven without a modal dialog.
    std::function<QString(QWidget* parent, const QString& start)> choose_folder;

    QLineEdit* path_input;
    QPushButton* path_browse_btn;
    QPushButton* path_save_btn;
    QComboBox* download_quality_combo;

private:
    const SettingsServices& services_;
    std::function<void(const QString&)> report_;
};

}  // namespace veltrano
