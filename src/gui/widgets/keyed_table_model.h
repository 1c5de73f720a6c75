#pragma once
// KeyedTableModel: a table model over rows that each carry a key (an id), and
// the one way the data tables (search results, Queue, Downloaded) replace
// their rows. A new list is compared with the shown one by key and applied in
// four steps: rows that left are removed (spans, last first), rows that stay
// but changed places are moved, rows that came are inserted (spans), and rows
// of one key whose shown content differs get dataChanged over the columns
// and roles that differ, merged into spans. An identical list emits nothing.
//
// Moves keep the longest run of rows that kept their relative order in place
// and move each other row once; when many rows change places (a table sorted
// another way) one layout change stands for the moves. A list that repeats a
// key resets the model, and so does a list sharing no row with a non-empty
// shown one where the model asks for it (another page, another search).
//
// The running number of a row is its position: the model shows it in its
// vertical header (`number_base() + row + 1`) and the number column's cell
// paints it (RowNumberDelegate); the cell's own display value is empty, so
// nothing in the data changes under rows that come, go or move.
//
// Window's thread only.
#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veltrano {

// Rows [first, last].
struct RowSpan {
    int first = 0;
    int last = 0;
    bool operator==(const RowSpan&) const = default;
};

// One row from `from` to in front of row `to`, both counted before the move
// (the arguments of beginMoveRows).
struct RowMove {
    int from = 0;
    int to = 0;
    bool operator==(const RowMove&) const = default;
};

// How the shown rows become the new ones, in the order the steps apply.
struct RowPlan {
    // Start over instead of the steps below.
    bool reset = false;
    // Shown rows to remove, last span first.
    std::vector<RowSpan> removed;
    // With the removed rows gone: one move per row, in order...
    std::vector<RowMove> moves;
    // ...or, when more rows move than that is worth, one layout change:
    // for each kept row in its new order, its place among the kept rows before.
    bool relayout = false;
    std::vector<int> kept_order;
    // New rows to insert, first span first (rows of the new list).
    std::vector<RowSpan> inserted;
    // For each new row, its shown row, or -1 when inserted.
    std::vector<int> old_row_of_new;
};

// Beyond this many moves a plan relayouts instead.
inline constexpr int MAX_PLANNED_MOVES = 32;

// Contiguous runs of ascending rows.
std::vector<RowSpan> row_spans(const std::vector<int>& ascending_rows);

// The plan from `old_count` shown rows and, for each new row, its shown row
// (-1 when new; each shown row at most once).
RowPlan plan_rows(int old_count, std::vector<int> old_row_of_new, bool reset_for_new_list);

inline RowPlan reset_plan() {
    RowPlan plan;
    plan.reset = true;
    return plan;
}

// Keys must be unique within each list; a repeated key plans a reset.
template <typename Key>
RowPlan plan_rows(const std::vector<Key>& old_keys, const std::vector<Key>& new_keys, bool reset_for_new_list) {
    std::unordered_map<Key, int> old_rows;
    old_rows.reserve(old_keys.size());
    for (std::size_t row = 0; row < old_keys.size(); ++row)
        if (!old_rows.emplace(old_keys[row], static_cast<int>(row)).second) return reset_plan();
    std::vector<int> old_row_of_new;
    old_row_of_new.reserve(new_keys.size());
    for (const Key& key : new_keys) {
        const auto found = old_rows.find(key);
        if (found == old_rows.end()) {
            old_row_of_new.push_back(-1);
            continue;
        }
        // A second row of this key in the new list.
        if (found->second < 0) return reset_plan();
        old_row_of_new.push_back(found->second);
        found->second = -1;
    }
    // New keys repeated among themselves.
    std::unordered_map<Key, int> fresh;
    for (std::size_t row = 0; row < new_keys.size(); ++row)
        if (old_row_of_new[row] < 0 && !fresh.emplace(new_keys[row], 0).second) return reset_plan();
    return plan_rows(static_cast<int>(old_keys.size()), std::move(old_row_of_new), reset_for_new_list);
}

// The cells of one row whose shown content changed: columns [first, last]
// and the roles that differ. Empty when nothing shows differently.
struct CellChange {
    int first_column = -1;
    int last_column = -1;
    QList<int> roles;  // ascending

    explicit operator bool() const { return first_column >= 0; }
    bool operator==(const CellChange&) const = default;
    // Adds `column` with `roles` when `differs`.
    CellChange& add(bool differs, int column, std::initializer_list<int> column_roles);
};

