/*
 * Builds the Downloads category: a folder row (field, Browse, Save) and a quality combo in one
 * form group. load fills both controls from the configuration with the combo's signals blocked.
 * Saves go through run_save with the report callback. A folder is stored only after
 * download_folder_problem accepts it; it is then handed to the engine and the folder_saved hook
 * through the optional services. The quality is stored on every index change.
 */
#include "gui/settings/download_settings.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <algorithm>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "gui/settings/download_folder_check.h"
#include "gui/settings/no_wheel_combo_box.h"
#include "gui/settings/settings_form.h"
#include "gui/settings/settings_services.h"
#include "platform/paths.h"

namespace veltrano {

DownloadSettings::DownloadSettings(const SettingsServices& services, std::function<void(const QString&)> report,
                                   QWidget* parent)
    : SettingsCategory(parent), services_(services), report_(std::move(report)) {
    add_hint_card(this, QStringLiteral("Download defaults"),
                  QStringLiteral("Set the default destination and quality used by new queue items."));

    QGroupBox* group = make_group(QStringLiteral("Download Defaults"), this);
    QGridLayout* form = make_form(group);
    auto* folder_row = new QHBoxLayout;
    folder_row->setSpacing(8);
    path_input = new QLineEdit(group);
    path_input->setAccessibleName(QStringLiteral("Download folder input"));
    path_input->setToolTip(QStringLiteral("Folder new downloads are saved in; Return saves it"));
    path_browse_btn = new QPushButton(QStringLiteral("Browse\u2026"), group);
    path_browse_btn->setObjectName(QStringLiteral("secondaryButton"));
    path_browse_btn->setAccessibleName(QStringLiteral("Choose download folder"));
    path_browse_btn->setToolTip(QStringLiteral("Chooses the download folder in a folder dialog and saves it"));
    path_save_btn = new QPushButton(QStringLiteral("Save"), group);
    path_save_btn->setAccessibleName(QStringLiteral("Save download folder"));
    path_save_btn->setToolTip(QStringLiteral("Saves the download folder"));
    folder_row->addWidget(path_input, 1);
    folder_row->addWidget(path_browse_btn);
    folder_row->addWidget(path_save_btn);
    add_form_row(form, make_form_label(QStringLiteral("Download Folder"), group), folder_row);

    download_quality_combo = new NoWheelComboBox(group);
    // Item order is the level: index i stands for stored level i, both when loading and when
    // saving.
    download_quality_combo->addItems({QStringLiteral("0 - Low (AAC 96k)"), QStringLiteral("1 - Medium (AAC 128k)"),
                                      QStringLiteral("2 - High (AAC 256k)"), QStringLiteral("3 - Lossless (FLAC)"),
                                      QStringLiteral("4 - Max (FLAC)")});
    download_quality_combo->setAccessibleName(QStringLiteral("Download quality"));
    download_quality_combo->setToolTip(QStringLiteral("Format and bit rate of tracks queued from now on"));
    add_form_row(form, make_form_label(QStringLiteral("Download Quality"), group), download_quality_combo);
    column->addWidget(group);
    column->addStretch(1);

    // Save and Return in the field share one save path.
    const auto save_path = [this] { run_save([this] { on_save_path(); }, report_); };
    connect(path_save_btn, &QPushButton::clicked, this, save_path);
    connect(path_input, &QLineEdit::returnPressed, this, save_path);
    // The default chooser is the modal folder dialog, which returns an empty string on cancel;
    // on_browse_path then changes nothing.
    choose_folder = [](QWidget* owner, const QString& start) {
        return QFileDialog::getExistingDirectory(owner, QStringLiteral("Choose Download Folder"), start);
    };
    connect(path_browse_btn, &QPushButton::clicked, this, &DownloadSettings::on_browse_path);
    connect(download_quality_combo, &QComboBox::currentIndexChanged, this,
            [this] { run_save([this] { on_save_download_quality(); }, report_); });
}

void DownloadSettings::load() {
    ConfigManager& config = *services_.config;
    // Without the blocker, setCurrentIndex below would fire the quality save connection.
    const QSignalBlocker block(download_quality_combo);
    path_input->setText(QString::fromStdString(config.get_string(settings::DOWNLOAD_FOLDER)));
    const QString level = QString::fromStdString(config.get_string(settings::DOWNLOAD_QUALITY_LEVEL)).trimmed();
    bool ok = false;
    const int index = level.toInt(&ok);
    // Only the five one-digit texts are levels; anything else shows level 4.
    const bool valid = ok && level.size() == 1 && index >= 0 && index <= 4;
    download_quality_combo->setCurrentIndex(valid ? index : 4);
}

void DownloadSettings::on_save_path() {
    const QString typed = path_input->text().trimmed();
    // A blank field saves nothing and reports nothing.
    if (typed.isEmpty()) return;
    // The checked, stored and shown folder is the result of expand_user and resolve_path, not the
    // typed text.
    const std::string folder = resolve_path(expand_user(typed.toStdString()));
    // Every download would fail in such a folder: the saved one stays, and the
    // typed text stays in the field to be corrected.
    if (const std::optional<QString> problem = download_folder_problem(folder)) {
        report_(QStringLiteral("Download folder not saved: ") + *problem);
        return;
    }
    services_.config->set(settings::DOWNLOAD_FOLDER, folder);
    // Both hooks are optional and skipped when empty; the configuration is written before the
    // engine is told.
    if (services_.set_engine_folder) services_.set_engine_folder(folder);
    path_input->setText(QString::fromStdString(folder));
    report_(QStringLiteral("Download folder saved"));
    if (services_.folder_saved) services_.folder_saved();
}

void DownloadSettings::on_browse_path() {
    if (!choose_folder) return;
    // The dialog opens where the field points, or at home when that is no folder.
    const QString typed = QString::fromStdString(expand_user(path_input->text().trimmed().toStdString()));
    // Example: an empty field or one naming no existing folder opens the dialog at the home
    // folder.
    const QString start = !typed.isEmpty() && QDir(typed).exists() ? typed : QDir::homePath();
    const QString chosen = choose_folder(this, start);
    if (chosen.isEmpty()) return;
    // Native separators for display; the choice is then saved through the same check as the Save
    // button.
    path_input->setText(QDir::toNativeSeparators(chosen));
    run_save([this] { on_save_path(); }, report_);
}

void DownloadSettings::on_save_download_quality() {
    // The clamp keeps the stored text to a single digit from 0 to 4; a current index of -1 (no
    // item) is stored as 0.
    const int index = std::clamp(download_quality_combo->currentIndex(), 0, 4);
    store_if_changed(*services_.config, settings::DOWNLOAD_QUALITY_LEVEL.key, std::to_string(index));
    report_(QStringLiteral("Download quality set to %1").arg(index));
}

}  // namespace veltrano
