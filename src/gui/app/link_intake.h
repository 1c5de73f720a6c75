#pragma once
// LinkIntake: store links that reach the window from outside its link strip
// (a drop, the command line, a later start of the same configuration). They
// run as "Add Tracks from URL" once the session's first sign-in has ended, so
// links given at start are not resolved before the store knows the user;
// links that arrive together before then run together. Window's thread only.
#include <QObject>
#include <QStringList>

#include <functional>

namespace veltrano {

class LinkIntake : public QObject {
    Q_OBJECT
public:
    explicit LinkIntake(QObject* parent = nullptr);

    // The links among a start's arguments (the program's name left out):
    // everything that is not an option.
    static QStringList command_line_links(const QStringList& arguments);

    void add(const QStringList& links);
    // The session is there (or was refused): held links run now.
    void set_ready();
    bool ready() const { return ready_; }
    const QStringList& pending() const { return pending_; }

    std::function<void(const QStringList& links)> run;

private:
    void flush();

    bool ready_ = false;
    QStringList pending_;
};

}  // namespace veltrano
