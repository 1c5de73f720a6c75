#include "gui/foundation/app_resources.h"

#include <QtCore/qglobal.h>

#include <mutex>

// Q_INIT_RESOURCE names a global function and must be used outside any namespace.
static void register_resources() { Q_INIT_RESOURCE(resources); }

namespace veltrano {

void load_app_resources() {
    static std::once_flag once;
    std::call_once(once, register_resources);
}

}  // namespace veltrano
