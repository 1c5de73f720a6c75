#include "gui/foundation/table_layouts.h"

#include <algorithm>
#include <map>

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <QTableView>
#include <QTimer>

namespace veltrano {

TableLayoutPreset TableLayouts::search_results_preset() {
    TableLayoutPreset preset{QStringLiteral("search_results_header"),
                         DESIGN_TOKENS.search_table_normal,
                         DESIGN_TOKENS.search_table_compact,
                         {0},
                         {1},
                         true,
                         {}};
    // The id column never keeps a saved width.
    preset.after_restore = [](QHeaderView* header) {
        header->setMinimumSectionSize(0);
        header->setSectionResizeMode(0, QHeaderView::Fixed);
        header->resizeSection(0, DESIGN_TOKENS.search_id_column_w);
        header->setSortIndicatorShown(false);
    };
    return preset;
}

TableLayoutPreset TableLayouts::downloads_preset() {
    return {QStringLiteral("downloads_header"), DESIGN_TOKENS.downloads_table_normal,
            DESIGN_TOKENS.downloads_table_compact, {}, {1}, false, {}};
}

TableLayoutPreset TableLayouts::history_preset() {
    TableLayoutPreset preset{QStringLiteral("history_header"), DESIGN_TOKENS.history_table_normal,
                             DESIGN_TOKENS.history_table_compact, {}, {1}, false, {}};
    // Row numbers, BPM, key, date and size are read whole or not at all; the
    // last column holds a 16 px folder icon, about two digits wide.
    preset.widest_content = {{0, QStringLiteral("9999")},         {4, QStringLiteral("999")},
                             {5, QStringLiteral("F# Minor")},     {7, QStringLiteral("2026-12-31 23:59")},
                             {8, QStringLiteral("999.9 MB")},     {9, QStringLiteral("00")}};
    // What a downloaded track is known by stays readable; row numbers, sizes,
    // dates, then BPM and key make room for it on a narrow window.
    preset.readable_chars = {{1, 20}, {2, 16}, {3, 16}, {6, 16}};
    preset.drop_order = {0, 8, 7, 4, 5};
    return preset;
}

bool TableLayouts::_is_compact_table_layout(int window_width) {
    return window_width < DESIGN_TOKENS.table_compact_threshold_w;
}

std::unique_ptr<QSettings> TableLayouts::_settings_store() {
    return std::make_unique<QSettings>(QString::fromLatin1(STORE_NAME), QString::fromLatin1(STORE_NAME));
}

TableLayouts::TableLayouts(QObject* parent) : QObject(parent), save_timer_(new QTimer(this)) {
    save_timer_->setSingleShot(true);
    save_timer_->setInterval(SAVE_DELAY_MS);
    connect(save_timer_, &QTimer::timeout, this, &TableLayouts::_flush);
}

TableLayouts::~TableLayouts() = default;

TableLayouts::Entry* TableLayouts::entry_of(QTableView* table) {
    for (const auto& entry : entries_)
        if (entry->table == table) return entry.get();
    return nullptr;
}

void TableLayouts::_restore_table_layout(QTableView* table, const TableLayoutPreset& preset) {
    if (!table || entry_of(table)) return;
    auto owned = std::make_unique<Entry>();
    Entry& entry = *owned;
    entry.table = table;
    entry.preset = preset;
    const QVariant stored = _settings_store()->value(preset.key);
    if (stored.metaType().id() == QMetaType::QByteArray) entry.state = stored.toByteArray();
    entries_.push_back(std::move(owned));

    QHeaderView* header = table->horizontalHeader();
    connect(header, &QHeaderView::sectionCountChanged, this, [this, &entry](int old_count, int new_count) {
        if (old_count == 0 && new_count > 0) _apply_layout(entry);
    });
    connect(header, &QHeaderView::sectionResized, this, [this, &entry] { _layout_changed(entry); });
    connect(header, &QHeaderView::sectionMoved, this, [this, &entry] { _layout_changed(entry); });
    table->viewport()->installEventFilter(this);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this,
            [this, table](const QPoint& position) { _show_header_context_menu(table, position); });
    if (header->count() > 0) _apply_layout(entry);
}

