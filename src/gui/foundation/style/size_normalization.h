#pragma once
// Fixed sizes and icons of the window's named buttons, inputs and labels,
// and the one call that styles the main window. Widgets are found by their
// member name (`search_btn`, `dl_start_queue_btn`, ...) through a lookup
// that the window supplies; a name the lookup does not know is skipped, so
// pages may be built without some of them. UI thread only.
#include <QString>

#include <functional>

class QWidget;

namespace veltrano {

// A button's property listing the other texts it can show; its width fits
// the longest of them.
inline constexpr const char* ALTERNATE_TEXTS_PROPERTY = "alternateTexts";

// Member name -> the window's widget of that name, or nullptr.
using WidgetLookup = std::function<QWidget*(const QString& member_name)>;

// Heights and widths of every named control of every page; run after the
// style sheet is set and again on the window's first show.
void normalize_button_alignment(const WidgetLookup& widget);

// The entries of page `index` (0 Search, 1 Queue, 2 Downloaded, 3 Settings)
// plus that page's extras, then the preview and link buttons whatever the page.
void normalize_tab_buttons(const WidgetLookup& widget, int index);

// White 16 px icons of the window's action buttons. Idempotent.
void apply_button_icons(const WidgetLookup& widget);

// Sets the main style sheet on `window`, then normalises sizes.
void apply_main_style(QWidget* window, const WidgetLookup& widget);

}  // namespace veltrano
