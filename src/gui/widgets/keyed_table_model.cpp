#include "gui/widgets/keyed_table_model.h"

namespace veltrano {

namespace {

// Marks the longest run of `places` (not necessarily contiguous) that rises:
// those rows need not move.
std::vector<bool> longest_rising_run(const std::vector<int>& places) {
    const int n = static_cast<int>(places.size());
    std::vector<int> tails;  // tails[k]: index ending the best run of length k + 1
    std::vector<int> previous(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        const int value = places[static_cast<std::size_t>(i)];
        const auto slot = std::lower_bound(tails.begin(), tails.end(), value,
                                           [&](int at, int v) { return places[static_cast<std::size_t>(at)] < v; });
        if (slot != tails.begin()) previous[static_cast<std::size_t>(i)] = *(slot - 1);
        if (slot == tails.end())
            tails.push_back(i);
        else
            *slot = i;
    }
    std::vector<bool> stays(static_cast<std::size_t>(n), false);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[static_cast<std::size_t>(i)])
        stays[static_cast<std::size_t>(i)] = true;
    return stays;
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

RowPlan plan_rows(int old_count, std::vector<int> old_row_of_new, bool reset_for_new_list) {
    RowPlan plan;
    plan.old_row_of_new = std::move(old_row_of_new);
    const std::vector<int>& of_new = plan.old_row_of_new;

    std::vector<bool> kept(static_cast<std::size_t>(old_count), false);
    std::vector<int> inserted;
    for (std::size_t row = 0; row < of_new.size(); ++row) {
        if (of_new[row] < 0) inserted.push_back(static_cast<int>(row));
        else kept[static_cast<std::size_t>(of_new[row])] = true;
    }
    std::vector<int> removed;
    for (int row = 0; row < old_count; ++row)
        if (!kept[static_cast<std::size_t>(row)]) removed.push_back(row);
    const int kept_count = old_count - static_cast<int>(removed.size());
    if (reset_for_new_list && old_count > 0 && !of_new.empty() && kept_count == 0) {
        plan.reset = true;
        return plan;
    }
    plan.removed = row_spans(removed);
    std::reverse(plan.removed.begin(), plan.removed.end());
    plan.inserted = row_spans(inserted);

    // The kept rows after the removals: their place among the kept rows of
    // the new list, in their shown order.
    std::vector<int> place_of_old(static_cast<std::size_t>(old_count), -1);
    std::vector<int> kept_order;  // kept rows in new order, as rows after the removals
    {
        std::vector<int> after_removal(static_cast<std::size_t>(old_count), -1);
        int next = 0;
        for (int row = 0; row < old_count; ++row)
            if (kept[static_cast<std::size_t>(row)]) after_removal[static_cast<std::size_t>(row)] = next++;
        int place = 0;
        for (int old_row : of_new) {
            if (old_row < 0) continue;
            place_of_old[static_cast<std::size_t>(old_row)] = place++;
            kept_order.push_back(after_removal[static_cast<std::size_t>(old_row)]);
        }
    }
    std::vector<int> places;  // current order -> place in the new order
    places.reserve(static_cast<std::size_t>(kept_count));
    for (int row = 0; row < old_count; ++row)
        if (kept[static_cast<std::size_t>(row)]) places.push_back(place_of_old[static_cast<std::size_t>(row)]);
    const std::vector<bool> stays = longest_rising_run(places);
    std::vector<int> movers;  // places of the rows that move
    for (std::size_t i = 0; i < places.size(); ++i)
        if (!stays[i]) movers.push_back(places[i]);
    if (movers.empty()) return plan;
    if (static_cast<int>(movers.size()) > MAX_PLANNED_MOVES) {
        plan.relayout = true;
        plan.kept_order = std::move(kept_order);
        return plan;
    }
    // Each mover, in new order, goes right behind the row that comes before
    // it there; that one is in place already (it stays, or moved before).
    std::sort(movers.begin(), movers.end());
    const auto row_of = [&places](int place) {
        return static_cast<int>(std::find(places.begin(), places.end(), place) - places.begin());
    };
    for (int place : movers) {
        const int from = row_of(place);
        const int to = place == 0 ? 0 : row_of(place - 1) + 1;
        if (from == to) continue;
        plan.moves.push_back({from, to});
        const auto at = places.begin() + from;
        if (from < to)
            std::rotate(at, at + 1, places.begin() + to);
        else
            std::rotate(places.begin() + to, at, at + 1);
    }
    return plan;
}

CellChange& CellChange::add(bool differs, int column, std::initializer_list<int> column_roles) {
    if (!differs) return *this;
    first_column = first_column < 0 ? column : std::min(first_column, column);
    last_column = std::max(last_column, column);
    for (int role : column_roles) {
        const auto at = std::lower_bound(roles.begin(), roles.end(), role);
        if (at == roles.end() || *at != role) roles.insert(at, role);
    }
    return *this;
}

}  // namespace veltrano
