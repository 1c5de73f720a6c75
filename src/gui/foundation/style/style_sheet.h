#pragma once
// The main window's one style sheet: dark theme with an orange accent,
// addressing widgets by class and by object name. Pages opt into a look by
// giving their widgets the object names used here.
#include <QString>
#include <QVariant>

class QWidget;

namespace veltrano {

// The full sheet; built once per call, set once on the main window.
QString build_main_style_sheet();

// Sets a property the sheet selects on (`previewFault`, `feedbackLevel`, ...)
// and, when it changed, polishes the widget again so the look follows.
void set_style_property(QWidget* widget, const char* name, const QVariant& value);

}  // namespace veltrano
