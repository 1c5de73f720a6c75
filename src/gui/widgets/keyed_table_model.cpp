#include "gui/widgets/keyed_table_model.h"

namespace veltrano {

std::vector<RowSpan> row_spans(const std::vector<int>& ascending_rows) {
    std::vector<RowSpan> spans;
    for (int row : ascending_rows) {
        if (!spans.empty() && spans.back().last + 1 == row) spans.back().last = row;
        else spans.push_back({row, row});
    }
    return spans;
}

}  // namespace veltrano
