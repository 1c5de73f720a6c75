/*
 * Runs one stored callable on the worker's thread and reports either its result or an error text
 * through the finished signal, so an exception never leaves run().
 */
#include "gui/foundation/callable_worker.h"

#include <exception>

namespace veltrano {

_CallableWorker::_CallableWorker(std::function<std::any()> fn) : fn_(std::move(fn)) {
    // Registered here because std::any has to be a known metatype before the finished signal can
    // carry it over a queued connection.
    qRegisterMetaType<std::any>();
}

void _CallableWorker::run() {
    std::any result;
    QString error;
    try {
        result = fn_ ? fn_() : std::any{};
    } catch (const std::exception& exc) {
        error = QString::fromStdString(exc.what());
        if (error.isEmpty()) error = QStringLiteral("Unknown error");
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    emit finished(error.isEmpty() ? std::move(result) : std::any{}, error);
}

}  // namespace veltrano
