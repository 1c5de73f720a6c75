// Saved header layouts: restore when a table gets its columns, save, reset,
// the header menu and the responsive presets, alone and in the window.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "config/config_manager.h"
#include "gui/history/history_page.h"
#include "gui/services/status_reporter.h"
#include "gui/foundation/style/design_tokens.h"
#include "gui/foundation/table_layouts.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui_test_env.h"

using veltrano::TableLayouts;

namespace {

struct TableLayoutsTest : ::testing::Test {
    QStandardItemModel history_model{2, 10};
    std::unique_ptr<QTableView> table;
    std::unique_ptr<TableLayouts> layouts;
    QStringList statuses;
    bool compact = false;

    void SetUp() override { TableLayouts::_settings_store()->clear(); }
    // A fresh table and store as at the start of a run; the model may come later.
    void build(const veltrano::TableLayoutPreset& preset, bool model_now) {
        layouts.reset();
        table = std::make_unique<QTableView>();
        table->horizontalHeader()->setSectionsMovable(true);
        if (model_now) table->setModel(&history_model);
        layouts = std::make_unique<TableLayouts>();
        layouts->set_status = [this](const QString& text) { statuses << text; };
        layouts->compact_now = [this] { return compact; };
        layouts->_restore_table_layout(table.get(), preset);
    }
    QHeaderView* header() const { return table->horizontalHeader(); }
    bool stored(const char* key) const { return TableLayouts::_settings_store()->contains(QLatin1String(key)); }
};

TEST_F(TableLayoutsTest, EmptyStoreGivesThePresetOfTheWindowWidth) {
    build(TableLayouts::history_preset(), false);
    table->setModel(&history_model);
    EXPECT_EQ(header()->sectionSize(0), 88);
    EXPECT_EQ(header()->sectionSize(9), 36);
    EXPECT_EQ(header()->sectionResizeMode(1), QHeaderView::Stretch);
    EXPECT_EQ(header()->sectionResizeMode(2), QHeaderView::Interactive);

    compact = true;
    build(TableLayouts::history_preset(), true);
    EXPECT_EQ(header()->sectionSize(0), 72);
    EXPECT_EQ(header()->sectionSize(9), 34);
}

TEST_F(TableLayoutsTest, MovedColumnSurvivesARestartWhateverTheModelTiming) {
    for (const bool model_first : {true, false}) {
        TableLayouts::_settings_store()->clear();
        build(TableLayouts::history_preset(), true);
        header()->moveSection(3, 2);
        header()->resizeSection(1, 300);
        layouts->_save_table_layouts();
        ASSERT_TRUE(stored("history_header"));

        build(TableLayouts::history_preset(), model_first);
        if (!model_first) table->setModel(&history_model);
        EXPECT_EQ(header()->logicalIndex(2), 3) << model_first;
        EXPECT_EQ(header()->logicalIndex(3), 2) << model_first;
    }
}

TEST_F(TableLayoutsTest, LayoutOutlivesAModelSwapAndAHeaderWithoutColumnsNeverOverwritesIt) {
    build(TableLayouts::history_preset(), true);
    header()->moveSection(5, 0);
    QStandardItemModel empty;
    table->setModel(&empty);
    layouts->_save_table_layouts();
    table->setModel(&history_model);
    EXPECT_EQ(header()->logicalIndex(0), 5);

    // A run in which the table never gets its columns keeps the stored layout.
    layouts->_save_table_layouts();
    build(TableLayouts::history_preset(), false);
    layouts->_save_table_layouts();
    build(TableLayouts::history_preset(), true);
    EXPECT_EQ(header()->logicalIndex(0), 5);
}

TEST_F(TableLayoutsTest, ResizesAreWrittenOnceTheDragPauses) {
    build(TableLayouts::downloads_preset(), true);
    EXPECT_FALSE(stored("downloads_header"));
    for (int w = 150; w < 200; w += 10) header()->resizeSection(2, w);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored("downloads_header"); }, 5000));
    build(TableLayouts::downloads_preset(), true);
    EXPECT_EQ(header()->sectionSize(2), 190);
}

