#pragma once
// _CallableWorker: one operation run on a dedicated QThread. The result
// crosses back to the window's thread through the queued `finished` signal.
#include <QObject>
#include <QString>

#include <any>
#include <functional>

Q_DECLARE_METATYPE(std::any)

namespace veltrano {

class _CallableWorker : public QObject {
    Q_OBJECT
public:
    explicit _CallableWorker(std::function<std::any()> fn);

public slots:
    // Runs on the dedicated thread; never throws.
    void run();

signals:
    // (result, "") on success, (empty, message) on error.
    void finished(std::any result, QString error_text);

private:
    std::function<std::any()> fn_;
};

}  // namespace veltrano
