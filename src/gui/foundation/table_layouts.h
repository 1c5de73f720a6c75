#pragma once
// TableLayouts: the header layouts of the window's three data tables (column
// widths, order, resize modes) kept between runs in Qt's per-user settings
// store, the "Reset columns" command, and the responsive width presets.
//
// A table may get its model (and so its columns) after it is registered, or
// lose and regain its columns with a new model: the layout is applied
// whenever the header gains its columns, and the latest state is kept in
// memory so it survives such a swap. Writes to the store are coalesced.
// A table may name columns that must stay readable and columns that leave
// the layout first when the table is too narrow for them all. When the
// other columns still leave a stretching column (the title) less than
// STRETCH_FLOOR, it stops stretching and keeps that width, and the table
// scrolls sideways; it stretches again once the room is back.
// Window's thread only.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "gui/foundation/style/design_tokens.h"

class QHeaderView;
class QMenu;
class QPoint;
class QSettings;
class QTableView;
class QTimer;

namespace veltrano {

struct TableLayoutPreset {
    QString key;             // key in the settings store
    ColumnWidths normal;     // preset widths of a wide window (also the reset widths)
    ColumnWidths compact;    // preset widths below the compact threshold
    std::vector<int> fixed_columns;    // resize modes after a reset: every column
    std::vector<int> stretch_columns;  // interactive but these
    bool hide_sort_indicator = false;
    // Runs after a saved layout was applied, for what a table never takes from it.
    std::function<void(QHeaderView*)> after_restore;
    // Columns whose cells must stay whole on a narrow window (numbers, keys,
    // dates, sizes): the widest text such a cell shows.
    std::map<int, QString> widest_content = {};
    // Columns a narrow window still shows readable, each with the characters
    // that takes; before any of them would get less, the columns of
    // `drop_order` leave the layout, first to last, and come back as the
    // table widens.
    std::map<int, int> readable_chars = {};
    std::vector<int> drop_order = {};
};

class TableLayouts : public QObject {
    Q_OBJECT
public:
    static constexpr const char* STORE_NAME = "VeltranoDownloaderPRO";
    // Dragging a column edge changes the layout at every step; the store is
    // written once the drag pauses.
    static constexpr int SAVE_DELAY_MS = 400;
    static constexpr int STRETCH_FLOOR = 170;

    static TableLayoutPreset search_results_preset();
    static TableLayoutPreset downloads_preset();
    static TableLayoutPreset history_preset();
    static bool _is_compact_table_layout(int window_width);

    // A new settings object on the per-user store.
    static std::unique_ptr<QSettings> _settings_store();

    explicit TableLayouts(QObject* parent = nullptr);
    ~TableLayouts() override;

    // Registers a table: applies its defaults and saved layout now or when its
    // header gains columns, and from then on follows every resize and move.
    void _restore_table_layout(QTableView* table, const TableLayoutPreset& preset);
    // Writes the table's current layout to the store now.
    void _save_table_layout(QTableView* table);
    // Writes every registered table's layout (at close).
    void _save_table_layouts();
    void _reset_table_layout(QTableView* table);
    // The header menu with its one action "Reset columns".
    QMenu* _header_context_menu(QTableView* table, QWidget* parent);
    void _show_header_context_menu(QTableView* table, const QPoint& position);

    // Lets a page replace the preset widths of its table.
    void set_presets(QTableView* table, const ColumnWidths& normal, const ColumnWidths& compact);
    // Sets the preset widths of every registered table that has columns.
    void _apply_responsive_presets(bool compact);

    // Hooks, set by the window.
    std::function<void(const QString&)> set_status;
    std::function<bool()> compact_now;  // whether the window is below the compact threshold
    // Runs a write of the stored layouts off the window's thread, in order
    // (a settings file write may wait on the disk); empty: at once.
    std::function<void(std::function<void()>)> run_store_job;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QTableView> table;
        TableLayoutPreset preset;
        QByteArray state;  // the latest layout, or the stored one until the header has columns
        bool dirty = false;
        bool applying = false;
    };

    Entry* entry_of(QTableView* table);
    void _apply_layout(Entry& entry);
    void _apply_reset_modes(Entry& entry);
    void _apply_widths(Entry& entry, const ColumnWidths& widths);
    // Hides the columns of the drop order the table has no room for, shows the others.
    void _fit_columns(Entry& entry, const ColumnWidths& widths);
    int _readable_width(const Entry& entry, int column) const;
    void _keep_stretch_readable(Entry& entry);
    const ColumnWidths& _preset_of(const Entry& entry) const;
    void _layout_changed(Entry& entry);
    void _flush();
    void _store_job(std::function<void()> job);
    void _write(Entry& entry);

    std::vector<std::unique_ptr<Entry>> entries_;
    QTimer* save_timer_;
};

}  // namespace veltrano
