#pragma once
// SearchResultsModel / ReactSearchResultsModel: the rows of the results
// table, one page of search results. data() only reads the row structs built
// when the results arrived; the icon comes from the artwork cache and the
// key text from the notation the page shows. A page shown again with the same
// rows emits nothing; rows that come or go are inserted or removed (see
// KeyedTableModel).
#include <QIcon>

#include <functional>
#include <optional>

#include "gui/foundation/key_notation.h"
#include "gui/search/search_row.h"
#include "gui/widgets/keyed_table_model.h"

namespace veltrano {

class SearchResultsModel : public KeyedTableModel<RowPtr> {
    Q_OBJECT
public:
    enum Column { ID = 0, TITLE, ARTIST, BPM, KEY, GENRE, LABEL, COLUMN_COUNT };

    // The icon of a row (the artwork cache); empty when unset.
    using IconFn = std::function<QIcon(const SearchRow&)>;

    explicit SearchResultsModel(QObject* parent = nullptr);

    void set_icon_provider(IconFn icon) { icon_ = std::move(icon); }
    void set_key_notation(KeyNotation notation);
    KeyNotation key_notation() const { return notation_; }

    // Shows these rows; `base_index` rows come before them (earlier pages).
    void set_rows(RowList rows, int base_index = 0);
    void set_tracks(const std::vector<nlohmann::json>& tracks, int base_index = 0);
    int base_index() const { return number_base(); }

    std::optional<nlohmann::json> track_at(int row) const;
    RowPtr row_at(int row) const;
    // First row whose id, as text, equals `track_id`; -1 when none.
    int row_for_track_id(const QString& track_id) const;
    // Announces new art (decoration of column 1) for the row of this id.
    void refresh_track_art(long long track_id);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    QString row_key(const RowPtr& row) const override;
    CellChange row_change(const RowPtr& shown, const RowPtr& fresh) const override;
    int number_column() const override { return ID; }

private:
    const QString& key_text(const SearchRow& row) const;

    KeyNotation notation_ = KeyNotation::Original;
    IconFn icon_;
};

class ReactSearchResultsModel : public SearchResultsModel {
    Q_OBJECT
public:
    using SearchResultsModel::SearchResultsModel;
};

}  // namespace veltrano