void TableLayouts::_apply_layout(Entry& entry) {
    QHeaderView* header = entry.table->horizontalHeader();
    entry.applying = true;
    _apply_reset_modes(entry);
    _apply_widths(entry, _preset_of(entry));
    // A state Qt refuses leaves the defaults; it is replaced at the next save.
    if (!entry.state.isEmpty() && header->restoreState(entry.state)) {
        if (entry.preset.after_restore) entry.preset.after_restore(header);
        // The columns a narrower window left out come back if this one has room.
        _fit_columns(entry, _preset_of(entry));
    }
    _keep_stretch_readable(entry);
    entry.applying = false;
    entry.state = header->saveState();
}

void TableLayouts::_apply_reset_modes(Entry& entry) {
    QHeaderView* header = entry.table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    const int count = header->count();
    for (int column : entry.preset.fixed_columns)
        if (column < count) header->setSectionResizeMode(column, QHeaderView::Fixed);
    for (int column : entry.preset.stretch_columns)
        if (column < count) header->setSectionResizeMode(column, QHeaderView::Stretch);
    if (entry.preset.hide_sort_indicator) header->setSortIndicatorShown(false);
}

namespace {

// On a window narrower than the presets were made for, the wide resizable
// columns give way in proportion so each stretching column (the title)
// keeps room for text. Narrow columns (numbers, keys, sizes) already have
// just what they need; a wide one keeps its header text and half its width.
constexpr int MIN_STRETCH_WIDTH = 180;
constexpr int NARROW_STRETCH_WIDTH = 110;
constexpr int NARROW_COLUMN_WIDTH = 96;
// The cells' padding (8 px a side) and the style's text margins
// (and a few pixels the elision leaves at the end).
constexpr int CELL_PADDING = 28;

bool contains(const std::vector<int>& columns, int column) {
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

}  // namespace

int TableLayouts::_readable_width(const Entry& entry, int column) const {
    const auto found = entry.preset.readable_chars.find(column);
    if (found == entry.preset.readable_chars.end() || !entry.table) return 0;
    return entry.table->fontMetrics().averageCharWidth() * found->second + CELL_PADDING;
}

void TableLayouts::_fit_columns(Entry& entry, const ColumnWidths& widths) {
    QTableView* table = entry.table;
    if (!table || !table->isVisible() || entry.preset.drop_order.empty()) return;
    QHeaderView* header = table->horizontalHeader();
    const int count = header->count();
    for (int column : entry.preset.drop_order)
        if (column < count && header->isSectionHidden(column)) header->showSection(column);
    // The least each shown column can do with: a stretching one its readable
    // room, a readable one its characters, the others their header text or
    // their widest short content.
    const QFontMetrics cells = table->fontMetrics();
    const auto least = [&](int column) {
        const int readable = _readable_width(entry, column);
        if (contains(entry.preset.stretch_columns, column)) return std::max(MIN_STRETCH_WIDTH, readable);
        const auto listed = widths.find(column);
        if (listed == widths.end()) return header->sectionSize(column);
        if (contains(entry.preset.fixed_columns, column)) return listed->second;
        const auto sample = entry.preset.widest_content.find(column);
        const int content =
            sample == entry.preset.widest_content.end() ? 0 : cells.horizontalAdvance(sample->second) + CELL_PADDING;
        return std::max({readable, content, std::min(listed->second, header->sectionSizeHint(column))});
    };
    int needed = 0;
    for (int column = 0; column < count; ++column)
        if (!header->isSectionHidden(column)) needed += least(column);
    const int available = table->viewport()->width();
    for (int column : entry.preset.drop_order) {
        if (needed <= available) break;
        if (column >= count || header->isSectionHidden(column)) continue;
        needed -= least(column);
        header->hideSection(column);
    }
}

void TableLayouts::_apply_widths(Entry& entry, const ColumnWidths& preset_widths) {
    QHeaderView* header = entry.table->horizontalHeader();
    _fit_columns(entry, preset_widths);
    // Readable columns get at least their characters; hidden ones nothing.
    ColumnWidths widths;
    for (const auto& [column, width] : preset_widths)
        if (column < header->count() && !header->isSectionHidden(column))
            widths[column] = std::max(width, _readable_width(entry, column));
    const auto is_fixed = [&entry](int column) { return contains(entry.preset.fixed_columns, column); };
    std::map<int, int> sizes;
    int fixed = 0;
    int resizable = 0;
    for (const auto& [column, width] : widths) {
        sizes[column] = width;
        (is_fixed(column) ? fixed : resizable) += width;
    }
    int stretching = 0;
    int stretch_floor = 0;  // the readable room the stretching columns ask for beyond the usual
    for (int column : entry.preset.stretch_columns) {
        if (column >= header->count()) continue;
        ++stretching;
        stretch_floor += std::max(0, _readable_width(entry, column) - MIN_STRETCH_WIDTH);
    }
    const QTableView* table = entry.table;
    const QWidget* viewport = table ? table->viewport() : nullptr;
    const int available = viewport && table->isVisible() ? viewport->width() : 0;
    int budget = available - fixed - stretching * MIN_STRETCH_WIDTH - stretch_floor;
    if (available > 0 && stretching > 0 && resizable > budget) {
        // Floors, most generous first: narrow columns whole and wide ones at
        // their header text (96 px at least); else columns with short content
        // (numbers, keys, dates, sizes) whole and the others at their header
        // text. Never less: past that the title stops stretching and the
        // table scrolls sideways.
        const QFontMetrics cells = table->fontMetrics();
        const auto content_of = [&](int column) {
            const auto found = entry.preset.widest_content.find(column);
            return found == entry.preset.widest_content.end() ? 0
                                                               : cells.horizontalAdvance(found->second) + CELL_PADDING;
        };
        const auto floors_of = [&](int tier) {
            std::map<int, int> floors;  // column -> floor
            for (const auto& [column, width] : sizes) {
                if (is_fixed(column)) continue;
                const int text = std::min(width, header->sectionSizeHint(column));
                const int content = std::max(content_of(column), _readable_width(entry, column));
                switch (tier) {
                    case 0:
                        floors[column] = std::max(content, width <= NARROW_COLUMN_WIDTH
                                                               ? width
                                                               : std::max(NARROW_COLUMN_WIDTH, text));
                        break;
                    default: floors[column] = std::max(content, text); break;
                }
            }
            return floors;
        };
        std::map<int, int> shrinking;
        for (int tier = 0; tier <= 1; ++tier) {
            shrinking = floors_of(tier);
            // Past the first tier the title gives some of its room too: it
            // elides and shows itself whole in its tool tip.
            // A table with readable columns keeps its title readable too:
            // its other columns left the layout for that.
            const bool title_gives_way = tier > 0 && entry.preset.readable_chars.empty();
            budget = available - fixed -
                     (title_gives_way ? stretching * NARROW_STRETCH_WIDTH
                                      : stretching * MIN_STRETCH_WIDTH + stretch_floor);
            int sum = 0;
            for (const auto& entry_floor : shrinking) sum += entry_floor.second;
            if (sum <= budget) break;
        }
        // Columns that reach their floor keep it; the rest share what is left.
        bool pinned = true;
        while (pinned && !shrinking.empty()) {
            pinned = false;
            int total = 0;
            for (const auto& entry_floor : shrinking) total += widths.at(entry_floor.first);
            // Giving way never makes a column wider than its preset.
            const double factor = std::clamp(double(budget) / total, 0.5, 1.0);
            for (auto it = shrinking.begin(); it != shrinking.end();) {
                const int size = static_cast<int>(widths.at(it->first) * factor);
                sizes[it->first] = std::max(size, it->second);
                if (size < it->second) {
                    budget -= it->second;
                    it = shrinking.erase(it);
                    pinned = true;
                } else {
                    ++it;
                }
            }
        }
    }
    for (const auto& [column, size] : sizes) header->resizeSection(column, size);
    _keep_stretch_readable(entry);
}

void TableLayouts::_keep_stretch_readable(Entry& entry) {
    QTableView* table = entry.table;
    if (!table || !table->isVisible()) return;
    QHeaderView* header = table->horizontalHeader();
    const int available = table->viewport()->width();
    for (int column : entry.preset.stretch_columns) {
        if (column >= header->count()) continue;
        int others = 0;
        for (int i = 0; i < header->count(); ++i)
            if (i != column && !header->isSectionHidden(i)) others += header->sectionSize(i);
        const int room = available - others;
        const bool stretching = header->sectionResizeMode(column) == QHeaderView::Stretch;
        // A margin against flapping when a scroll bar comes and goes.
        constexpr int MARGIN = 24;
        if (stretching && room < STRETCH_FLOOR) {
            header->setSectionResizeMode(column, QHeaderView::Interactive);
            header->resizeSection(column, STRETCH_FLOOR);
        } else if (!stretching && room >= STRETCH_FLOOR + MARGIN) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        } else if (!stretching) {
            header->resizeSection(column, std::max(STRETCH_FLOOR, room));  // no gap at the right
        }
    }
}

