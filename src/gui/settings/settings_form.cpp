/*
 * Builds the shared pieces of a Settings category page and routes its writes. The hint card is
 * appended to the page's own layout, so the page must already have a QVBoxLayout, as
 * SettingsCategory gives it. Groups get a two-column grid whose field column stretches, and rows
 * are stacked one below another. Writes go through store_if_changed, which compares against a
 * configuration snapshot first. Saves run inside run_save, so a thrown failure becomes a report.
 */
#include "gui/settings/settings_form.h"

#include <QGridLayout>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <exception>

#include "gui/foundation/style/design_tokens.h"

namespace veltrano {

namespace {

// Relies on the page's layout being the QVBoxLayout made by SettingsCategory; static_cast checks
// nothing.
QVBoxLayout* page_column(QWidget* page) { return static_cast<QVBoxLayout*>(page->layout()); }

}  // namespace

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
    page_column(page)->addWidget(card);
}

QGroupBox* make_group(const QString& title, QWidget* parent) { return new QGroupBox(title, parent); }

QGridLayout* make_form(QGroupBox* group) {
    auto* form = new QGridLayout(group);
    form->setContentsMargins(14, 16, 14, 12);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    form->setColumnStretch(1, 1);
    return form;
}

void add_form_row(QGridLayout* form, QLabel* label, QWidget* field) {
    // count() is checked first so an empty grid starts at row 0 whatever rowCount() reports; after
    // that each row goes just past the last one, e.g. after rows 0 to 2 the next goes at 3.
    const int row = form->count() == 0 ? 0 : form->rowCount();
    form->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    form->addWidget(field, row, 1);
}

void add_form_row(QGridLayout* form, QLabel* label, QLayout* field) {
    const int row = form->count() == 0 ? 0 : form->rowCount();
    form->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    form->addLayout(field, row, 1);
}

QLabel* make_form_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("mutedLabel"));
    label->setFixedWidth(DESIGN_TOKENS.form_label_w);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

bool store_if_changed(ConfigManager& config, const std::string& key, const ConfigValue& value) {
    // The whole store is snapshotted and the key looked up; a missing key or a snapshot that is
    // not an object always leads to a write.
    const ConfigValue snapshot = config.snapshot();
    if (snapshot.is_object()) {
        const auto found = snapshot.find(key);
        if (found != snapshot.end() && *found == value) return false;
    }
    config.set(key, value);
    return true;
}

void run_save(const std::function<void()>& save, const std::function<void(const QString&)>& report) {
    try {
        save();
    } catch (const std::exception& exc) {
        // Only std::exception is caught; with an empty report the failure is still swallowed, just
        // not shown.
        if (report) report(QStringLiteral("Settings not saved: ") + QString::fromUtf8(exc.what()));
    }
}

}  // namespace veltrano
