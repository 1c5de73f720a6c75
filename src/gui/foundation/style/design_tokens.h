#pragma once
// The window's table of sizes, column widths and colours. Pages take their
// fixed sizes and responsive column maps from here so that one edit changes
// every place that shows the same thing.
#include <map>

namespace veltrano {

// Column index -> width in pixels; columns not listed keep their own width.
using ColumnWidths = std::map<int, int>;

struct DesignTokens {
    int button_h;
    int input_h;
    int control_gap;
    int section_spacing;
    int history_header_search_min_w;
    int history_header_search_max_w;
    int form_label_w;
    int sidebar_w;
    int brand_icon;
    int search_id_column_w;
    ColumnWidths search_table_normal;
    ColumnWidths search_table_compact;
    ColumnWidths downloads_table_normal;
    ColumnWidths downloads_table_compact;
    ColumnWidths history_table_normal;
    ColumnWidths history_table_compact;
    // A main window narrower than this uses the compact maps.
    int table_compact_threshold_w;

    // Palette, "#RRGGBB". The style sheet writes the same values directly.
    const char* focus;
    const char* warning;
    const char* warning_hover;
    const char* bg;
    const char* surface;
    const char* surface_2;
    const char* text_primary;
    const char* text_secondary;
    const char* success;
    const char* danger;
    const char* primary;
    const char* primary_hover;
    const char* selection;
    const char* border;
};

extern const DesignTokens DESIGN_TOKENS;

// Height of the window's action buttons; the window class re-exports it.
inline constexpr int ACTION_BUTTON_HEIGHT = 32;

}  // namespace veltrano
