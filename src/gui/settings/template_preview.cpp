/*
 * Renders naming templates for the File Rules preview with a fixed sample track, and checks them
 * against the fields the download engine fills. Both entry points trim the text first, treat a
 * blank template on its own, and pass the rest to _check_template with a context. The sample
 * context and the token list are each built once from the same SAMPLE table, so the tokens the
 * page offers and the fields the preview knows stay in step.
 */
#include "gui/settings/template_preview.h"

#include <nlohmann/json.hpp>

#include "downloader/output_naming.h"

namespace veltrano {

namespace {

// Sample values of the offered tokens, in list order.
const std::pair<const char*, const char*> SAMPLE[] = {
    {"artists", "Nadia Vorrel"},   {"name", "Apollo"},       {"mix_name", "Original Mix"},
    {"id", "12345678"},            {"label", "NOVLT"},       {"year", "2026"},
    {"genre", "Techno"},           {"subgenre", "Peak Time"}, {"bpm", "132"},
    {"key", "F Minor"},            {"isrc", "GBABC2600012"}, {"catalog_number", "NOVLT001"},
};

// Built once on first use. Its keys are exactly the SAMPLE names, each mapped to its sample value.
const TemplateContext& sample_context() {
    static const TemplateContext context = [] {
        TemplateContext c;
        for (const auto& [name, value] : SAMPLE) c[name] = value;
        return c;
    }();
    return context;
}

}  // namespace

const QStringList& template_token_texts() {
    static const QStringList tokens = [] {
        QStringList list;
        // Each name is wrapped in braces in SAMPLE order; for example "bpm" becomes "{bpm}".
        for (const auto& entry : SAMPLE) list << QStringLiteral("{%1}").arg(QLatin1String(entry.first));
        return list;
    }();
    return tokens;
}

QString template_preview_text(const QString& template_text) {
    const QString trimmed = template_text.trimmed();
    // A blank or all-space template is never checked; it just shows the dash.
    if (trimmed.isEmpty()) return QStringLiteral("Preview: -");
    const TemplateCheck check = _check_template(trimmed.toStdString(), sample_context());
    if (!check.ok()) return QStringLiteral("Template error: ") + QString::fromStdString(check.fault);
    return QStringLiteral("Preview: ") + QString::fromStdString(check.text);
}

std::optional<QString> engine_template_fault(const QString& template_text) {
    const QString trimmed = template_text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Every field the engine fills, each present even for an empty record.
    static const TemplateContext engine_fields = _template_context(nlohmann::json::object());
    const TemplateCheck check = _check_template(trimmed.toStdString(), engine_fields);
    // A template that renders gives no fault; only a failed check returns its fault text.
    if (check.ok()) return std::nullopt;
    return QString::fromStdString(check.fault);
}

}  // namespace veltrano
