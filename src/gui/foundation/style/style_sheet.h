#pragma once
// The main window's one style sheet: dark theme with an orange accent,
// addressing widgets by class and by object name. Pages opt into a look by
// giving their widgets the object names used here.
#include <QString>

namespace veltrano {

// The full sheet; built once per call, set once on the main window.
QString build_main_style_sheet();

}  // namespace veltrano
