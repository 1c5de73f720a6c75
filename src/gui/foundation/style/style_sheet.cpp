/*
 * Builds the main window's Qt style sheet for a dark theme with an orange accent: seven raw-string
 * sections are joined in a fixed order, then orange swaps each @O10, @O12, @O15 and @O18
 * placeholder for its translucent rgba value. Rules pick widgets by class, by objectName (#name)
 * and by dynamic property ([name="value"]). A property-driven rule follows a change only once the
 * widget is re-polished, which set_style_property does. Nothing is cached: each call builds the
 * sheet again.
 */
#include "gui/foundation/style/style_sheet.h"

#include <QStyle>
#include <QWidget>

#include <utility>

namespace veltrano {

namespace {

// Orange (255, 141, 41) at 10, 12, 15 and 18 % opacity, alpha out of 255.
constexpr const char* ORANGE_10 = "rgba(255, 141, 41, 26)";
constexpr const char* ORANGE_12 = "rgba(255, 141, 41, 31)";
constexpr const char* ORANGE_15 = "rgba(255, 141, 41, 38)";
constexpr const char* ORANGE_18 = "rgba(255, 141, 41, 46)";

// QString::replace edits the string in place and returns it, so the calls chain on one copy;
// taking `sheet` by value lets build_main_style_sheet move its buffer in. The four placeholders
// have equal length and none begins another, so their order does not matter; any other @ token is
// left as it is.
QString orange(QString sheet) {
    return sheet.replace(QLatin1String("@O10"), QLatin1String(ORANGE_10))
        .replace(QLatin1String("@O12"), QLatin1String(ORANGE_12))
        .replace(QLatin1String("@O15"), QLatin1String(ORANGE_15))
        .replace(QLatin1String("@O18"), QLatin1String(ORANGE_18));
}

// Window background and text, side bar, brand header, nav buttons, top bars, labels and tooltips.
// The nav buttons keep a 3 px left border even when idle, only transparent, so hover, checked and
// focus merely recolour it and the text does not shift sideways. A #name selector matches the
// widget's objectName, so renaming the object drops its rule.
const char* const SHELL = R"(
QMainWindow, QWidget#mainPanel, QWidget#searchView, QWidget#downloadsView,
QWidget#historyView, QWidget#settingsView, QWidget#viewBody {
    background: #181818; color: #FFFFFF;
}
QMessageBox { background: #222222; }
QMessageBox QLabel { color: #E5E7EB; }
QWidget#sideBar { background: #222222; border: none; border-right: 1px solid #333333; }
QWidget#brandHeader, QLabel#brandIcon, QWidget#sidebarFooter, QWidget#navDownloadsWrap,
QWidget#inlineFilterStrip { background: transparent; border: none; }
QLabel#brandLabel { color: #FF8D29; font-size: 16px; font-weight: 900; }
QLabel#brandSubLabel { color: #FFFFFF; font-size: 13px; font-weight: 800; }
QToolButton#sideNavButton {
    background: transparent; color: #A0A0A0; border: none; border-left: 3px solid transparent;
    border-radius: 8px; padding: 10px 12px; text-align: left; font-size: 13px; font-weight: 600;
    min-height: 40px;
}
QToolButton#sideNavButton:hover { background: #2A2A2A; color: #FFFFFF; border-left: 3px solid #4A4A4A; }
QToolButton#sideNavButton:checked {
    background: @O15; color: #FF8D29; border-left: 3px solid #FF8D29; font-weight: 700;
}
QWidget#topSearchBar, QWidget#filterStrip { background: #222222; border: none; border-bottom: 1px solid #333333; }
QLabel { color: #FFFFFF; }
QLabel#sectionTitle { font-size: 13px; font-weight: 800; }
QLabel#accountStatValue { font-size: 12px; font-weight: 800; }
QLabel#mutedLabel, QLabel#searchStats, QLabel#statusLabel { color: #A0A0A0; font-size: 12px; }
QLabel#versionLabel {
    color: #FF8D29; font-size: 11px; font-weight: 800; border: none;
    border-right: 1px solid #333333; padding-right: 10px;
}
QLabel#downloadNotice { color: #FF8D29; font-size: 12px; font-weight: 800; padding: 0px 10px; }
QAbstractButton#sidebarNotifyButton {
    background: #222222; border: 1px solid #333333; border-radius: 5px; color: #FF8D29; padding: 0px;
}
QAbstractButton#sidebarNotifyButton:hover {
    background: #2A2A2A; border: 1px solid #444444;
}
QAbstractButton#sidebarNotifyButton:pressed {
    background: @O15; border: 1px solid #FF8D29;
}
QAbstractButton#sidebarNotifyButton:focus { border: 2px solid #FF8D29; }
QToolButton#sideNavButton:focus { border: 1px solid #FF8D29; border-left: 3px solid #FF8D29; }
QToolTip {
    background: #222222; color: #FFFFFF; border: 1px solid #FF8D29; border-radius: 6px;
    padding: 6px 8px; font-size: 12px;
}
)";