// `Key` needs std::hash; a key may point into its row (keys live only while rows are compared).
template <typename Row, typename Key = QString>
class KeyedTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    const std::vector<Row>& rows() const { return rows_; }

protected:
    virtual Key row_key(const Row& row) const = 0;
    // What shows differently between two rows of one key.
    virtual CellChange row_change(const Row& shown, const Row& fresh) const = 0;
    // The rows changed (kept in sync with every step, for lookups of the subclass).
    virtual void rows_changed() {}
    // The column whose cells paint the running number; -1 when none.
    virtual int number_column() const { return -1; }
    // Whether a list sharing no row with the shown one resets the model.
    virtual bool reset_for_new_list() const { return true; }

    // The running number of row `row`: what the vertical header shows.
    int row_number(int row) const { return number_base_ + row + 1; }
    int number_base() const { return number_base_; }

    // Shows `fresh`; `number_base` rows come before them (earlier pages).
    void replace_rows(std::vector<Row> fresh, int number_base = 0) {
        std::vector<Key> old_keys, new_keys;
        old_keys.reserve(rows_.size());
        new_keys.reserve(fresh.size());
        for (const Row& row : rows_) old_keys.push_back(row_key(row));
        for (const Row& row : fresh) new_keys.push_back(row_key(row));
        const RowPlan plan = plan_rows(old_keys, new_keys, reset_for_new_list());
        if (plan.reset) {
            beginResetModel();
            rows_ = std::move(fresh);
            number_base_ = number_base;
            rows_changed();
            endResetModel();
            return;
        }
        for (const RowSpan& span : plan.removed) {
            beginRemoveRows({}, span.first, span.last);
            rows_.erase(rows_.begin() + span.first, rows_.begin() + span.last + 1);
            rows_changed();
            endRemoveRows();
        }
        if (plan.relayout) relayout(plan.kept_order);
        for (const RowMove& move : plan.moves) {
            beginMoveRows({}, move.from, move.from, {}, move.to);
            const auto from = rows_.begin() + move.from;
            if (move.from < move.to)
                std::rotate(from, from + 1, rows_.begin() + move.to);
            else
                std::rotate(rows_.begin() + move.to, from, from + 1);
            rows_changed();
            endMoveRows();
        }
        for (const RowSpan& span : plan.inserted) {
            beginInsertRows({}, span.first, span.last);
            // Copied: the changed cells are found by comparing with `fresh`.
            rows_.insert(rows_.begin() + span.first, fresh.begin() + span.first, fresh.begin() + span.last + 1);
            rows_changed();
            endInsertRows();
        }
        // Same keys in the same order now: take the fresh rows, announce what shows differently.
        std::vector<std::pair<RowSpan, CellChange>> changed;
        for (std::size_t row = 0; row < fresh.size(); ++row) {
            if (plan.old_row_of_new[row] < 0) continue;
            CellChange change = row_change(rows_[row], fresh[row]);
            if (!change) continue;
            const int at = static_cast<int>(row);
            if (!changed.empty() && changed.back().first.last + 1 == at && changed.back().second == change)
                changed.back().first.last = at;
            else
                changed.push_back({{at, at}, std::move(change)});
        }
        rows_ = std::move(fresh);
        rows_changed();
        for (const auto& [span, change] : changed)
            emit dataChanged(index(span.first, change.first_column), index(span.last, change.last_column),
                             change.roles);
        if (number_base == number_base_) return;
        number_base_ = number_base;
        if (rows_.empty()) return;
        const int last = static_cast<int>(rows_.size()) - 1;
        emit headerDataChanged(Qt::Vertical, 0, last);
        // The cells paint the header's numbers: repainted with it.
        if (const int column = number_column(); column >= 0)
            emit dataChanged(index(0, column), index(last, column), {Qt::DisplayRole});
    }

    std::vector<Row> rows_;

private:
    void relayout(const std::vector<int>& kept_order) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> new_row_of_old(kept_order.size());
        for (std::size_t row = 0; row < kept_order.size(); ++row)
            new_row_of_old[static_cast<std::size_t>(kept_order[row])] = static_cast<int>(row);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& index : from)
            to.append(this->index(new_row_of_old[static_cast<std::size_t>(index.row())], index.column()));
        changePersistentIndexList(from, to);
        std::vector<Row> moved;
        moved.reserve(rows_.size());
        for (int old_row : kept_order) moved.push_back(std::move(rows_[static_cast<std::size_t>(old_row)]));
        rows_ = std::move(moved);
        rows_changed();
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    int number_base_ = 0;
};

}  // namespace veltrano
