/*
 * Builds the Settings page: a top bar with the title, a delayed "Refreshing..." label and a
 * feedback label, over a scroll area holding a tab widget with the five category pages.
 * Construction creates the categories and hands each the shared services and a report callback
 * that goes through this page. It then sets one keyboard focus order across the categories, loads
 * the configuration if there is one, and queues a statistics refresh. Feedback fades on a timer
 * unless it is a refusal; report also forwards the text to the window's status line.
 */
#include "gui/foundation/style/style_sheet.h"
#include "gui/settings/settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/settings/account_settings.h"
#include "gui/settings/download_settings.h"
#include "gui/settings/file_rules_settings.h"
#include "gui/settings/shortcut_settings.h"
#include "gui/settings/workflow_settings.h"

namespace veltrano {

SettingsPage::SettingsPage(SettingsServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    _build_settings_tab();
}

void SettingsPage::_build_settings_tab() {
    setObjectName(QStringLiteral("settingsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top_bar = new QFrame(this);
    top_bar->setObjectName(QStringLiteral("settingsTopBar"));
    auto* top = new QHBoxLayout(top_bar);
    top->setContentsMargins(14, 12, 14, 8);
    top->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Settings"), top_bar);
    title->setObjectName(QStringLiteral("sectionTitle"));
    top->addWidget(title);
    settings_loading_lbl = new QLabel(QStringLiteral("Refreshing..."), top_bar);
    settings_loading_lbl->setObjectName(QStringLiteral("mutedLabel"));
    settings_loading_lbl->hide();
    top->addWidget(settings_loading_lbl);
    top->addStretch(1);
    settings_feedback_lbl = new QLabel(top_bar);
    settings_feedback_lbl->setObjectName(QStringLiteral("settingsFeedback"));
    settings_feedback_lbl->setAccessibleName(QStringLiteral("Settings status"));
    settings_feedback_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(settings_feedback_lbl);
    column->addWidget(top_bar);

    settings_scroll = new QScrollArea(this);
    settings_scroll->setObjectName(QStringLiteral("settingsScroll"));
    // The content follows the viewport's size, so the tabs take the full width and a scroll bar
    // appears only when the content is taller.
    settings_scroll->setWidgetResizable(true);
    settings_scroll->setFrameShape(QFrame::NoFrame);
    // Only the controls inside take the focus; the area itself shows none.
    settings_scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(settings_scroll);
    content->setObjectName(QStringLiteral("settingsContent"));
    auto* content_column = new QVBoxLayout(content);
    content_column->setContentsMargins(14, 12, 14, 12);
    content_column->setSpacing(12);
    settings_category_tabs = new QTabWidget(content);
    settings_category_tabs->setObjectName(QStringLiteral("settingsCategoryTabs"));
    settings_category_tabs->tabBar()->setAccessibleName(QStringLiteral("Settings categories"));
    settings_category_tabs->tabBar()->setAccessibleDescription(
        QStringLiteral("Chooses the settings category shown; the arrow keys move between them"));
    content_column->addWidget(settings_category_tabs, 1);
    settings_scroll->setWidget(content);
    column->addWidget(settings_scroll, 1);

    // Both lambdas go through this page: report reaches the page label and the status line, while
    // feedback only reaches the page label.
    const auto report_fn = [this](const QString& text) { report(text); };
    const auto feedback_fn = [this](const QString& text) { show_feedback(text); };
    // Account gets no services; the other four receive services_, which this page keeps for its
    // whole life, and FileRulesSettings holds it by reference.
    account = new AccountSettings(settings_category_tabs);
    downloads = new DownloadSettings(services_, report_fn, settings_category_tabs);
    workflow = new WorkflowSettings(services_, report_fn, settings_category_tabs);
    file_rules = new FileRulesSettings(services_, report_fn, settings_category_tabs);
    shortcuts = new ShortcutSettings(services_, report_fn, feedback_fn, settings_category_tabs);
    settings_category_tabs->addTab(account, QStringLiteral("Account"));
    settings_category_tabs->addTab(downloads, QStringLiteral("Downloads"));
    settings_category_tabs->addTab(workflow, QStringLiteral("Workflow"));
    settings_category_tabs->addTab(file_rules, QStringLiteral("File Rules"));
    settings_category_tabs->addTab(shortcuts, QStringLiteral("Shortcuts"));
    // Read as the tab bar's description for the category shown.
    for (int tab = 0; tab < settings_category_tabs->count(); ++tab)
        settings_category_tabs->setTabToolTip(
            tab, QStringLiteral("%1 settings").arg(settings_category_tabs->tabText(tab)));
    // Every tool button under the tab bar, the overflow arrows among them, gets the same
    // description.
    for (QToolButton* scroll : settings_category_tabs->tabBar()->findChildren<QToolButton*>())
        scroll->setAccessibleDescription(QStringLiteral("Shows more settings categories"));
    // Mirrored on the page so members() and the focus chain can name them directly.
    shortcut_reset_btn = shortcuts->shortcut_reset_btn;
    shortcut_save_btn = shortcuts->shortcut_save_btn;
    // The first addTab changed the current index before this connection existed, so the initial
    // fit is made by hand on the next line.
    connect(settings_category_tabs, &QTabWidget::currentChanged, this, &SettingsPage::_fit_to_category);
    _fit_to_category(settings_category_tabs->currentIndex());
    // Run only after every category has built its widgets, since the chain reads them.
    _set_focus_order();

    loading_timer_ = new QTimer(this);
    loading_timer_->setSingleShot(true);
    loading_timer_->setInterval(LOADING_LABEL_DELAY_MS);
    // The label appears only if loading is still on when the delay ends, so a quick refresh never
    // makes it flash.
    connect(loading_timer_, &QTimer::timeout, this, [this] {
        if (statistics_loading_) settings_loading_lbl->show();
    });
    feedback_timer_ = new QTimer(this);
    feedback_timer_->setSingleShot(true);
    feedback_timer_->setInterval(FEEDBACK_VISIBLE_MS);
    // Clearing ends a confirmation; show_feedback stops this timer for a refusal so that one
    // stays.
    connect(feedback_timer_, &QTimer::timeout, settings_feedback_lbl, &QLabel::clear);

    // ShortcutSettings::load dereferences the config, so load runs only when a store is present.
    if (services_.config) load();
    // A zero-delay timer emits the request after construction, once a receiver has had the chance
    // to connect to stats_refresh_requested.
    QTimer::singleShot(0, this, [this] { request_stats_refresh(); });
}

void SettingsPage::load() {
    downloads->load();
    workflow->load();
    file_rules->_load_advanced_settings();
    shortcuts->load();
}

void SettingsPage::_fit_to_category(int index) {
    // Ignored pages offer no size to the tab widget's stack, so only the shown category sets the
    // scroll height; switching tabs recomputes it.
    for (int i = 0; i < settings_category_tabs->count(); ++i) {
        QWidget* page = settings_category_tabs->widget(i);
        const QSizePolicy::Policy policy = i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        page->setSizePolicy(policy, policy);
    }
    // Makes the layouts above recompute now that the size policies changed.
    settings_category_tabs->updateGeometry();
}

void SettingsPage::_set_focus_order() {
    // The order runs Workflow's startup mode first, then Downloads, File Rules, the rest of
    // Workflow and Shortcuts, which is not the tab order.
    std::vector<QWidget*> chain{workflow->startup_window_mode_combo, workflow->startup_window_mode_apply_btn,
                                downloads->path_input,               downloads->path_browse_btn,
                                downloads->path_save_btn,
                                downloads->download_quality_combo,   file_rules->template_list,
                                file_rules->template_tokens,         file_rules->track_exists_combo,
                                file_rules->key_system_combo};
    // Template edits, workflow options and shortcut editors vary in count, so they are appended
    // from the categories' own lists.
    for (const auto& [edit, setting] : file_rules->template_edits()) chain.push_back(edit);
    chain.insert(chain.end(), {file_rules->mapping_toggle, file_rules->tag_mappings_input,
                               file_rules->save_advanced_btn});
    for (const auto& [box, setting] : workflow->options()) chain.push_back(box);
    chain.push_back(workflow->qol_save_btn);
    for (QKeySequenceEdit* editor : shortcuts->editors_in_order()) chain.push_back(editor);
    chain.insert(chain.end(), {shortcut_reset_btn, shortcut_save_btn});
    // Each pair links one widget to the next one; a chain of fewer than two sets nothing.
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void SettingsPage::request_stats_refresh(bool force) {
    // Counted even when nothing is connected to the signal.
    ++stats_refresh_requests_;
    emit stats_refresh_requested(force);
}

void SettingsPage::show_statistics(const QStringList& five_values) { account->show_statistics(five_values); }

void SettingsPage::set_statistics_loading(bool active) {
    statistics_loading_ = active;
    // start() restarts a running timer, so repeated "on" calls push the label's appearance back by
    // a full delay.
    if (active) {
        loading_timer_->start();
        return;
    }
    // Stopping and hiding covers both a pending timer and a label already shown.
    loading_timer_->stop();
    settings_loading_lbl->hide();
}

void SettingsPage::show_feedback(const QString& text) {
    // "... not saved: {reason}" means the user has to act: it shows in the error
    // colour and stays until the next message instead of fading like a confirmation.
    const bool refusal = text.contains(QLatin1String(" not saved: "));
    set_style_property(settings_feedback_lbl, "feedbackLevel",
                       refusal ? QStringLiteral("error") : QStringLiteral("info"));
    settings_feedback_lbl->setText(text);
    // Stopping the timer keeps an earlier confirmation's timeout from clearing the refusal.
    if (refusal)
        feedback_timer_->stop();
    else
        feedback_timer_->start();
}

// True while a confirmation counts down to being cleared; false after a refusal or once the text
// has faded.
bool SettingsPage::feedback_fades() const { return feedback_timer_->isActive(); }

void SettingsPage::report(const QString& text) {
    show_feedback(text);
    // Like every SettingsServices hook, the status hook may be empty.
    if (services_.set_status) services_.set_status(text);
}

std::map<QString, QWidget*> SettingsPage::members() const {
    // Only these fourteen widgets are named; the template edits, workflow options and shortcut
    // editors are not in the map.
    return {
        {QStringLiteral("path_input"), downloads->path_input},
        {QStringLiteral("path_browse_btn"), downloads->path_browse_btn},
        {QStringLiteral("path_save_btn"), downloads->path_save_btn},
        {QStringLiteral("download_quality_combo"), downloads->download_quality_combo},
        {QStringLiteral("startup_window_mode_combo"), workflow->startup_window_mode_combo},
        {QStringLiteral("startup_window_mode_apply_btn"), workflow->startup_window_mode_apply_btn},
        {QStringLiteral("qol_save_btn"), workflow->qol_save_btn},
        {QStringLiteral("track_exists_combo"), file_rules->track_exists_combo},
        {QStringLiteral("key_system_combo"), file_rules->key_system_combo},
        {QStringLiteral("mapping_toggle"), file_rules->mapping_toggle},
        {QStringLiteral("save_advanced_btn"), file_rules->save_advanced_btn},
        {QStringLiteral("shortcut_reset_btn"), shortcut_reset_btn},
        {QStringLiteral("shortcut_save_btn"), shortcut_save_btn},
        {QStringLiteral("settings_loading_lbl"), settings_loading_lbl},
    };
}

const std::map<QString, QKeySequenceEdit*>& SettingsPage::shortcut_editors() const {
    // A reference to the category's own map, valid while that category exists.
    return shortcuts->shortcut_editors();
}

}  // namespace veltrano
