/*
 * Checks the shared styling layer: the design token values and column-width maps, the main style
 * sheet text and how Qt applies it to named widgets, and the sizing and icon helpers. Those
 * helpers find controls by member name through a WidgetLookup function. SizingTest supplies that
 * function from a hash of widgets it creates, so any name it never registered resolves to nullptr.
 * StyleSheetTest swaps in its own Qt message handler for each test, so any warning Qt emits while
 * parsing or applying the sheet is recorded and fails the check.
 */
#include "gui/foundation/style/design_tokens.h"
#include "gui/foundation/style/lucide_icon.h"
#include "gui/foundation/style/size_normalization.h"
#include "gui/foundation/style/style_sheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace veltrano {
namespace {

// Lazily creates the one QApplication for this test binary; the statics outlive the app, which
// keeps references to argc and argv.
void ensure_app() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "style_sheet_test";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }
}

// Pins the literal sizes that pages read from the token table, so any change to the table shows up
// here.
TEST(DesignTokensTest, SizesThatPagesTakeFromTheTable) {
    EXPECT_EQ(DESIGN_TOKENS.input_h, 30);
    EXPECT_EQ(DESIGN_TOKENS.control_gap, 8);
    EXPECT_EQ(DESIGN_TOKENS.history_header_search_min_w, 220);
    EXPECT_EQ(DESIGN_TOKENS.history_header_search_max_w, 340);
    EXPECT_EQ(DESIGN_TOKENS.form_label_w, 150);
    EXPECT_EQ(DESIGN_TOKENS.brand_icon, 42);
    EXPECT_EQ(DESIGN_TOKENS.search_id_column_w, 46);
    EXPECT_EQ(DESIGN_TOKENS.table_compact_threshold_w, 1500);
    EXPECT_EQ(ACTION_BUTTON_HEIGHT, 32);
}

