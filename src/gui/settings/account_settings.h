#pragma once
// The Account category: the download statistics, filled by the Downloaded
// page's statistics refresh. Account rows may be added to `column` above
// the statistics group.
#include <QStringList>
#include <QWidget>

#include "gui/settings/settings_category.h"

class QGroupBox;
class QLabel;
class QVBoxLayout;

namespace veltrano {

class AccountSettings : public SettingsCategory {
    Q_OBJECT
public:
    explicit AccountSettings(QWidget* parent = nullptr);

    // The five values in label order; missing entries leave their label as it is.
    void show_statistics(const QStringList& five_values);

    QGroupBox* statistics_group;
    QLabel* total_downloads_value_lbl;
    QLabel* total_size_value_lbl;
    QLabel* preferred_genre_value_lbl;
    QLabel* preferred_bpm_value_lbl;
    QLabel* preferred_key_value_lbl;

private:
    void _build_account_tab();
};

}  // namespace veltrano
