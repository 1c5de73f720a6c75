/*
 * Builds the Account category's statistics group from a table of five rows, two label/value pairs
 * per grid row, and stores each value label in its public member. show_statistics writes values
 * into those labels by position, so its input order must match the table order.
 */
#include "gui/settings/account_settings.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/settings/settings_form.h"

namespace veltrano {

AccountSettings::AccountSettings(QWidget* parent) : SettingsCategory(parent) { _build_account_tab(); }

void AccountSettings::_build_account_tab() {

    // "&&" shows one ampersand; a single one would mark a keyboard mnemonic.
    statistics_group = make_group(QStringLiteral("Account && Statistics"), this);
    auto* grid = new QGridLayout(statistics_group);
    grid->setContentsMargins(14, 16, 14, 12);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(10);
    // Columns 1 and 3 hold the values, so extra width goes to them rather than to the names.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // Each entry pairs a label text with the member that receives its value label, so the loop
    // fills the members in table order.
    const struct {
        const char* label;
        const char* object_name;
        QLabel** value;
    } rows[] = {
        {"Total Downloaded Items", "total_downloads_value_lbl", &total_downloads_value_lbl},
        {"Total Downloaded Size", "total_size_value_lbl", &total_size_value_lbl},
        {"Preferred Genre", "preferred_genre_value_lbl", &preferred_genre_value_lbl},
        {"Preferred BPM", "preferred_bpm_value_lbl", &preferred_bpm_value_lbl},
        {"Preferred Key", "preferred_key_value_lbl", &preferred_key_value_lbl},
    };
    int index = 0;
    for (const auto& row : rows) {
        auto* name = new QLabel(QString::fromLatin1(row.label), statistics_group);
        name->setObjectName(QStringLiteral("mutedLabel"));
        // "-" stays until the first statistics refresh.
        auto* value = new QLabel(QStringLiteral("-"), statistics_group);
        value->setObjectName(QStringLiteral("accountStatValue"));
        // The value label alone has no text naming its meaning; the accessible name gives it the
        // row's label.
        value->setAccessibleName(QString::fromLatin1(row.label));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        *row.value = value;
        // Two label-value pairs per grid row.
        grid->addWidget(name, index / 2, (index % 2) * 2);
        // Example: index 3 (Preferred BPM) goes to row 1, columns 2 and 3; index 4 (Preferred Key)
        // goes to row 2, columns 0 and 1.
        grid->addWidget(value, index / 2, (index % 2) * 2 + 1);
        ++index;
    }
    column->addWidget(statistics_group);
    column->addStretch(1);
}

void AccountSettings::show_statistics(const QStringList& five_values) {
    QLabel* const labels[] = {total_downloads_value_lbl, total_size_value_lbl, preferred_genre_value_lbl,
                              preferred_bpm_value_lbl, preferred_key_value_lbl};
    // Stops at whichever runs out first: three values update only the first three labels, and
    // entries past the fifth are ignored.
    for (int i = 0; i < 5 && i < five_values.size(); ++i) labels[i]->setText(five_values[i]);
}

}  // namespace veltrano
