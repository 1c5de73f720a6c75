#pragma once
// The File Rules page's live preview of a naming template: the template
// rendered with a fixed sample track, or what is wrong with it.
#include <QString>
#include <QStringList>

#include <optional>

namespace veltrano {

// The tokens the page offers, in list order ("{artists}", ...).
const QStringList& template_token_texts();

// "Preview: -" for a blank template, "Preview: {rendering}" when every field
// is a token of the list and the braces pair up, else "Template error: "
// and the fault (an unknown token is named in single quotes).
QString template_preview_text(const QString& template_text);

// What keeps the download engine from rendering `template_text` (a field it does
// not know, unpaired braces, ...): such a template would be replaced by the default
// file name without a word. Nothing for a blank template, which means the default.
std::optional<QString> engine_template_fault(const QString& template_text);

}  // namespace veltrano
