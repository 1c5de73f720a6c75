#pragma once
// Shared set-up of the GUI tests: one QApplication on the offscreen platform,
// a private configuration folder, and a local store on 127.0.0.1 whose
// download-location answers are held back until released.
#include <QString>

namespace gui_test {

// Releases every held download-location request (they then fail).
void release_held_downloads();
// Number of download-location requests the store has received.
int download_location_requests();
// A fresh configuration file path inside the test's private folder.
QString fresh_config_path();

}  // namespace gui_test