// Queue notification card. The toastLevel and sidebarCompact selectors read dynamic properties of
// the frame, which Qt matches at polish time, so a new value shows only after a re-polish. Error
// swaps the orange left edge for red; compact trims the radius by 1 px and the title and body
// fonts from 12 and 11 px to 11 and 10 px.
const char* const TOAST = R"(
QFrame#queueToast {
    background: rgba(34, 34, 34, 238); border: 1px solid #333333; border-left: 3px solid #FF8D29;
    border-radius: 8px;
}
QFrame#queueToast[toastLevel="error"] { border-left: 3px solid #EF4444; }
QFrame#queueToast[sidebarCompact="true"] { border-radius: 7px; }
QLabel#queueToastTitle { color: #E5E7EB; font-size: 12px; font-weight: 800; }
QLabel#queueToastBody { color: #A0A0A0; font-size: 11px; font-weight: 600; }
QFrame#queueToast[sidebarCompact="true"] QLabel#queueToastTitle { font-size: 11px; }
QFrame#queueToast[sidebarCompact="true"] QLabel#queueToastBody { font-size: 10px; }
QProgressBar#queueToastProgress { background: #2A2A2A; border: none; border-radius: 2px; }
QProgressBar#queueToastProgress::chunk { background: #FF8D29; border-radius: 2px; }
)";

