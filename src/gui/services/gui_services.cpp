/*
 * Forwards status text and user notices to the status reporter, tagging each notice with a key
 * built from its title and detail.
 */
#include "gui/services/gui_services.h"

#include "gui/services/status_reporter.h"

namespace veltrano {

void GuiServices::status(const QString& text) const { reporter._set_status(text); }

void GuiServices::notify(const QString& level, const QString& title, const QString& detail) const {
    reporter._toast_enqueue(level, title, detail, QStringLiteral("user:") + title + QLatin1Char(':') + detail);
}

}  // namespace veltrano