TEST_F(TableLayoutsTest, ResetFromTheHeaderMenuRestoresPresetWidthsButKeepsTheOrder) {
    build(TableLayouts::history_preset(), true);
    header()->moveSection(3, 2);
    header()->resizeSection(0, 200);
    header()->resizeSection(9, 120);
    header()->setSectionResizeMode(1, QHeaderView::Interactive);
    std::unique_ptr<QMenu> menu(layouts->_header_context_menu(table.get(), nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Reset columns"));
    menu->actions()[0]->trigger();

    EXPECT_EQ(header()->sectionSize(0), 88);
    EXPECT_EQ(header()->sectionSize(9), 36);
    EXPECT_EQ(header()->sectionResizeMode(1), QHeaderView::Stretch);
    EXPECT_EQ(header()->logicalIndex(2), 3);
    EXPECT_EQ(statuses, QStringList{QStringLiteral("Table columns reset")});
    // The store holds the reset layout at once.
    build(TableLayouts::history_preset(), true);
    EXPECT_EQ(header()->sectionSize(0), 88);
    EXPECT_EQ(header()->logicalIndex(2), 3);
}

TEST_F(TableLayoutsTest, PresetsReplaceDraggedWidthsOfTheirColumnsOnly) {
    QStandardItemModel results(1, 7);
    table = std::make_unique<QTableView>();
    table->setModel(&results);
    layouts = std::make_unique<TableLayouts>();
    layouts->_restore_table_layout(table.get(), TableLayouts::search_results_preset());
    header()->resizeSection(2, 400);
    layouts->_apply_responsive_presets(false);
    EXPECT_EQ(header()->sectionSize(2), 250);
    layouts->_apply_responsive_presets(true);
    EXPECT_EQ(header()->sectionSize(2), 210);
    // A page may bring presets of its own.
    layouts->set_presets(table.get(), {{2, 260}}, {{2, 220}});
    layouts->_apply_responsive_presets(true);
    EXPECT_EQ(header()->sectionSize(2), 220);
}

// On a table narrower than the preset, the title keeps room and the wide
// columns give way, none below what its header text needs, while narrow ones
// keep their width; where that does not fit, row numbers, BPM, keys, dates
// and sizes still show whole and the other columns keep their header text.
// Where even that leaves the title less than its floor, the title stops
// stretching and the table scrolls sideways, until the room comes back.
TEST_F(TableLayoutsTest, NarrowTableShrinksColumnsDownToTheirHeaderTextThenScrolls) {
    history_model.setHorizontalHeaderLabels({"ID", "Track Title", "Artist", "Genre", "BPM", "Key", "Label",
                                             "Date Downloaded", "Size", ""});
    compact = true;
    // The mechanism for tables without readable columns to keep: nothing leaves the layout.
    auto preset = TableLayouts::history_preset();
    preset.readable_chars.clear();
    preset.drop_order.clear();
    bool scrolled = false;
    for (int width : {1100, 960, 760, 600}) {
        SCOPED_TRACE(width);
        build(preset, true);
        table->resize(width, 300);
        table->show();
        layouts->_apply_responsive_presets(true);
        QApplication::processEvents();
        const int preset_sum = 72 + 170 + 120 + 64 + 88 + 120 + 140 + 84 + 34;
        const bool roomy = table->viewport()->width() >= preset_sum + 180;
        for (const auto& [column, preset_width] : veltrano::DESIGN_TOKENS.history_table_compact) {
            const int text = std::min(preset_width, header()->sectionSizeHint(column));
            const int size = header()->sectionSize(column);
            if (roomy) {
                EXPECT_EQ(size, preset_width) << "column " << column;
            }
            EXPECT_GE(size, text) << "column " << column;
            if (const auto sample = preset.widest_content.find(column); sample != preset.widest_content.end()) {
                EXPECT_GE(size, table->fontMetrics().horizontalAdvance(sample->second) + 16)
                    << "column " << column << " cuts " << sample->second.toStdString();
            }
        }
        EXPECT_GE(header()->sectionSize(1), 110 - 2) << "(the header's minimum section size may round)";
        const bool stretching = header()->sectionResizeMode(1) == QHeaderView::Stretch;
        if (stretching) {
            EXPECT_LE(header()->length(), table->viewport()->width()) << "no sideways scrolling";
        } else {
            EXPECT_GE(header()->sectionSize(1), TableLayouts::STRETCH_FLOOR);
            EXPECT_GE(header()->length(), table->viewport()->width()) << "no gap at the right";
            scrolled = scrolled || header()->length() > table->viewport()->width();
        }
    }
    ASSERT_TRUE(scrolled) << "the narrowest table scrolls";
    // Wider again: the title stretches and the scrolling ends.
    table->resize(1500, 300);
    QApplication::processEvents();
    EXPECT_EQ(header()->sectionResizeMode(1), QHeaderView::Stretch);
    EXPECT_LE(header()->length(), table->viewport()->width());
}

// The history table keeps its title, artist, genre and label readable: on a
// narrower table row numbers, sizes, dates, BPM and key leave in that order
// rather than the table scrolling sideways, and they come back as it widens.
TEST_F(TableLayoutsTest, NarrowHistoryTableDropsColumnsBeforeTheNamesGetUnreadable) {
    history_model.setHorizontalHeaderLabels({"ID", "Track Title", "Artist", "Genre", "BPM", "Key", "Label",
                                             "Date Downloaded", "Size", ""});
    const auto preset = TableLayouts::history_preset();
    build(preset, true);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->show();
    const std::vector<int> drops = preset.drop_order;
    const int chars = table->fontMetrics().averageCharWidth();
    const struct {
        int width;
        bool wide;
        std::size_t dropped;  // how many of the drop order at least
    } cases[] = {{1700, true, 0}, {1200, false, 0}, {745, false, 1}, {640, false, drops.size()}, {1700, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        compact = !c.wide;
        table->resize(c.width, 300);
        QApplication::processEvents();
        layouts->_apply_responsive_presets(compact);
        QApplication::processEvents();
        EXPECT_LE(header()->length(), table->viewport()->width()) << "no sideways scrolling";
        for (const auto& [column, readable] : preset.readable_chars) {
            EXPECT_FALSE(header()->isSectionHidden(column)) << "column " << column;
            EXPECT_GE(header()->sectionSize(column), chars * readable) << "column " << column;
        }
        // Hidden columns are the first ones of the drop order.
        std::size_t hidden = 0;
        while (hidden < drops.size() && header()->isSectionHidden(drops[hidden])) ++hidden;
        for (std::size_t i = hidden; i < drops.size(); ++i) EXPECT_FALSE(header()->isSectionHidden(drops[i])) << i;
        EXPECT_GE(hidden, c.dropped);
        if (c.dropped == 0) {
            EXPECT_EQ(hidden, 0u);
        }
    }
    // Widest again: every column back at its preset width.
    for (const auto& [column, width] : veltrano::DESIGN_TOKENS.history_table_normal)
        EXPECT_EQ(header()->sectionSize(column), width) << "column " << column;
}

TEST_F(TableLayoutsTest, ResultsIdColumnNeverKeepsASavedWidth) {
    QStandardItemModel results(1, 7);
    table = std::make_unique<QTableView>();
    table->setModel(&results);
    layouts = std::make_unique<TableLayouts>();
    layouts->_restore_table_layout(table.get(), TableLayouts::search_results_preset());
    EXPECT_EQ(header()->sectionResizeMode(0), QHeaderView::Fixed);
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    header()->resizeSection(0, 140);
    header()->resizeSection(4, 111);
    layouts->_save_table_layouts();

    table = std::make_unique<QTableView>();
    table->setModel(&results);
    layouts = std::make_unique<TableLayouts>();
    layouts->_restore_table_layout(table.get(), TableLayouts::search_results_preset());
    EXPECT_EQ(header()->sectionSize(0), 46);
    EXPECT_EQ(header()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(header()->sectionSize(4), 111);
    EXPECT_FALSE(header()->isSortIndicatorShown());
}

// The window: a moved history column survives closing and reopening, and
// the reset shortcut acts on the table of the page shown.
struct TableLayoutsWindow : ::testing::Test {
    QString config_path = gui_test::fresh_config_path();
    std::unique_ptr<veltrano::VeltranoReactDesignQtGUI> window;
    QStandardItemModel model{3, 10};

    void SetUp() override { TableLayouts::_settings_store()->clear(); }
    void open() {
        window = std::make_unique<veltrano::VeltranoReactDesignQtGUI>(config_path);
        window->centralWidget()->setEnabled(true);
        window->resize(1600, 900);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The Downloaded page's model arrives after the window is built.
        window->history_page->history_table->setModel(&model);
    }
    void TearDown() override {
        if (window) window->close();
    }
    QHeaderView* header() const { return window->history_page->history_table->horizontalHeader(); }
    QString status() const { return window->reporter->status_label()->text(); }
};

TEST_F(TableLayoutsWindow, MovedHistoryColumnSurvivesARestart) {
    open();
    header()->moveSection(3, 2);
    window->close();
    window.reset();
    open();
    EXPECT_EQ(header()->logicalIndex(2), 3);
    EXPECT_EQ(header()->logicalIndex(3), 2);
}

// At the smallest window the Downloaded page shows the names readable with
// no sideways scrolling; a wider window, also the next run's, has every column.
TEST_F(TableLayoutsWindow, SmallestWindowKeepsTheHistoryNamesReadable) {
    model.setHorizontalHeaderLabels({"ID", "Track Title", "Artist", "Genre", "BPM", "Key", "Label",
                                     "Date Downloaded", "Size", ""});
    open();
    const auto shown = [&] {
        std::vector<int> columns;
        for (int column = 0; column < 10; ++column)
            if (!header()->isSectionHidden(column)) columns.push_back(column);
        return columns;
    };
    window->resize(1024, 680);
    QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+3")));
    QApplication::processEvents();
    QTableView* table = window->history_page->history_table;
    EXPECT_LE(header()->length(), table->viewport()->width());
    const int chars = table->fontMetrics().averageCharWidth();
    for (int column : {1, 2, 3, 6}) EXPECT_GE(header()->sectionSize(column), chars * 16) << "column " << column;
    EXPECT_LT(shown().size(), 10u);
    window->close();
    window.reset();

    open();
    QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+3")));
    QApplication::processEvents();
    EXPECT_EQ(shown().size(), 10u);
}

TEST_F(TableLayoutsWindow, ResetShortcutActsOnTheShownPageOnly) {
    open();
    // A page switch re-applies the preset widths, so the Settings page is told apart by a resize mode.
    QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+4")));
    header()->setSectionResizeMode(1, QHeaderView::Interactive);
    QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    EXPECT_EQ(header()->sectionResizeMode(1), QHeaderView::Interactive);
    EXPECT_NE(status(), QStringLiteral("Table columns reset"));

    QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+3")));
    header()->resizeSection(0, 180);
    header()->resizeSection(9, 90);
    QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    EXPECT_EQ(header()->sectionSize(0), 88);
    EXPECT_EQ(header()->sectionSize(9), 36);
    EXPECT_EQ(header()->sectionResizeMode(1), QHeaderView::Stretch);
    EXPECT_EQ(status(), QStringLiteral("Table columns reset"));
}

}  // namespace