// Shared look of text inputs, item views and combo boxes. Tables are listed here and again in
// TABLES with selectors of the same specificity; TABLES is joined later, so a QTableView ends with
// background #222222, not #181818. The drop-down area sits at the top right of the combo's padding
// box with a divider on its left, and its arrow images load from the Qt resource system (the :/
// paths), so those files must be in the resources.
const char* const INPUTS = R"(
QLineEdit, QTextEdit, QPlainTextEdit, QTableView, QTableWidget, QListView, QListWidget,
QTreeView, QTreeWidget, QComboBox {
    background: #181818; color: #ffffff; border: 1px solid #333333; border-radius: 5px;
    padding: 5px 9px; selection-background-color: @O15;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QListView:focus, QTreeView:focus,
QComboBox:focus { border: 1px solid #FF8D29; }
QComboBox { padding-right: 18px; }
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: top right; width: 20px;
    border: none; border-left: 1px solid #333333;
}
/* Qt draws no border triangles on sub-controls: the arrow is a small image. */
QComboBox::down-arrow { image: url(:/resources/combo-arrow.svg); width: 8px; height: 5px; }
QComboBox::down-arrow:hover { image: url(:/resources/combo-arrow-hover.svg); }
/* A plain drop-down list: the menu-like pop-up frames the list with light strips. */
QComboBox { combobox-popup: 0; }
QComboBoxPrivateContainer { background: #181818; border: 1px solid #333333; padding: 0px; }
QComboBox QAbstractItemView {
    background: #181818; color: #ffffff; selection-background-color: @O15; border: none; padding: 0px;
    outline: 0px;
}
QComboBox QAbstractItemView::item { padding: 5px 9px; min-height: 20px; }
)";

// Push buttons default to an orange fill with dark text; objectName variants such as
// secondaryButton, dangerButton and dangerOutlineButton override it, and each gives its own
// :disabled look because a #name rule outranks the plain QPushButton:disabled. A popupMode of 2 is
// QToolButton::InstantPopup, whose 22 px right padding leaves room for the menu arrow placed 6 px
// from the edge. The filter toggle and search icon buttons are pinned to 32 x 32 through equal
// minimum and maximum sizes.
const char* const BUTTONS = R"(
QPushButton {
    background: #FF8D29; color: #121212; border: 1px solid transparent; border-radius: 8px;
    padding: 5px 12px; font-size: 12px; font-weight: 700;
}
QPushButton:hover { background: #FF9500; }

QPushButton:disabled {
    background: rgba(30, 34, 43, 90); color: #687285; border: 1px solid rgba(45, 52, 64, 110);
}
QPushButton#secondaryButton { background: transparent; border: 1px solid #FF8D29; color: #FF8D29; }
QPushButton#secondaryButton:hover { background: @O12; }
QPushButton#secondaryButton:disabled {
    background: rgba(30, 34, 43, 70); color: #5F6878; border: 1px solid rgba(45, 52, 64, 90);
}
QPushButton#successButton:disabled, QPushButton#playStopBtn:disabled {
    background: rgba(22, 138, 69, 70); color: rgba(255, 255, 255, 120);
    border: 1px solid rgba(31, 161, 84, 80);
}
QPushButton#warningButton:disabled {
    background: rgba(183, 121, 31, 70); color: rgba(255, 255, 255, 120);
    border: 1px solid rgba(208, 138, 34, 75);
}
QPushButton#dangerButton { background: #EF4444; color: #fff; }
QPushButton#dangerButton:hover { background: #DC2626; }
QPushButton#dangerButton:disabled {
    background: rgba(184, 50, 58, 70); color: rgba(255, 255, 255, 120);
    border: 1px solid rgba(207, 62, 71, 75);
}
QPushButton#dangerOutlineButton, QToolButton#dangerOutlineButton {
    background: transparent; border: 1px solid #EF4444; color: #FCA5A5;
}
QPushButton#dangerOutlineButton:hover, QToolButton#dangerOutlineButton:hover {
    background: #2a1318; border: 1px solid #DC2626;
}
QPushButton#dangerOutlineButton:disabled, QToolButton#dangerOutlineButton:disabled {
    background: transparent; border: 1px solid rgba(127, 43, 51, 80); color: rgba(255, 115, 125, 100);
}
QToolButton {
    background: #2A2A2A; color: #FFFFFF; border: 1px solid #333333; border-radius: 6px;
    padding: 5px 10px; font-size: 12px; font-weight: 700;
}
QToolButton:hover, QToolButton:checked { background: @O12; border: 1px solid #FF8D29; color: #FF8D29; }
QToolButton:disabled { color: #687285; background: #171B23; border: 1px solid #242A35; }
/* A button that opens a menu shows its arrow inside, on the right, not under the corner. */
QToolButton[popupMode="2"] { padding-right: 22px; }
QToolButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: right center; right: 6px; }
QToolButton#filterToggleButton, QPushButton#searchIconButton {
    padding: 0px; min-width: 32px; max-width: 32px; min-height: 32px; max-height: 32px;
    border-radius: 6px;
}
/* Focus: white, which no button uses otherwise (orange buttons, orange borders). Named
   buttons are listed because their own rules outrank a plain :focus. */
QPushButton:focus, QPushButton#secondaryButton:focus, QPushButton#dangerButton:focus,
QPushButton#successButton:focus, QPushButton#warningButton:focus, QPushButton#playStopBtn:focus,
QPushButton#dangerOutlineButton:focus, QPushButton#searchIconButton:focus { border: 2px solid #FFFFFF; }
QToolButton:focus, QToolButton#filterToggleButton:focus, QToolButton#dangerOutlineButton:focus {
    border: 1px solid #FFFFFF;
}
)";

