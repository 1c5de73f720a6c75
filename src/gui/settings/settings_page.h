#pragma once
// SettingsPage: page 3, `settingsView` — the categories of persisted
// preferences; the Shortcuts category holds one key-sequence editor per
// configurable shortcut.
#include <QString>
#include <QWidget>

#include <map>

class QKeySequenceEdit;
class QLabel;
class QPushButton;
class QTabWidget;

namespace veltrano {


class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // Each editor starts with `sequence_of(key)`.
    SettingsPage(const std::map<QString, QString>& current_sequences, QWidget* parent = nullptr);

    // Coalesced refresh of the download statistics shown on the Account page.
    void request_stats_refresh(bool force = false);
    int stats_refresh_requests() const { return stats_refresh_requests_; }

    const std::map<QString, QKeySequenceEdit*>& shortcut_editors() const { return shortcut_editors_; }

    QLabel* settings_loading_lbl;
    QTabWidget* settings_category_tabs;
    QPushButton* shortcut_reset_btn;
    QPushButton* shortcut_save_btn;

private:
    QWidget* build_shortcuts_page(const std::map<QString, QString>& current_sequences);

    std::map<QString, QKeySequenceEdit*> shortcut_editors_;
    int stats_refresh_requests_ = 0;
};

}  // namespace veltrano