bool TableLayouts::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        for (const auto& entry : entries_) {
            if (!entry->table || entry->table->viewport() != watched) continue;
            if (entry->table->horizontalHeader()->count() == 0) break;
            const bool was_applying = entry->applying;
            entry->applying = true;
            _keep_stretch_readable(*entry);
            entry->applying = was_applying;
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

const ColumnWidths& TableLayouts::_preset_of(const Entry& entry) const {
    return compact_now && compact_now() ? entry.preset.compact : entry.preset.normal;
}

void TableLayouts::_layout_changed(Entry& entry) {
    if (entry.applying || !entry.table) return;
    QHeaderView* header = entry.table->horizontalHeader();
    // A header between models has no sections; its state would erase the layout.
    if (header->count() == 0) return;
    entry.state = header->saveState();
    entry.dirty = true;
    save_timer_->start();
}

void TableLayouts::_write(Entry& entry) {
    entry.dirty = false;
    if (entry.state.isEmpty()) return;
    _store_job([key = entry.preset.key, state = entry.state] { _settings_store()->setValue(key, state); });
}

void TableLayouts::_store_job(std::function<void()> job) {
    if (run_store_job)
        run_store_job(std::move(job));
    else
        job();
}

void TableLayouts::_flush() {
    for (const auto& entry : entries_)
        if (entry->dirty) _write(*entry);
}

void TableLayouts::_save_table_layout(QTableView* table) {
    Entry* entry = entry_of(table);
    if (!entry) return;
    if (table->horizontalHeader()->count() > 0) entry->state = table->horizontalHeader()->saveState();
    _write(*entry);
}

void TableLayouts::_save_table_layouts() {
    save_timer_->stop();
    for (const auto& entry : entries_)
        if (entry->table) _save_table_layout(entry->table);
}

void TableLayouts::_reset_table_layout(QTableView* table) {
    Entry* entry = entry_of(table);
    if (!entry) return;
    _store_job([key = entry->preset.key] { _settings_store()->remove(key); });
    entry->state.clear();
    entry->dirty = false;
    QHeaderView* header = table->horizontalHeader();
    if (header->count() > 0) {
        entry->applying = true;
        _apply_reset_modes(*entry);
        // The widths a fresh start at this window width would give.
        _apply_widths(*entry, _preset_of(*entry));
        entry->applying = false;
        _save_table_layout(table);
    }
    if (set_status) set_status(QStringLiteral("Table columns reset"));
}

QMenu* TableLayouts::_header_context_menu(QTableView* table, QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* reset = menu->addAction(QStringLiteral("Reset columns"));
    connect(reset, &QAction::triggered, this, [this, table = QPointer<QTableView>(table)] {
        if (table) _reset_table_layout(table);
    });
    return menu;
}

void TableLayouts::_show_header_context_menu(QTableView* table, const QPoint& position) {
    QHeaderView* header = table->horizontalHeader();
    QMenu* menu = _header_context_menu(table, header);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(header->viewport()->mapToGlobal(position));
}

void TableLayouts::set_presets(QTableView* table, const ColumnWidths& normal, const ColumnWidths& compact) {
    Entry* entry = entry_of(table);
    if (!entry) return;
    entry->preset.normal = normal;
    entry->preset.compact = compact;
}

void TableLayouts::_apply_responsive_presets(bool compact) {
    for (const auto& entry : entries_) {
        if (!entry->table || entry->table->horizontalHeader()->count() == 0) continue;
        _apply_widths(*entry, compact ? entry->preset.compact : entry->preset.normal);
    }
}

}  // namespace veltrano
