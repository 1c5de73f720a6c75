#pragma once
// Building blocks shared by the Settings categories: the hint card, group
// and form label, and the one way a category writes a key.
#include <QString>

#include <functional>
#include <string>

#include "config/config_manager.h"

class QGridLayout;
class QLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace veltrano {

// A `settingsHintCard` appended to the page's column.
void add_hint_card(QWidget* page, const QString& title, const QString& body);
// A group box with the page's standard contents margins.
QGroupBox* make_group(const QString& title, QWidget* parent);
// A two-column form on `group`: 12/10 spacing, labels left and vertically centred.
QGridLayout* make_form(QGroupBox* group);
// Appends a row: the label, then a field widget or a field layout.
void add_form_row(QGridLayout* form, QLabel* label, QWidget* field);
void add_form_row(QGridLayout* form, QLabel* label, QLayout* field);
// A muted form label of the design token's fixed width.
QLabel* make_form_label(const QString& text, QWidget* parent);

// Writes `value` under `key` unless the store already holds exactly that
// value: every write rewrites the whole file. True when it wrote.
bool store_if_changed(ConfigManager& config, const std::string& key, const ConfigValue& value);

// Runs a save; a write that fails is reported as "Settings not saved: {message}"
// instead of escaping into the event loop.
void run_save(const std::function<void()>& save, const std::function<void(const QString&)>& report);

}  // namespace veltrano
