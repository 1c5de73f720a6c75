#pragma once
// Shared set-up of the GUI tests: one QApplication on the offscreen platform,
// a private configuration folder, and a local store on 127.0.0.1 whose
// download-location answers are held back until released.
#include <QString>

#include <functional>

namespace veltrano {
class BackgroundWork;
}

namespace gui_test {

// Releases every held download-location request (they then fail).
void release_held_downloads();
// Makes sign-ins of the user "held" wait again (they wait from the start).
void hold_sign_ins();
// Lets every held sign-in of the user "held" go on (it then succeeds).
void release_held_sign_ins();
// Sign-ins of the user "held" the store has received.
int held_sign_in_requests();
// Number of download-location requests the store has received.
int download_location_requests();
// Token requests (a sign-in's code exchange or a refresh) the store has received.
int token_requests();
// A fresh configuration file path inside the test's private folder.
QString fresh_config_path();
// Drains the UI event queue (as the window's pump does) until `done` holds;
// false when it did not within `timeout_ms`.
bool drain_until(veltrano::BackgroundWork& work, const std::function<bool()>& done, int timeout_ms = 20000);

}  // namespace gui_test
