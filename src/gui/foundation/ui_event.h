#pragma once
// One entry of the window's UI event queue: what background work hands back
// to the window's thread.
#include <QString>

#include <any>
#include <functional>

namespace veltrano {

struct UiEvent {
    // "done", "error" or "status"; anything else is dropped.
    QString kind;
    // "done": the operation to run on the window's thread (may be empty).
    std::function<void(const std::any&)> op;
    // "error", "status": the text to show.
    QString text;
    // "done": the value passed to `op`.
    std::any value;
};

}  // namespace veltrano
