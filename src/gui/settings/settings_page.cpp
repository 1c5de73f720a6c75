#include "gui/settings/settings_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/shell/shell_navigation.h"

namespace veltrano {

namespace {

QWidget* make_category_page(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("settingsTabPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(12);
    return page;
}

void add_hint_card(QWidget* page, const QString& title, const QString& body) {
    auto* card = new QFrame(page);
    card->setObjectName(QStringLiteral("settingsHintCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    auto* title_lbl = new QLabel(title, card);
    title_lbl->setObjectName(QStringLiteral("settingsHintTitle"));
    auto* body_lbl = new QLabel(body, card);
    body_lbl->setObjectName(QStringLiteral("settingsHintBody"));
    body_lbl->setWordWrap(true);
    column->addWidget(title_lbl);
    column->addWidget(body_lbl);
    page->layout()->addWidget(card);
}

}  // namespace

SettingsPage::SettingsPage(const std::map<QString, QString>& current_sequences, QWidget* parent)
    : QWidget(parent) {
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
    column->addWidget(top_bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("settingsContent"));
    auto* content_column = new QVBoxLayout(content);
    content_column->setContentsMargins(14, 12, 14, 12);
    content_column->setSpacing(12);
    settings_category_tabs = new QTabWidget(content);
    settings_category_tabs->setObjectName(QStringLiteral("settingsCategoryTabs"));
    content_column->addWidget(settings_category_tabs, 1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    for (const char* name : {"Account", "Downloads", "Workflow", "File Rules"}) {
        QWidget* page = make_category_page(settings_category_tabs);
        static_cast<QVBoxLayout*>(page->layout())->addStretch(1);
        settings_category_tabs->addTab(page, QString::fromLatin1(name));
    }
    settings_category_tabs->addTab(build_shortcuts_page(current_sequences), QStringLiteral("Shortcuts"));
}

QWidget* SettingsPage::build_shortcuts_page(const std::map<QString, QString>& current_sequences) {
    QWidget* page = make_category_page(settings_category_tabs);
    add_hint_card(page, QStringLiteral("Keyboard shortcuts"),
                  QStringLiteral("Click a shortcut field and press the new key sequence. Empty "
                                 "fields disable that action."));
    auto* group = new QGroupBox(QStringLiteral("Shortcut Configuration"), page);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(14, 16, 14, 12);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(9);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const ShortcutDef& def : ShellNavigation::SHORTCUTS()) {
        const QString key = QString::fromLatin1(def.key);
        const QString label_text = QString::fromLatin1(def.label);
        auto* label = new QLabel(label_text, group);
        label->setObjectName(QStringLiteral("mutedLabel"));
        auto* editor = new QKeySequenceEdit(group);
        editor->setAccessibleName(label_text);
        const auto current = current_sequences.find(key);
        if (current != current_sequences.end())
            editor->setKeySequence(QKeySequence(current->second, QKeySequence::NativeText));
        grid->addWidget(label, row, 0);
        grid->addWidget(editor, row, 1);
        shortcut_editors_[key] = editor;
        ++row;
    }
    page->layout()->addWidget(group);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    shortcut_reset_btn = new QPushButton(QStringLiteral("Reset Defaults"), page);
    shortcut_reset_btn->setObjectName(QStringLiteral("secondaryButton"));
    shortcut_save_btn = new QPushButton(QStringLiteral("Save Shortcuts"), page);
    buttons->addWidget(shortcut_reset_btn);
    buttons->addWidget(shortcut_save_btn);
    static_cast<QVBoxLayout*>(page->layout())->addLayout(buttons);
    static_cast<QVBoxLayout*>(page->layout())->addStretch(1);
    return page;
}

void SettingsPage::request_stats_refresh(bool /*force*/) { ++stats_refresh_requests_; }

}  // namespace veltrano
