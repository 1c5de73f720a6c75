/*
 * Builds the Workflow settings page: a start-up window mode combo with an Apply button, and eight
 * check boxes, each tied to a BoolSetting, saved by one button. The constructor records each box
 * with its setting in options_, and both load and _save_workflow_options walk that list, so one
 * table row is enough for a box to be created, loaded and saved. load must run before the widgets
 * show stored values, and it blocks signals while it sets them. Both buttons run their work
 * through run_save with report_, which carries the confirmation text.
 */
#include "gui/settings/workflow_settings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "gui/settings/no_wheel_combo_box.h"
#include "gui/settings/settings_form.h"
#include "gui/settings/settings_services.h"
#include "gui/foundation/window_geometry.h"

namespace veltrano {

namespace {

// Combo texts in the order of WindowGeometry::STARTUP_WINDOW_MODES().
const QStringList& mode_texts() {
    // Indices are shared with WindowGeometry::STARTUP_WINDOW_MODES(), so the order here must match
    // that list entry for entry.
    static const QStringList texts{QStringLiteral("Adaptive (Recommended)"), QStringLiteral("Maximized"),
                                   QStringLiteral("Remember Last Size")};
    return texts;
}

}  // namespace

QString WorkflowSettings::mode_of_combo_text(const QString& text) {
    // Text not in the list gives -1 and falls back to "adaptive". For example, "Maximized" is
    // index 1, which picks entry 1 of STARTUP_WINDOW_MODES().
    const qsizetype index = mode_texts().indexOf(text);
    return index < 0 ? QStringLiteral("adaptive") : WindowGeometry::STARTUP_WINDOW_MODES().at(index);
}

WorkflowSettings::WorkflowSettings(const SettingsServices& services, std::function<void(const QString&)> report,
                                   QWidget* parent)
    : SettingsCategory(parent), services_(services), report_(std::move(report)) {
    add_hint_card(this, QStringLiteral("Queue behavior"),
                  QStringLiteral("Tune how the app responds after tracks are added and how much confirmation it "
                                 "asks for during queue actions."));

    QGroupBox* startup = make_group(QStringLiteral("Window Startup"), this);
    QGridLayout* form = make_form(startup);
    auto* mode_row = new QHBoxLayout;
    mode_row->setSpacing(8);
    startup_window_mode_combo = new NoWheelComboBox(startup);
    startup_window_mode_combo->addItems(mode_texts());
    startup_window_mode_combo->setAccessibleName(QStringLiteral("Startup window mode"));
    startup_window_mode_combo->setToolTip(QStringLiteral("How the window opens when the program starts"));
    startup_window_mode_apply_btn = new QPushButton(QStringLiteral("Apply"), startup);
    startup_window_mode_apply_btn->setAccessibleName(QStringLiteral("Apply startup window mode"));
    startup_window_mode_apply_btn->setToolTip(QStringLiteral("Saves the startup mode and applies it now"));
    mode_row->addWidget(startup_window_mode_combo, 1);
    mode_row->addWidget(startup_window_mode_apply_btn);
    add_form_row(form, make_form_label(QStringLiteral("Startup Mode"), startup), mode_row);
    column->addWidget(startup);

    // In a Qt group title a single & marks a shortcut letter, so "&&" shows one literal ampersand.
    QGroupBox* options = make_group(QStringLiteral("Queue && Notification Options"), this);
    auto* list = new QVBoxLayout(options);
    list->setContentsMargins(14, 16, 14, 12);
    list->setSpacing(8);
    // Each row gives the label, the member that receives the new box, and the setting it stands
    // for. The loop below fills the members and options_ in this order, which is also the page
    // order.
    const struct {
        const char* text;
        QCheckBox** box;
        const BoolSetting* setting;
    } rows[] = {
        {"Auto-start queue after tracks are added", &qol_auto_start_queue_check, &settings::AUTO_START_QUEUE_ON_ADDED},
        {"Show in-app queue notifications", &qol_toast_check, &settings::SHOW_QUEUE_TOASTS},
        {"Allow OS notifications for completed queue events", &qol_os_notifications_check,
         &settings::ALLOW_OS_NOTIFICATIONS},
        {"Confirm before clearing/removing queue items", &qol_confirm_destructive_check,
         &settings::CONFIRM_QUEUE_DESTRUCTIVE_ACTIONS},
        {"Open download folder when queue completes", &qol_open_folder_done_check,
         &settings::OPEN_FOLDER_AFTER_QUEUE_COMPLETE},
        {"Show playlist preview before queueing URL lists", &qol_playlist_preview_check,
         &settings::SHOW_PLAYLIST_PREVIEW_BEFORE_QUEUE},
        {"Restore the waiting queue when the program starts", &qol_restore_queue_check,
         &settings::RESTORE_QUEUE_ON_START},
        {"Retry downloads that fail for a passing reason (time-out, connection, server error)",
         &qol_auto_retry_check, &settings::AUTO_RETRY_TRANSIENT_FAILURES},
    };
    for (const auto& row : rows) {
        *row.box = new QCheckBox(QString::fromLatin1(row.text), options);
        (*row.box)->setAccessibleDescription(QStringLiteral("Queue and notification option; Save Workflow Options keeps it"));
        list->addWidget(*row.box);
        // This pairing is the only link between a box and its setting; load and save rely on it.
        options_.emplace_back(*row.box, row.setting);
    }
    list->addSpacing(6);
    auto* save_row = new QHBoxLayout;
    save_row->addStretch(1);
    qol_save_btn = new QPushButton(QStringLiteral("Save Workflow Options"), options);
    qol_save_btn->setAccessibleName(QStringLiteral("Save workflow options"));
    qol_save_btn->setToolTip(QStringLiteral("Saves the queue and notification options"));
    save_row->addWidget(qol_save_btn);
    list->addLayout(save_row);
    column->addWidget(options);
    column->addStretch(1);

    // The Apply button handles only the start-up mode and the save button only the check boxes;
    // neither touches the other's state.
    connect(startup_window_mode_apply_btn, &QPushButton::clicked, this,
            [this] { run_save([this] { _apply_startup_window_mode_setting(); }, report_); });
    connect(qol_save_btn, &QPushButton::clicked, this,
            [this] { run_save([this] { _save_workflow_options(); }, report_); });
}

void WorkflowSettings::load() {
    const ConfigManager& config = *services_.config;
    // The stored text is normalized first. The combo index is then its position in
    // STARTUP_WINDOW_MODES, which matches the position of its text in mode_texts.
    const QString mode = WindowGeometry::normalize_mode(
        QString::fromStdString(config.get_string(settings::STARTUP_WINDOW_MODE)));
    {
        // Blocking signals keeps the programmatic change from firing the combo's change signals
        // during load.
        const QSignalBlocker block(startup_window_mode_combo);
        startup_window_mode_combo->setCurrentIndex(
            static_cast<int>(WindowGeometry::STARTUP_WINDOW_MODES().indexOf(mode)));
    }
    // Each box shows the stored bool of the setting paired with it.
    for (const auto& [box, setting] : options_) {
        const QSignalBlocker block(box);
        box->setChecked(config.get_bool(*setting));
    }
}

void WorkflowSettings::_apply_startup_window_mode_setting() {
    const QString text = startup_window_mode_combo->currentText();
    const QString mode = mode_of_combo_text(text);
    // When the window supplies apply_startup_mode, it takes the mode. Otherwise the mode is only
    // written under the config key.
    if (services_.apply_startup_mode)
        services_.apply_startup_mode(mode);
    else
        services_.config->set(settings::STARTUP_WINDOW_MODE.key, mode.toStdString());
    // The message uses the visible combo text, not the mode key.
    report_(QStringLiteral("Startup mode set to %1.").arg(text));
}

void WorkflowSettings::_save_workflow_options() {
    // Every box's state is handed to store_if_changed under its setting's key, and the
    // confirmation is reported afterwards in every case.
    for (const auto& [box, setting] : options_) store_if_changed(*services_.config, setting->key, box->isChecked());
    report_(QStringLiteral("Workflow options saved."));
}

}  // namespace veltrano
