/*
 * Pins the sizes and sets the icons of the main window's named widgets from constant tables,
 * resolving each name through the caller's WidgetLookup and skipping names it does not find.
 * normalize_button_alignment runs all of SIZE_RULES; normalize_tab_buttons runs one page's rows of
 * SIZE_RULES, then that page's PAGE_EXTRAS, then every EVERY_SWITCH row. Each row goes through
 * apply_rule, where a width fix on a text button may grow past the table value through
 * fitting_width. Within a run, a later row for the same widget overwrites whatever dimension an
 * earlier row set.
 */
#include "gui/foundation/style/size_normalization.h"

#include "gui/foundation/style/design_tokens.h"
#include "gui/foundation/style/lucide_icon.h"
#include "gui/foundation/style/style_sheet.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <array>

namespace veltrano {

namespace {

// InputHeight takes the design token `input_h` of single-line inputs.
// WidthAtLeast and SizeAtLeast widen a button whose text would not fit the
// given width in the platform's font.
enum class Fix { Height, Width, Size, InputHeight, WidthAtLeast, SizeAtLeast };

// Page indices compared with the `index` argument of normalize_tab_buttons;
// normalize_button_alignment and the EVERY_SWITCH loop ignore a row's page.
constexpr int SEARCH = 0;
constexpr int QUEUE = 1;
constexpr int HISTORY = 2;
constexpr int SETTINGS = 3;

// One sizing row: `name` goes to the lookup, `width` is read by the width and size fixes and
// `height` by Height, Size and SizeAtLeast; rows hold 0 in a field their fix does not read, and
// InputHeight reads neither.
struct SizeRule {
    const char* name;
    int page;
    Fix fix;
    int width;
    int height;
};

// Every Height, Size and SizeAtLeast row below uses this one value, so changing it moves all of
// them at once.
constexpr int H = ACTION_BUTTON_HEIGHT;

// In application order: heights first, then widths, then whole sizes, so the
// later entries win where a widget appears twice.
constexpr auto SIZE_RULES = std::to_array<SizeRule>({
    {"search_btn", SEARCH, Fix::Height, 0, H},
    {"filter_toggle_btn", SEARCH, Fix::Height, 0, H},
    {"prev_btn", SEARCH, Fix::Height, 0, H},
    {"next_btn", SEARCH, Fix::Height, 0, H},
    {"filter_reset_btn", SEARCH, Fix::Height, 0, H},
    {"queue_sel_btn", SEARCH, Fix::Height, 0, H},
    {"queue_all_btn", SEARCH, Fix::Height, 0, H},
    {"play_btn", SEARCH, Fix::Height, 0, H},
    {"dl_open_folder_btn", QUEUE, Fix::Height, 0, H},
    {"dl_clear_done_btn", QUEUE, Fix::Height, 0, H},
    {"add_tracks_url_btn", SEARCH, Fix::Height, 0, H},
    {"add_playlist_url_btn", SEARCH, Fix::Height, 0, H},
    {"dl_start_queue_btn", QUEUE, Fix::Height, 0, H},
    {"dl_stop_queue_btn", QUEUE, Fix::Height, 0, H},
    {"path_save_btn", SETTINGS, Fix::Height, 0, H},
    {"path_browse_btn", SETTINGS, Fix::Height, 0, H},
    {"mapping_toggle", SETTINGS, Fix::Height, 0, H},
    {"save_advanced_btn", SETTINGS, Fix::Height, 0, H},
    {"history_sort_btn", HISTORY, Fix::Height, 0, H},
    {"startup_window_mode_apply_btn", SETTINGS, Fix::Height, 0, H},
    {"per_page_lbl", SEARCH, Fix::Height, 0, H},
    {"page_lbl", SEARCH, Fix::Height, 0, H},
    {"count_lbl", SEARCH, Fix::Height, 0, H},
    {"active_dl_lbl", QUEUE, Fix::Height, 0, H},
    {"filter_genre_btn", SEARCH, Fix::Height, 0, H},
    {"filter_subgenre_btn", SEARCH, Fix::Height, 0, H},
    {"filter_artist_btn", SEARCH, Fix::Height, 0, H},
    {"filter_key_btn", SEARCH, Fix::Height, 0, H},
    {"filter_label_btn", SEARCH, Fix::Height, 0, H},

    {"queue_sel_btn", SEARCH, Fix::Width, 140, 0},
    {"queue_all_btn", SEARCH, Fix::Width, 124, 0},
    {"dl_open_folder_btn", QUEUE, Fix::Width, 124, 0},
    {"dl_clear_done_btn", QUEUE, Fix::Width, 116, 0},
    {"dl_start_queue_btn", QUEUE, Fix::Width, 136, 0},
    {"dl_pause_queue_btn", QUEUE, Fix::Width, 136, 0},
    {"dl_stop_queue_btn", QUEUE, Fix::Width, 104, 0},
    {"play_btn", SEARCH, Fix::Width, 86, 0},
    {"path_save_btn", SETTINGS, Fix::WidthAtLeast, 96, 0},
    {"path_browse_btn", SETTINGS, Fix::WidthAtLeast, 96, 0},
    {"mapping_toggle", SETTINGS, Fix::WidthAtLeast, 170, 0},
    {"save_advanced_btn", SETTINGS, Fix::WidthAtLeast, 170, 0},
    {"startup_window_mode_apply_btn", SETTINGS, Fix::WidthAtLeast, 96, 0},
    {"add_tracks_url_btn", SEARCH, Fix::Width, 170, 0},
    {"add_playlist_url_btn", SEARCH, Fix::Width, 182, 0},

    {"search_btn", SEARCH, Fix::Size, 40, H},
    {"filter_toggle_btn", SEARCH, Fix::Size, 40, H},

    {"search_input", SEARCH, Fix::InputHeight, 0, 0},
    {"url_add_input", SEARCH, Fix::InputHeight, 0, 0},
    {"path_input", SETTINGS, Fix::InputHeight, 0, 0},
    {"history_search_input", HISTORY, Fix::InputHeight, 0, 0},
    {"key_conv_combo", SEARCH, Fix::InputHeight, 0, 0},
    {"results_per_page_combo", SEARCH, Fix::InputHeight, 0, 0},
    {"filter_release_date_combo", SEARCH, Fix::InputHeight, 0, 0},
    {"sort_by_combo", SEARCH, Fix::InputHeight, 0, 0},
    {"download_quality_combo", SETTINGS, Fix::InputHeight, 0, 0},
    {"track_exists_combo", SETTINGS, Fix::InputHeight, 0, 0},
    {"key_system_combo", SETTINGS, Fix::InputHeight, 0, 0},
    {"startup_window_mode_combo", SETTINGS, Fix::InputHeight, 0, 0},
});

// Added by a page switch on top of the page's entries above.
constexpr auto PAGE_EXTRAS = std::to_array<SizeRule>({
    {"dl_pause_queue_btn", QUEUE, Fix::Height, 0, H},
    {"active_dl_lbl", QUEUE, Fix::Height, 0, H},
    {"qol_save_btn", SETTINGS, Fix::SizeAtLeast, 178, H},
    {"shortcut_reset_btn", SETTINGS, Fix::SizeAtLeast, 128, H},
    {"shortcut_save_btn", SETTINGS, Fix::SizeAtLeast, 138, H},
});

// Fixed on every page switch: they sit outside the page stack's own rows.
constexpr auto EVERY_SWITCH = std::to_array<SizeRule>({
    {"play_btn", SEARCH, Fix::Size, 86, H},
    {"add_tracks_url_btn", SEARCH, Fix::Size, 170, H},
    {"add_playlist_url_btn", SEARCH, Fix::Size, 182, H},
});

// A width from the table is a minimum: a button never clips its text and icon.
int fitting_width(QWidget* w, int width) {
    // Only buttons with text are measured; labels, inputs and icon-only buttons get the table
    // width unchanged.
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (button == nullptr || button->text().isEmpty()) return width;
    // Applies the style sheet first so the hint counts its padding and font size.
    button->ensurePolished();
    // The fixed width in force would cap the hint; ask without it.
    const QSize min = button->minimumSize();
    const QSize max = button->maximumSize();
    button->setMinimumWidth(0);
    button->setMaximumWidth(QWIDGETSIZE_MAX);
    int needed = button->sizeHint().width();
    // Both limits are restored after measuring, so the widget's constraints stay as they were
    // until apply_rule sets the new fixed width.
    button->setMinimumSize(min);
    button->setMaximumSize(max);
    // A button whose text changes (Pause Queue / Resume Queue) fits the
    // longest of its texts, so no state clips it.
    const QFontMetrics metrics = button->fontMetrics();
    const int shown = metrics.horizontalAdvance(button->text());
    for (const QString& text : button->property(ALTERNATE_TEXTS_PROPERTY).toStringList())
        needed = std::max(needed, needed - shown + metrics.horizontalAdvance(text));
    return std::max(width, needed);
}

// Each fix pins a dimension by setting its minimum and maximum to one value, so layouts cannot
// stretch or shrink it. Width and Size pass through fitting_width, while the AtLeast fixes compare
// only with the current size hint, without lifting the limits or counting alternate texts.
void apply_rule(const WidgetLookup& widget, const SizeRule& rule) {
    QWidget* w = widget(QLatin1String(rule.name));
    if (w == nullptr) {
        return;
    }
    switch (rule.fix) {
        case Fix::Height:
            w->setFixedHeight(rule.height);
            break;
        case Fix::Width:
            w->setFixedWidth(fitting_width(w, rule.width));
            break;
        case Fix::Size:
            w->setFixedSize(fitting_width(w, rule.width), rule.height);
            break;
        case Fix::InputHeight:
            w->setFixedHeight(DESIGN_TOKENS.input_h);
            break;
        case Fix::WidthAtLeast:
            w->setFixedWidth(std::max(rule.width, w->sizeHint().width()));
            break;
        case Fix::SizeAtLeast:
            w->setFixedSize(std::max(rule.width, w->sizeHint().width()), rule.height);
            break;
    }
}

// Button member name paired with the icon name passed to lucide_icon; several buttons share one
// icon.
struct ButtonIcon {
    const char* button;
    const char* icon;
};

constexpr auto BUTTON_ICONS = std::to_array<ButtonIcon>({
    {"search_btn", "search"},
    {"filter_reset_btn", "refresh-cw"},
    {"prev_btn", "chevron-left"},
    {"next_btn", "chevron-right"},
    {"queue_sel_btn", "list-plus"},
    {"add_tracks_url_btn", "list-plus"},
    {"queue_all_btn", "list-checks"},
    {"add_playlist_url_btn", "list-checks"},
    {"mapping_toggle", "list-checks"},
    {"start_queue_btn", "play"},
    {"dl_start_queue_btn", "play"},
    {"play_btn", "play"},
    {"pause_queue_btn", "pause"},
    {"dl_pause_queue_btn", "pause"},
    {"stop_queue_btn", "square"},
    {"dl_stop_queue_btn", "square"},
    {"dl_open_folder_btn", "folder-open"},
    {"dl_clear_done_btn", "trash-2"},
    {"dl_empty_queue_btn", "trash-2"},
    {"dl_retry_failed_btn", "refresh-cw"},
    {"path_save_btn", "save"},
    {"path_browse_btn", "folder-open"},
    {"save_advanced_btn", "save"},
    {"qol_save_btn", "save"},
    {"shortcut_save_btn", "save"},
});

}  // namespace

void normalize_button_alignment(const WidgetLookup& widget) {
    // Rows run in table order, so a widget listed twice keeps what each fix set: queue_sel_btn
    // gets height H from its Height row, then a width of at least 140 from its Width row, while
    // search_btn's later Size row sets both, to 40 x H.
    for (const auto& rule : SIZE_RULES) {
        apply_rule(widget, rule);
    }
}

// Switching to Queue (1) applies its Height and Width rows, then dl_pause_queue_btn and
// active_dl_lbl from PAGE_EXTRAS, then the three EVERY_SWITCH sizes, which run last and so win
// over any earlier row for those widgets. An index that matches no page applies only EVERY_SWITCH.
void normalize_tab_buttons(const WidgetLookup& widget, int index) {
    for (const auto& rule : SIZE_RULES) {
        if (rule.page == index) {
            apply_rule(widget, rule);
        }
    }
    for (const auto& rule : PAGE_EXTRAS) {
        if (rule.page == index) {
            apply_rule(widget, rule);
        }
    }
    for (const auto& rule : EVERY_SWITCH) {
        apply_rule(widget, rule);
    }
}

void apply_button_icons(const WidgetLookup& widget) {
    for (const auto& [button, icon] : BUTTON_ICONS) {
        // qobject_cast gives nullptr for a missing name and for a widget that is not a button, so
        // both are skipped.
        auto* b = qobject_cast<QAbstractButton*>(widget(QLatin1String(button)));
        if (b == nullptr) {
            continue;
        }
        // The colour and size are the same on every call, so after the first run each icon comes
        // from lucide_icon's cache; a name missing from LUCIDE_SVG sets an empty icon.
        b->setIcon(lucide_icon(QLatin1String(icon), QStringLiteral("#ffffff"), 16));
        b->setIconSize(QSize(16, 16));
    }
}

void apply_main_style(QWidget* window, const WidgetLookup& widget) {
    // The sheet goes on before sizing so that fitting_width's ensurePolished and size hints
    // measure with its fonts and padding.
    window->setStyleSheet(build_main_style_sheet());
    normalize_button_alignment(widget);
}

}  // namespace veltrano
