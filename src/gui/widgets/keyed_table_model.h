#pragma once
// KeyedTableModel: a table model over rows that each carry a key (an id), and
// the one way the data tables replace their rows. A new list is compared with
// the shown one by key: rows that left are removed, rows that came are
// inserted, a list of the same keys in another order is a layout change, and
// rows whose shown content changed get dataChanged, merged into spans. An
// identical list emits nothing. Only a list that shares no row with the shown
// one, or that both adds or removes rows and reorders the rest, resets the
// model: views keep their selection, scroll position and hover through
// everything else.
//
// The running number column (`number_column()`) is a value of its row like
// any other: it moves with its row while rows come and go, and the numbers
// that changed are announced afterwards.
//
// Window's thread only.
#include <QAbstractTableModel>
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

// How the rows with `old_keys` become the rows with `new_keys`.
struct RowSyncPlan {
    enum class Kind { Edit, Reorder, Reset };
    Kind kind = Kind::Edit;
    // Edit: old rows to remove (spans, last first), then new rows to insert
    // (spans in new rows, first first).
    std::vector<RowSpan> removed;
    std::vector<RowSpan> inserted;
    // Edit: for each new row, its old row, or -1 when inserted.
    // Reorder: the same; every entry is an old row.
    std::vector<int> old_row_of_new;
};

// Contiguous runs of ascending rows.
std::vector<RowSpan> row_spans(const std::vector<int>& ascending_rows);

// Keys must be unique within each list; a repeated key plans a reset.
template <typename Key>
RowSyncPlan plan_row_sync(const std::vector<Key>& old_keys, const std::vector<Key>& new_keys) {
    RowSyncPlan plan;
    const auto index_keys = [](const std::vector<Key>& keys, std::unordered_map<Key, int>& rows) {
        rows.reserve(keys.size());
        for (std::size_t row = 0; row < keys.size(); ++row)
            if (!rows.emplace(keys[row], static_cast<int>(row)).second) return false;
        return true;
    };
    std::unordered_map<Key, int> old_rows, new_rows;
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
        const auto found = old_rows.find(new_keys[row]);
        const int old_row = found == old_rows.end() ? -1 : found->second;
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
    // Whether two rows of one key show the same in every column but the number.
    virtual bool same_content(const Row& shown, const Row& fresh) const = 0;
    // The rows changed (kept in sync with every step, for lookups of the subclass).
    virtual void rows_changed() {}
    // The column showing `number_base() + row + 1`; -1 when none.
    virtual int number_column() const { return -1; }

    // The running number shown in row `row`.
    int row_number(int row) const { return numbers_[static_cast<std::size_t>(row)]; }
    void set_number_base(int base) { number_base_ = base; }
    int number_base() const { return number_base_; }

    void replace_rows(std::vector<Row> fresh) {
        std::vector<Key> old_keys, new_keys;
        old_keys.reserve(rows_.size());
        new_keys.reserve(fresh.size());
        for (const Row& row : rows_) old_keys.push_back(row_key(row));
        for (const Row& row : fresh) new_keys.push_back(row_key(row));
        const RowSyncPlan plan = plan_row_sync(old_keys, new_keys);
        if (plan.kind == RowSyncPlan::Kind::Reset) {
            beginResetModel();
            rows_ = std::move(fresh);
            renumber_quietly();
            rows_changed();
            endResetModel();
            return;
        }
        if (plan.kind == RowSyncPlan::Kind::Reorder) {
            reorder(plan.old_row_of_new);
        } else {
            for (const RowSpan& span : plan.removed) {
                beginRemoveRows({}, span.first, span.last);
                rows_.erase(rows_.begin() + span.first, rows_.begin() + span.last + 1);
                numbers_.erase(numbers_.begin() + span.first, numbers_.begin() + span.last + 1);
                rows_changed();
                endRemoveRows();
            }
            for (const RowSpan& span : plan.inserted) {
                beginInsertRows({}, span.first, span.last);
                rows_.insert(rows_.begin() + span.first, fresh.begin() + span.first, fresh.begin() + span.last + 1);
                for (int row = span.first; row <= span.last; ++row)
                    numbers_.insert(numbers_.begin() + row, number_base_ + row + 1);
                rows_changed();
                endInsertRows();
            }
        }
        // Same keys in the same order now: take the fresh rows, announce what looks different.
        std::vector<int> changed;
        for (std::size_t row = 0; row < fresh.size(); ++row) {
            if (plan.old_row_of_new[row] >= 0 && !same_content(rows_[row], fresh[row]))
                changed.push_back(static_cast<int>(row));
        }
        rows_ = std::move(fresh);
        rows_changed();
        const int last_column = columnCount() - 1;
        for (const RowSpan& span : row_spans(changed))
            emit dataChanged(index(span.first, 0), index(span.last, last_column));
        std::vector<int> renumbered;
        for (std::size_t row = 0; row < numbers_.size(); ++row) {
            const int number = number_base_ + static_cast<int>(row) + 1;
            if (numbers_[row] == number) continue;
            numbers_[row] = number;
            renumbered.push_back(static_cast<int>(row));
        }
        const int column = number_column();
        if (column < 0) return;
        for (const RowSpan& span : row_spans(renumbered))
            emit dataChanged(index(span.first, column), index(span.last, column), {Qt::DisplayRole});
    }

private:
    void renumber_quietly() {
        numbers_.resize(rows_.size());
        for (std::size_t row = 0; row < numbers_.size(); ++row) numbers_[row] = number_base_ + static_cast<int>(row) + 1;
    }

    void reorder(const std::vector<int>& old_row_of_new) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> new_row_of_old(old_row_of_new.size());
        for (std::size_t row = 0; row < old_row_of_new.size(); ++row)
            new_row_of_old[static_cast<std::size_t>(old_row_of_new[row])] = static_cast<int>(row);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& index : from)
            to.append(this->index(new_row_of_old[static_cast<std::size_t>(index.row())], index.column()));
        changePersistentIndexList(from, to);
        std::vector<Row> moved;
        std::vector<int> numbers;
        moved.reserve(rows_.size());
        numbers.reserve(rows_.size());
        for (int old_row : old_row_of_new) {
            moved.push_back(std::move(rows_[static_cast<std::size_t>(old_row)]));
            numbers.push_back(numbers_[static_cast<std::size_t>(old_row)]);
        }
        rows_ = std::move(moved);
        numbers_ = std::move(numbers);
        rows_changed();
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

protected:
    std::vector<Row> rows_;

private:
    std::vector<int> numbers_;
    int number_base_ = 0;
};

}  // namespace veltrano
