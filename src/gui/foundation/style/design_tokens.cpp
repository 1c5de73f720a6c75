/*
 * Defines the single constant instance of the design tokens, using designated initializers written
 * in declaration order as C++20 requires.
 */
#include "gui/foundation/style/design_tokens.h"

namespace veltrano {

// Each compact map narrows exactly the same columns as its normal map. Column 1 is listed in none
// of them, so it keeps whatever width its table gives it. search_id_column_w matches column 0 of
// both search maps.
const DesignTokens DESIGN_TOKENS{
    .button_h = 30,
    .input_h = 30,
    .control_gap = 8,
    .section_spacing = 10,
    .history_header_search_min_w = 220,
    .history_header_search_max_w = 340,
    .form_label_w = 150,
    .sidebar_w = 224,
    .brand_icon = 42,
    .search_id_column_w = 46,
    .search_table_normal = {{0, 46}, {2, 250}, {3, 72}, {4, 98}, {5, 150}, {6, 190}},
    .search_table_compact = {{0, 46}, {2, 210}, {3, 66}, {4, 90}, {5, 130}, {6, 160}},
    .downloads_table_normal = {{0, 64}, {2, 140}, {3, 220}},
    .downloads_table_compact = {{0, 52}, {2, 110}, {3, 160}},
    .history_table_normal = {{0, 88}, {2, 220}, {3, 138}, {4, 72}, {5, 96},
                             {6, 150}, {7, 165}, {8, 90}, {9, 36}},
    .history_table_compact = {{0, 72}, {2, 170}, {3, 120}, {4, 64}, {5, 88},
                              {6, 120}, {7, 140}, {8, 84}, {9, 34}},
    .table_compact_threshold_w = 1500,
    .focus = "#FF8D29",
    .warning = "#F59E0B",
    .warning_hover = "#D97706",
    .bg = "#181818",
    .surface = "#222222",
    .surface_2 = "#2A2A2A",
    .text_primary = "#FFFFFF",
    .text_secondary = "#A0A0A0",
    .success = "#22C55E",
    .danger = "#EF4444",
    .primary = "#FF8D29",
    .primary_hover = "#FF9500",
    .selection = "#3A2A1E",
    .border = "#333333",
};

}  // namespace veltrano