// Menus, the settings page (top bar, category tabs, hint card, feedback text, shortcut editors)
// and the player and action strips. The pane's top: -1px lifts it one pixel under the tab bar,
// where the tabs draw no bottom border. Red error text follows the feedbackLevel, previewFault and
// emptyFault properties, which, like the toast's, need a re-polish when they change.
// QKeySequenceEdit is styled together with any QLineEdit inside it, so both show the same dark
// field.
const char* const PANELS = R"(
/* A long menu (the key facets) scrolls instead of spreading into columns. */
QMenu { background: #222222; color: #FFFFFF; border: 1px solid #333333; padding: 4px; menu-scrollable: 1; }
QMenu::item { padding: 6px 24px 6px 10px; border-radius: 4px; }
QMenu::item:selected { background: @O15; }
QWidget#sectionBar { background: #222222; border: 1px solid #333333; border-radius: 8px; }
QWidget#settingsTopBar { background: #181818; border: none; border-bottom: 1px solid #333333; }
QScrollArea#settingsScroll, QWidget#settingsContent, QTabWidget#settingsCategoryTabs,
QWidget#settingsTabPage { background: #181818; }
QTabWidget#settingsCategoryTabs::pane { border: 1px solid #333333; border-radius: 8px; top: -1px; }
QTabBar::tab {
    background: #222222; color: #A0A0A0; border: 1px solid #333333; border-bottom: none;
    padding: 8px 14px; margin-right: 4px; border-top-left-radius: 6px; border-top-right-radius: 6px;
    min-height: 24px;
}
QTabBar::tab:selected { background: #2A211A; color: #FF8D29; border-color: #FF8D29; }
QTabBar::tab:hover { color: #FFFFFF; background: #2A2A2A; }
QTabBar::tab:selected:focus { border: 2px solid #FF8D29; border-bottom: none; color: #FFFFFF; }
QWidget#settingsHintCard {
    background: #222222; border: 1px solid #333333; border-left: 3px solid #FF8D29; border-radius: 7px;
}
QLabel#settingsHintTitle { color: #FFFFFF; font-weight: 800; }
QLabel#settingsHintBody { color: #A0A0A0; }
QLabel#settingsFeedback { color: #E5E7EB; }
QLabel#settingsFeedback[feedbackLevel="error"] { color: #EF4444; font-weight: 700; }
QLabel#templatePreview[previewFault="true"], QLabel#mutedLabel[previewFault="true"] { color: #EF4444; }
QLabel#mutedLabel[emptyFault="true"] { color: #EF4444; }
QKeySequenceEdit, QKeySequenceEdit QLineEdit {
    background: #111111; color: #FFFFFF; border: 1px solid #333333; border-radius: 6px;
    min-height: 30px; padding: 4px 8px;
}
QKeySequenceEdit:focus, QKeySequenceEdit QLineEdit:focus { border: 1px solid #FF8D29; }
QWidget#settingsSidePanel, QWidget#settingsEditorPanel {
    background: #222222; border: 1px solid #333333; border-radius: 6px; padding: 12px;
}
QWidget#playerStrip, QWidget#actionStrip { background: #222222; border: 1px solid #333333; border-radius: 6px; }
QLabel#playerCover { background: #2A2A2A; border: 1px solid #333333; border-radius: 4px; }
)";

// Table cells stay transparent when selected, hovered or focused, so a table draws no sheet
// highlight of its own, while list and tree items take the 10 % orange on hover and the 18 %
// orange when selected. Rows alternate between #222222 and #1C1C1C only in views that have
// alternating row colours turned on.
const char* const TABLES = R"(
QHeaderView::section {
    background: #2A2A2A; color: #A0A0A0; padding: 7px 8px; border: none;
    border-bottom: 1px solid #333333; font-size: 11px; font-weight: 700;
}
QTableView, QTableWidget {
    background: #222222; alternate-background-color: #1C1C1C; border: 1px solid #333333;
    border-radius: 5px; gridline-color: #333333;
}
QTableView:focus, QTableWidget:focus { border: 1px solid #FF8D29; }
QTableView::item, QTableWidget::item { background: transparent; padding: 7px 8px; border: none; }
QTableView::item:selected, QTableView::item:hover, QTableView::item:focus,
QTableWidget::item:selected, QTableWidget::item:hover, QTableWidget::item:focus {
    background: transparent; color: #FFFFFF;
}
QListView::item, QTreeView::item { color: #FFFFFF; border-radius: 4px; }
QListView::item:hover, QTreeView::item:hover { background: @O10; }
QListView::item:selected, QTreeView::item:selected { background: @O18; color: #FFFFFF; }
)";

// Sliders, scroll bars, group boxes, splitters and check indicators. The slider handle is 12 px on
// a 4 px groove, and its -4 px vertical margin lets it overhang (12 - 4) / 2 = 4 px above and
// below, centring it on the groove. Scroll bars are 8 px thick, and their zero-size add-line and
// sub-line remove the arrow buttons. Focus turns the check indicator border and the slider handle
// white, as it does for buttons.
const char* const CONTROLS = R"(
QSlider::groove:horizontal { height: 4px; background: #3A3A3A; border-radius: 2px; }
QSlider::handle:horizontal {
    width: 12px; height: 12px; margin: -4px 0px; border-radius: 6px; background: #FF8D29;
}
QSlider::sub-page:horizontal { background: #FF8D29; border-radius: 2px; }
QScrollBar:vertical { width: 8px; background: #181818; margin: 0px; border: none; }
QScrollBar:horizontal { height: 8px; background: #181818; margin: 0px; border: none; }
QScrollBar::handle:vertical { background: #3A3A3A; border-radius: 4px; min-height: 24px; }
QScrollBar::handle:horizontal { background: #3A3A3A; border-radius: 4px; min-width: 24px; }
QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover { background: #4A4A4A; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QGroupBox {
    background: #222222; border: 1px solid #333333; border-radius: 6px; margin-top: 14px;
    color: #ffffff; font-weight: 700;
}
QGroupBox::title {
    subcontrol-origin: margin; left: 10px; padding: 0px 5px; background: #222222;
}
QSplitter::handle { background: #333333; width: 1px; height: 1px; }
QFrame#topBarSeparator { color: #333333; max-width: 1px; margin: 4px 2px; }
QCheckBox::indicator, QAbstractItemView::indicator { width: 14px; height: 14px; border-radius: 3px; }
QCheckBox::indicator:checked, QAbstractItemView::indicator:checked {
    background: #FF8D29; border: 1px solid #FF8D29; image: url(:/resources/check-mark.svg);
}
QCheckBox::indicator:unchecked, QAbstractItemView::indicator:unchecked {
    background: #222222; border: 1px solid #777777;
}
/* Qt's sheets do not pass a parent's colour down: without this the label keeps the
   platform's dark text on the dark panels. */
QCheckBox { color: #E5E7EB; spacing: 8px; }
QCheckBox:disabled { color: #687285; }
QCheckBox:focus { color: #FF8D29; }
QCheckBox::indicator:focus { border: 1px solid #FFFFFF; }
QSlider::handle:horizontal:focus { background: #FFFFFF; }
)";

}  // namespace

// Sections are joined in this order, and a later rule beats an earlier one of equal specificity,
// so moving a section can change how widgets look. The placeholders are replaced once, after
// joining, so any section may use them.
QString build_main_style_sheet() {
    QString sheet;
    for (const char* part : {SHELL, TOAST, INPUTS, BUTTONS, PANELS, TABLES, CONTROLS}) {
        sheet += QLatin1String(part);
    }
    return orange(std::move(sheet));
}

// Qt matches [property=...] selectors when it polishes a widget, so setting the property alone
// would leave the old look; unpolish then polish makes the sheet apply again. A value equal to the
// current one returns early and skips that restyle. `widget` must not be null. For example,
// toastLevel set to "error" on the toast frame switches its left edge to #EF4444.
void set_style_property(QWidget* widget, const char* name, const QVariant& value) {
    if (widget->property(name) == value) return;
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

}  // namespace veltrano
