#pragma once
// The program's compiled-in resources (icon.ico, headericon.png).
namespace veltrano {

// Registers the resource file of the GUI library. It is linked statically,
// so nothing would pull its resource object in otherwise. Safe to call again.
void load_app_resources();

}  // namespace veltrano
