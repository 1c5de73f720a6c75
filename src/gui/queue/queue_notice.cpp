/*
 * Turns the queue's typed toast events into the reporter's kind string and payload map, names a
 * notice's level, and makes file names wrap in narrow notices. toast_kind_and_payload visits the
 * event variant with one lambda per alternative, merged by a small Overloaded helper. Optional
 * counts enter a payload only when they are above zero, so the reporter sees fewer keys for the
 * common case.
 */
#include "gui/queue/queue_notice.h"

namespace veltrano {

namespace {

// Inherits from every lambda passed in and pulls in each one's call operator, so the merged object
// offers one overload per event type.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduction guide: lets Overloaded{...} take its template arguments from the lambdas, whose types
// cannot be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::pair<QString, QVariantMap> toast_kind_and_payload(const QueueToastEvent& event) {
    using namespace queue_toast;
    using Out = std::pair<QString, QVariantMap>;
    // std::visit needs a matching lambda for every alternative of QueueToastEvent, so an event
    // type added to the variant without one here fails to compile.
    return std::visit(
        Overloaded{
            [](const Added& e) {
                QVariantMap payload{{QStringLiteral("count"), e.count}};
                // For example, Added{3, 0, 1} gives the payload {count: 3, no_id: 1}, with no
                // "skipped" key.
                if (e.skipped > 0) payload.insert(QStringLiteral("skipped"), e.skipped);
                if (e.no_id > 0) payload.insert(QStringLiteral("no_id"), e.no_id);
                return Out{QStringLiteral("queue_added"), payload};
            },
            [](const Restored& e) { return Out{QStringLiteral("queue_restored"), {{QStringLiteral("count"), e.count}}}; },
            [](const Retrying& e) { return Out{QStringLiteral("queue_retry"), {{QStringLiteral("count"), e.count}}}; },
            [](const Started& e) { return Out{QStringLiteral("queue_start"), {{QStringLiteral("count"), e.waiting}}}; },
            [](const Dispatched& e) {
                return Out{QStringLiteral("dispatch"),
                           {{QStringLiteral("started"), e.started}, {QStringLiteral("waiting"), e.waiting}}};
            },
            [](const Paused&) { return Out{QStringLiteral("queue_pause"), {}}; },
            [](const Resumed&) { return Out{QStringLiteral("queue_resume"), {}}; },
            [](const Stopped& e) { return Out{QStringLiteral("queue_stop"), {{QStringLiteral("cleared"), e.cleared}}}; },
            [](const ItemDone& e) {
                return Out{QStringLiteral("item_done"), {{QStringLiteral("track_name"), e.track_name}}};
            },
            [](const ItemFailed& e) {
                return Out{QStringLiteral("item_error"),
                           {{QStringLiteral("track_name"), e.track_name}, {QStringLiteral("error"), e.error}}};
            },
            [](const Progress& e) {
                QVariantMap payload{{QStringLiteral("percent"), e.percent}, {QStringLiteral("active"), e.active}};
                // "failed" is left out while nothing has failed, just as the Added counts are.
                if (e.failed > 0) payload.insert(QStringLiteral("failed"), e.failed);
                return Out{QStringLiteral("progress"), payload};
            },
        },
        event);
}

QString QueueNotice::level_name() const {
    switch (level) {
        case Level::Success: return QStringLiteral("success");
        case Level::Warn: return QStringLiteral("warn");
        case Level::Error: return QStringLiteral("error");
        // Info leaves the switch and shares the final return, which also answers "info" for any
        // value outside the four listed.
        case Level::Info: break;
    }
    return QStringLiteral("info");
}

QString breakable_file_name(const QString& name) {
    QString out;
    // Reserves a quarter extra for the inserted breaks; a name with more break points simply makes
    // the string grow past it.
    out.reserve(name.size() + name.size() / 4);
    for (const QChar c : name) {
        out += c;
        // Appends a zero-width space (U+200B) after each dot, dash and underscore, for example
        // "a-b.flac" becomes "a-", break, "b.", break, "flac", which is invisible but gives the
        // line breaker a place to wrap.
        if (c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_')) out += QChar(0x200B);
    }
    return out;
}

}  // namespace veltrano
