#include "gui/widgets/keyed_table_model.h"

#include <QHash>

#include <algorithm>

namespace veltrano {

namespace {

// Row of each key; false when a key repeats.
bool index_keys(const std::vector<QString>& keys, QHash<QString, int>& rows) {
    rows.reserve(static_cast<qsizetype>(keys.size()));
    for (std::size_t row = 0; row < keys.size(); ++row) {
        if (rows.contains(keys[row])) return false;
        rows.insert(keys[row], static_cast<int>(row));
    }
    return true;
}

}  // namespace

std::vector<RowSpan> row_spans(const std::vector<int>& ascending_rows) {
    std::vector<RowSpan> spans;
    for (int row : ascending_rows) {
        if (!spans.empty() && spans.back().last + 1 == row) spans.back().last = row;
        else spans.push_back({row, row});
    }
    return spans;
}

RowSyncPlan plan_row_sync(const std::vector<QString>& old_keys, const std::vector<QString>& new_keys) {
    RowSyncPlan plan;
    QHash<QString, int> old_rows, new_rows;
    if (!index_keys(old_keys, old_rows) || !index_keys(new_keys, new_rows)) {
        plan.kind = RowSyncPlan::Kind::Reset;
        return plan;
    }
    std::vector<int> removed;
    for (std::size_t row = 0; row < old_keys.size(); ++row)
        if (!new_rows.contains(old_keys[row])) removed.push_back(static_cast<int>(row));
    std::vector<int> inserted;
    plan.old_row_of_new.reserve(new_keys.size());
    int previous_old_row = -1;
    bool in_order = true;
    for (std::size_t row = 0; row < new_keys.size(); ++row) {
        const auto found = old_rows.constFind(new_keys[row]);
        const int old_row = found == old_rows.cend() ? -1 : found.value();
        plan.old_row_of_new.push_back(old_row);
        if (old_row < 0) {
            inserted.push_back(static_cast<int>(row));
            continue;
        }
        if (old_row < previous_old_row) in_order = false;
        previous_old_row = old_row;
    }
    const bool kept_some = removed.size() < old_keys.size();
    if (!old_keys.empty() && !new_keys.empty() && !kept_some) {
        // Another list altogether (a new page, a new search).
        plan.kind = RowSyncPlan::Kind::Reset;
    } else if (!in_order) {
        plan.kind = removed.empty() && inserted.empty() ? RowSyncPlan::Kind::Reorder : RowSyncPlan::Kind::Reset;
    } else {
        plan.removed = row_spans(removed);
        std::reverse(plan.removed.begin(), plan.removed.end());
        plan.inserted = row_spans(inserted);
    }
    return plan;
}

}  // namespace veltrano