TEST(DesignTokensTest, ResponsiveColumnMaps) {
    // Each case binds a reference to the live map next to an expected literal of column-to-width
    // pairs. Column 1 is absent from every map, and the title column 1 is the one left to stretch.
    const struct {
        const char* name;
        const ColumnWidths& got;
        ColumnWidths want;
    } cases[] = {
        {"search_table_normal", DESIGN_TOKENS.search_table_normal,
         {{0, 46}, {2, 250}, {3, 72}, {4, 98}, {5, 150}, {6, 190}}},
        {"search_table_compact", DESIGN_TOKENS.search_table_compact,
         {{0, 46}, {2, 210}, {3, 66}, {4, 90}, {5, 130}, {6, 160}}},
        {"downloads_table_normal", DESIGN_TOKENS.downloads_table_normal,
         {{0, 64}, {2, 140}, {3, 220}}},
        {"downloads_table_compact", DESIGN_TOKENS.downloads_table_compact,
         {{0, 52}, {2, 110}, {3, 160}}},
        {"history_table_normal", DESIGN_TOKENS.history_table_normal,
         {{0, 88}, {2, 220}, {3, 138}, {4, 72}, {5, 96}, {6, 150}, {7, 165}, {8, 90}, {9, 36}}},
        {"history_table_compact", DESIGN_TOKENS.history_table_compact,
         {{0, 72}, {2, 170}, {3, 120}, {4, 64}, {5, 88}, {6, 120}, {7, 140}, {8, 84}, {9, 34}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(DesignTokensTest, PaletteColoursAreValid) {
    // Every palette entry must parse as a Qt colour name; primary and bg are also pinned to exact
    // strings.
    for (const char* colour :
         {DESIGN_TOKENS.focus, DESIGN_TOKENS.warning, DESIGN_TOKENS.warning_hover, DESIGN_TOKENS.bg,
          DESIGN_TOKENS.surface, DESIGN_TOKENS.surface_2, DESIGN_TOKENS.text_primary,
          DESIGN_TOKENS.text_secondary, DESIGN_TOKENS.success, DESIGN_TOKENS.danger,
          DESIGN_TOKENS.primary, DESIGN_TOKENS.primary_hover, DESIGN_TOKENS.selection,
          DESIGN_TOKENS.border}) {
        EXPECT_TRUE(QColor::isValidColorName(QLatin1String(colour))) << colour;
    }
    EXPECT_STREQ(DESIGN_TOKENS.primary, "#FF8D29");
    EXPECT_STREQ(DESIGN_TOKENS.bg, "#181818");
}

// Records Qt's complaints, so a sheet that Qt cannot parse fails the test.
class StyleSheetTest : public ::testing::Test {
protected:
    // The list is static because record has to be a plain function: qInstallMessageHandler takes a
    // function pointer, not a capturing lambda.
    static inline QStringList warnings;
    static void record(QtMsgType type, const QMessageLogContext&, const QString& msg) {
        // Debug and info output is ignored, so only warnings and more severe messages count
        // against the sheet.
        if (type != QtDebugMsg && type != QtInfoMsg) {
            warnings << msg;
        }
    }
    void SetUp() override {
        ensure_app();
        warnings.clear();
        // The old handler is kept so TearDown can put it back; otherwise later tests would keep
        // writing into this list.
        previous_ = qInstallMessageHandler(&StyleSheetTest::record);
    }
    void TearDown() override { qInstallMessageHandler(previous_); }

    QtMessageHandler previous_ = nullptr;
};

TEST_F(StyleSheetTest, AddressesEveryStyledObjectName) {
    const QString sheet = build_main_style_sheet();
    for (const char* name :
         {"mainPanel", "searchView", "downloadsView", "historyView", "settingsView", "viewBody",
          "sideBar", "brandHeader", "brandIcon", "sidebarFooter", "navDownloadsWrap",
          "inlineFilterStrip", "brandLabel", "brandSubLabel", "sideNavButton", "topSearchBar",
          "filterStrip", "sectionTitle", "accountStatValue", "mutedLabel", "searchStats",
          "statusLabel", "versionLabel", "downloadNotice", "sidebarNotifyButton", "queueToast",
          "queueToastTitle", "queueToastBody", "queueToastProgress", "secondaryButton",
          "successButton", "playStopBtn", "warningButton", "dangerButton", "dangerOutlineButton",
          "filterToggleButton", "searchIconButton", "sectionBar", "settingsTopBar",
          "settingsScroll", "settingsContent", "settingsCategoryTabs", "settingsTabPage",
          "settingsHintCard", "settingsHintTitle", "settingsHintBody", "settingsSidePanel",
          "settingsEditorPanel", "playerStrip", "actionStrip", "playerCover", "topBarSeparator"}) {
        // The trailing \b stops a longer name from satisfying a shorter one: "#queueToast\b" does
        // not match inside "#queueToastTitle", because no word boundary falls between "Toast" and
        // "Title".
        const QRegularExpression selector(QStringLiteral("#%1\\b").arg(QLatin1String(name)));
        EXPECT_TRUE(sheet.contains(selector)) << name;
    }
    EXPECT_TRUE(sheet.contains(QStringLiteral("[toastLevel=\"error\"]")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("[sidebarCompact=\"true\"]")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("#settingsFeedback[feedbackLevel=\"error\"]")));
    // Equal counts are a quick balance check on rule blocks; they do not prove the braces nest
    // correctly.
    EXPECT_EQ(sheet.count(QLatin1Char('{')), sheet.count(QLatin1Char('}')));
    // Any '@' left in the output is treated as a colour placeholder that was never substituted.
    EXPECT_FALSE(sheet.contains(QLatin1Char('@'))) << "unresolved colour placeholder";
}

TEST_F(StyleSheetTest, QtAppliesTheSheetToNamedWidgets) {
    QMainWindow window;
    auto* central = new QWidget(&window);
    window.setCentralWidget(central);
    auto* brand = new QLabel(QStringLiteral("VELTRANO"), central);
    brand->setObjectName(QStringLiteral("brandLabel"));
    auto* muted = new QLabel(QStringLiteral("Results: 0"), central);
    muted->setObjectName(QStringLiteral("mutedLabel"));

    // The unary plus turns the captureless lambda into a plain function pointer. Because it
    // returns nullptr, apply_main_style finds no widget by name.
    auto* lookup_none = +[](const QString&) -> QWidget* { return nullptr; };
    apply_main_style(&window, lookup_none);
    // Style sheet rules take effect at polish time, and ensurePolished forces that now, so font
    // and palette show the sheet without the window being shown.
    brand->ensurePolished();
    muted->ensurePolished();

    EXPECT_EQ(window.styleSheet(), build_main_style_sheet());
    EXPECT_EQ(brand->font().pixelSize(), 16);
    EXPECT_EQ(brand->font().weight(), QFont::Black);
    // A label's colour from the sheet ends up in the WindowText palette role, so that is the role
    // compared.
    EXPECT_EQ(brand->palette().color(QPalette::WindowText), QColor("#FF8D29"));
    EXPECT_EQ(muted->font().pixelSize(), 12);
    EXPECT_EQ(muted->palette().color(QPalette::WindowText), QColor("#A0A0A0"));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Check-box labels sit on the dark panels of the Settings page: they must be light,
// whether or not the box is checked, and dimmed only when disabled.
TEST_F(StyleSheetTest, CheckBoxLabelsAreReadableOnTheDarkPanels) {
    QMainWindow window;
    auto* view = new QWidget(&window);
    view->setObjectName(QStringLiteral("settingsView"));
    window.setCentralWidget(view);
    auto* plain = new QCheckBox(QStringLiteral("Show in-app queue notifications"), view);
    auto* checked = new QCheckBox(QStringLiteral("Write a playlist file"), view);
    checked->setChecked(true);
    auto* disabled = new QCheckBox(QStringLiteral("Unavailable"), view);
    disabled->setEnabled(false);

    apply_main_style(&window, +[](const QString&) -> QWidget* { return nullptr; });
    // Each box is polished so its palette holds the sheet colours before it is read.
    for (QCheckBox* box : {plain, checked, disabled}) box->ensurePolished();

    EXPECT_EQ(plain->palette().color(QPalette::WindowText), QColor("#E5E7EB"));
    EXPECT_EQ(checked->palette().color(QPalette::WindowText), QColor("#E5E7EB"));
    // The disabled state is checked only for being lighter than a dark reference, not for an exact
    // colour.
    EXPECT_GT(disabled->palette().color(QPalette::Disabled, QPalette::WindowText).lightness(),
              QColor("#222222").lightness());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// The toast's look follows its dynamic property once it is re-polished.
TEST_F(StyleSheetTest, CompactToastUsesSmallerTitle) {
    QMainWindow window;
    // The sheet is set directly on the window here, without apply_main_style, so only the sheet's
    // own selectors are exercised.
    window.setStyleSheet(build_main_style_sheet());
    auto* toast = new QFrame(&window);
    toast->setObjectName(QStringLiteral("queueToast"));
    auto* title = new QLabel(QStringLiteral("Queue"), toast);
    title->setObjectName(QStringLiteral("queueToastTitle"));
    title->ensurePolished();
    EXPECT_EQ(title->font().pixelSize(), 12);

    // Changing a dynamic property does not restyle on its own. Unpolishing and repolishing the
    // title makes Qt re-evaluate the [sidebarCompact="true"] selector, which takes the title from
    // 12 px to 11 px.
    toast->setProperty("sidebarCompact", QStringLiteral("true"));
    title->style()->unpolish(title);
    title->style()->polish(title);
    EXPECT_EQ(title->font().pixelSize(), 11);
}

// A stand-in for the window: widgets registered under their member names.
class SizingTest : public ::testing::Test {
protected:
    void SetUp() override { ensure_app(); }

    // Each widget is a child of root_, so root_ deletes it. It is registered under the member name
    // that the helpers pass to the lookup.
    template <typename W>
    W* add(const char* name) {
        auto* w = new W(&root_);
        widgets_.insert(QLatin1String(name), w);
        return w;
    }
    WidgetLookup lookup() {
        // Captures this, so the lookup sees widgets added later. value() returns nullptr for any
        // unregistered name, which is how absent controls are simulated.
        return [this](const QString& name) { return widgets_.value(name, nullptr); };
    }
    static QSize fixed(const QWidget* w) {
        // Returns the size only when minimum and maximum are equal in both directions; otherwise
        // it returns an invalid QSize, so comparing against an expected size fails.
        return w->minimumSize() == w->maximumSize() ? w->minimumSize() : QSize();
    }

    QWidget root_;
    QHash<QString, QWidget*> widgets_;
};

TEST_F(SizingTest, NormalisationFixesEveryListedControl) {
    auto* search_btn = add<QPushButton>("search_btn");
    auto* filter_toggle = add<QToolButton>("filter_toggle_btn");
    auto* queue_sel = add<QPushButton>("queue_sel_btn");
    auto* play = add<QPushButton>("play_btn");
    auto* pause = add<QPushButton>("dl_pause_queue_btn");
    auto* links = add<QPushButton>("add_playlist_url_btn");
    auto* count = add<QLabel>("count_lbl");
    auto* facet = add<QToolButton>("filter_label_btn");
    auto* search_input = add<QLineEdit>("search_input");
    auto* per_page = add<QComboBox>("results_per_page_combo");
    auto* history_input = add<QLineEdit>("history_search_input");
    // The combo starts at ACTION_BUTTON_HEIGHT (32), so the later checks show normalisation
    // replaces that with input_h (30).
    per_page->setFixedHeight(ACTION_BUTTON_HEIGHT);

    normalize_button_alignment(lookup());

    EXPECT_EQ(fixed(search_btn), QSize(40, 32));
    EXPECT_EQ(fixed(filter_toggle), QSize(40, 32));
    EXPECT_EQ(fixed(queue_sel), QSize(140, 32));
    EXPECT_EQ(fixed(play), QSize(86, 32));
    EXPECT_EQ(fixed(links), QSize(182, 32));
    EXPECT_EQ(pause->minimumWidth(), 136);
    EXPECT_EQ(pause->maximumWidth(), 136);
    // The pause button gets only a fixed width here; its maximum height stays at QWIDGETSIZE_MAX.
    EXPECT_EQ(pause->maximumHeight(), QWIDGETSIZE_MAX) << "only the page switch fixes its height";
    for (QWidget* w : std::initializer_list<QWidget*>{count, facet}) {
        EXPECT_EQ(w->minimumHeight(), 32);
        EXPECT_EQ(w->maximumHeight(), 32);
    }
    // Inputs take `input_h`, also a combo built at the action height.
    for (QWidget* w : std::initializer_list<QWidget*>{search_input, per_page, history_input}) {
        EXPECT_EQ(w->minimumHeight(), 30);
        EXPECT_EQ(w->maximumHeight(), 30);
    }
}

TEST_F(SizingTest, AButtonFitsTheLongestOfItsTexts) {
    auto* pause = add<QPushButton>("dl_pause_queue_btn");
    pause->setText(QStringLiteral("Pause"));
    pause->setIcon(lucide_icon(QStringLiteral("pause"), QStringLiteral("#ffffff"), 16));
    // A large font and padding widen the size hint, so the check passes only if the width covers
    // the longest alternate text, not just "Pause".
    pause->setStyleSheet(QStringLiteral("QPushButton { font-size: 22px; padding: 5px 12px; }"));
    pause->setProperty(ALTERNATE_TEXTS_PROPERTY,
                       QStringList{QStringLiteral("Pause Queue"), QStringLiteral("Resume Queue")});
    normalize_button_alignment(lookup());
    const int width = pause->maximumWidth();
    pause->setText(QStringLiteral("Resume Queue"));
    // Minimum and maximum width are cleared so sizeHint is not clamped by the width just applied,
    // then compared against that width.
    pause->setMinimumWidth(0);
    pause->setMaximumWidth(QWIDGETSIZE_MAX);
    EXPECT_GE(width, pause->sizeHint().width());
}

TEST_F(SizingTest, PageSwitchTouchesOnlyThatPagePlusThePreviewAndLinkButtons) {
    auto* queue_sel = add<QPushButton>("queue_sel_btn");
    auto* search_input = add<QLineEdit>("search_input");
    auto* pause = add<QPushButton>("dl_pause_queue_btn");
    auto* active = add<QLabel>("active_dl_lbl");
    auto* history_sort = add<QToolButton>("history_sort_btn");
    auto* qol_save = add<QPushButton>("qol_save_btn");
    auto* reset = add<QPushButton>("shortcut_reset_btn");
    auto* shortcut_save = add<QPushButton>("shortcut_save_btn");
    auto* play = add<QPushButton>("play_btn");
    auto* tracks = add<QPushButton>("add_tracks_url_btn");
    auto* playlist = add<QPushButton>("add_playlist_url_btn");

    // Page 1 sizes its own controls plus the play and link buttons; controls of pages 0, 2 and 3
    // stay at the default maximum.
    normalize_tab_buttons(lookup(), 1);
    EXPECT_EQ(fixed(pause), QSize(136, 32));
    EXPECT_EQ(active->maximumHeight(), 32);
    EXPECT_EQ(fixed(play), QSize(86, 32));
    EXPECT_EQ(fixed(tracks), QSize(170, 32));
    EXPECT_EQ(fixed(playlist), QSize(182, 32));
    EXPECT_EQ(queue_sel->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(search_input->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(history_sort->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(qol_save->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    // Page 2 fixes the history sort height, and page 0's queue button is still untouched.
    normalize_tab_buttons(lookup(), 2);
    EXPECT_EQ(history_sort->maximumHeight(), 32);
    EXPECT_EQ(queue_sel->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    normalize_tab_buttons(lookup(), 3);
    EXPECT_EQ(fixed(qol_save), QSize(178, 32));
    EXPECT_EQ(fixed(reset), QSize(128, 32));
    EXPECT_EQ(fixed(shortcut_save), QSize(138, 32));

    // Switching to page 0 last shows that its controls, including the 30-pixel input height, were
    // only waiting for their own page.
    normalize_tab_buttons(lookup(), 0);
    EXPECT_EQ(fixed(queue_sel), QSize(140, 32));
    EXPECT_EQ(search_input->maximumHeight(), 30);
}

TEST_F(SizingTest, MissingWidgetsAreSkipped) {
    auto* play = add<QPushButton>("play_btn");
    normalize_button_alignment(lookup());
    // With only play_btn registered, every page index 0 to 3 and the icon helper meet names that
    // resolve to nullptr, and play still ends up at its fixed size.
    for (int page = 0; page < 4; ++page) {
        normalize_tab_buttons(lookup(), page);
    }
    apply_button_icons(lookup());
    EXPECT_EQ(fixed(play), QSize(86, 32));
}

TEST_F(SizingTest, ButtonIconsAreWhiteAt16AndStableOnSecondCall) {
    const struct {
        const char* button;
        const char* icon;
    } cases[] = {
        {"search_btn", "search"},          {"filter_reset_btn", "refresh-cw"},
        {"prev_btn", "chevron-left"},      {"next_btn", "chevron-right"},
        {"queue_sel_btn", "list-plus"},    {"add_tracks_url_btn", "list-plus"},
        {"queue_all_btn", "list-checks"},  {"mapping_toggle", "list-checks"},
        {"start_queue_btn", "play"},       {"play_btn", "play"},
        {"dl_pause_queue_btn", "pause"},   {"stop_queue_btn", "square"},
        {"dl_open_folder_btn", "folder-open"}, {"dl_empty_queue_btn", "trash-2"},
        {"shortcut_save_btn", "save"},     {"qol_save_btn", "save"},
    };
    for (const auto& c : cases) {
        add<QPushButton>(c.button);
    }
    auto* remove = add<QPushButton>("dl_remove_selected_btn");
    auto* reset = add<QPushButton>("shortcut_reset_btn");

    // A second round must give the same cache keys, so repeated calls keep reusing the cached
    // white 16-pixel icons.
    for (int round = 0; round < 2; ++round) {
        apply_button_icons(lookup());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.button);
            // The static_cast holds because every name in cases was registered as a QPushButton
            // above.
            auto* b = static_cast<QAbstractButton*>(widgets_.value(QLatin1String(c.button)));
            EXPECT_EQ(b->icon().cacheKey(),
                      lucide_icon(QLatin1String(c.icon), QStringLiteral("#ffffff"), 16).cacheKey());
            EXPECT_EQ(b->iconSize(), QSize(16, 16));
        }
        // These two buttons have no entry in the icon table, so they must stay without an icon
        // after both rounds.
        EXPECT_TRUE(remove->icon().isNull());
        EXPECT_TRUE(reset->icon().isNull());
    }
}

}  // namespace
}  // namespace veltrano
