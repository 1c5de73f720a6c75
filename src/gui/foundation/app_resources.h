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

// Called before the QApplication is made. On MinGW-w64 builds Qt's regular
// expressions run without PCRE's JIT: its per-thread stack is a thread_local
// whose destructor that runtime calls after it has freed the thread's
// storage, so every pool thread that ran a match faults as it ends (and can
// leave the exit waiting on a lock for ever). QT_ENABLE_REGEXP_JIT set by the
// user is left as it is.
void set_qt_runtime_options();

}  // namespace veltrano
