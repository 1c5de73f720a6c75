/*
 * Holds links until set_ready(), then hands each batch, duplicates removed, to run.
 */
#include "gui/app/link_intake.h"

namespace veltrano {

LinkIntake::LinkIntake(QObject* parent) : QObject(parent) {}

QStringList LinkIntake::command_line_links(const QStringList& arguments) {
    QStringList links;
    for (const QString& argument : arguments) {
        const QString link = argument.trimmed();
        // Arguments starting with '-' are skipped as options.
        if (link.isEmpty() || link.startsWith(QLatin1Char('-'))) continue;
        links << link;
    }
    return links;
}

void LinkIntake::add(const QStringList& links) {
    if (links.isEmpty()) return;
    pending_ << links;
    if (ready_) flush();
}

void LinkIntake::set_ready() {
    ready_ = true;
    flush();
}

void LinkIntake::flush() {
    if (pending_.isEmpty() || !run) return;
    QStringList links;
    // Swapping empties pending_ before run, so links added during run form a new batch.
    links.swap(pending_);
    links.removeDuplicates();
    run(links);
}

}  // namespace veltrano
