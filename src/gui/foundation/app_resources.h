#pragma once
#include <QString>
// The program's compiled-in resources (icon.ico, headericon.png).
namespace veltrano {

// Registers the resource file of the GUI library. It is linked statically,
// so nothing would pull its resource object in otherwise. Safe to call again.
void load_app_resources();
// A resource file next to the program (its "veltrano_cli" folder first), else
// the built-in copy; "" when there is none.
QString package_resource_path(const QString& name);

}  // namespace veltrano
