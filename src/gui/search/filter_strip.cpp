/*
 * Builds the collapsible filter strip for search results: a release-date combo, a BPM range slider
 * with two labels, and genre and key buttons whose menus are rebuilt from the distinct values of
 * the current rows. Every user change emits filters_changed, and fill_state then reads the
 * controls into a FilterState. A facet with every entry checked, or with no entries at all,
 * becomes nullopt, meaning no filter. animate_to opens and closes the strip by animating
 * maximumHeight, and close_now collapses it at once. The strip starts hidden at zero height.
 */
#include "gui/search/filter_strip.h"

#include <QAction>
#include <QComboBox>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QSet>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>
#include <set>
#include <utility>

#include "gui/foundation/style/lucide_icon.h"
#include "gui/widgets/bpm_range_slider.h"

namespace veltrano {

namespace {

// Equals Qt's QWIDGETSIZE_MAX; setting it as the maximum height lifts the height limit.
constexpr int WIDGET_MAX = 16777215;

// Returns the distinct non-empty values in case-insensitive order; stable_sort keeps first-seen
// order among values that differ only in case.
std::vector<QString> distinct_sorted(const RowList& rows, QString SearchRow::*field) {
    // Rows built together share one copy of each value: a copy already seen
    // needs no text comparison (10,000 rows hold a few dozen copies).
    QSet<std::pair<quintptr, qsizetype>> seen_copies;
    std::set<QString> seen;
    std::vector<QString> values;
    for (const RowPtr& row : rows) {
        const QString& value = (*row).*field;
        // The key is the data pointer plus length. Equal text held in separate copies gets
        // different keys and is deduplicated by the std::set below instead.
        const std::pair<quintptr, qsizetype> copy{reinterpret_cast<quintptr>(value.constData()), value.size()};
        // Rows with an empty value add no menu entry.
        if (value.isEmpty() || seen_copies.contains(copy)) continue;
        seen_copies.insert(copy);
        if (seen.insert(value).second) values.push_back(value);
    }
    std::stable_sort(values.begin(), values.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return values;
}

// Menu and button texts take "&" as a mnemonic mark; store names show it.
QString escape_mnemonic(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

FilterStrip::FilterStrip(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("inlineFilterStrip"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);

    row->addWidget(new QLabel(QStringLiteral("Release Date"), this));
    filter_release_date_combo = new QComboBox(this);
    filter_release_date_combo->addItems({QStringLiteral("Any Date"), QStringLiteral("24h"), QStringLiteral("7d"),
                                         QStringLiteral("30d"), QStringLiteral("90d"), QStringLiteral("1y")});
    filter_release_date_combo->setToolTip(QStringLiteral("Filter by release date"));
    filter_release_date_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(filter_release_date_combo);

    row->addWidget(new QLabel(QStringLiteral("BPM"), this));
    // The labels start at 0 and 300 to match the slider's full range.
    filter_bpm_min_lbl = new QLabel(QStringLiteral("0"), this);
    // Room for three digits, so the strip does not shift while dragging.
    filter_bpm_min_lbl->setMinimumWidth(filter_bpm_min_lbl->fontMetrics().horizontalAdvance(QStringLiteral("000")));
    filter_bpm_min_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(filter_bpm_min_lbl);
    filter_bpm_range = new BPMRangeSlider(0, 300, 0, 300, this);
    // 190 px where there is room; a narrow window takes from the slider
    // before any text of the strip is cut.
    filter_bpm_range->setMinimumWidth(BPM_SLIDER_MIN_WIDTH);
    filter_bpm_range->setMaximumWidth(190);
    filter_bpm_range->setToolTip(QStringLiteral("Filter by BPM range"));
    row->addWidget(filter_bpm_range, 1);
    filter_bpm_max_lbl = new QLabel(QStringLiteral("300"), this);
    row->addWidget(filter_bpm_max_lbl);

    row->addWidget(new QLabel(QStringLiteral("Genre"), this));
    filter_genre_btn = _make_filter_button(QStringLiteral("All"), QStringLiteral("music"), this);
    filter_genre_btn->setToolTip(QStringLiteral("Filter by genre"));
    filter_genre_menu = new QMenu(filter_genre_btn);
    filter_genre_btn->setMenu(filter_genre_menu);
    row->addWidget(filter_genre_btn);

    row->addWidget(new QLabel(QStringLiteral("Key"), this));
    filter_key_btn = _make_filter_button(QStringLiteral("All"), QStringLiteral("key"), this);
    filter_key_btn->setToolTip(QStringLiteral("Filter by key"));
    filter_key_menu = new QMenu(filter_key_btn);
    filter_key_btn->setMenu(filter_key_menu);
    row->addWidget(filter_key_btn);
    row->addStretch(1);

    filter_release_date_combo->setAccessibleName(QStringLiteral("Release date"));
    filter_bpm_range->setAccessibleName(QStringLiteral("BPM range"));
    filter_genre_btn->setAccessibleName(QStringLiteral("Genre filter"));
    filter_key_btn->setAccessibleName(QStringLiteral("Key filter"));
    // Starts collapsed at zero height, so the first animate_to(true) grows from 0.
    setMaximumHeight(0);
    hide();

    // Any change of the date text, by the user or by code, emits filters_changed.
    connect(filter_release_date_combo, &QComboBox::currentTextChanged, this, [this] { emit filters_changed(); });
    connect(filter_bpm_range, &BPMRangeSlider::rangeChanged, this, &FilterStrip::_on_bpm_slider_changed);
}

QToolButton* FilterStrip::_make_filter_button(const QString& text, const QString& icon, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(lucide_icon(icon, QStringLiteral("#ffffff"), 16));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // InstantPopup opens the menu on a plain click.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMinimumWidth(94);
    return button;
}

void FilterStrip::_on_bpm_slider_changed(int low, int high) {
    filter_bpm_min_lbl->setText(QString::number(low));
    filter_bpm_max_lbl->setText(QString::number(high));
    emit filters_changed();
}

// The lambdas capture actions by reference, which holds because callers pass member lists. New
// entries start checked, so a freshly rebuilt facet filters nothing.
void FilterStrip::rebuild_menu(QMenu* menu, Facets& actions, QToolButton* button, const std::vector<QString>& values) {
    menu->clear();
    actions.clear();
    // All and None go through set_all_checked, which emits one filters_changed for the whole menu.
    menu->addAction(QStringLiteral("All"), this, [this, &actions, button] { set_all_checked(actions, button, true); });
    menu->addAction(QStringLiteral("None"), this, [this, &actions, button] { set_all_checked(actions, button, false); });
    menu->addSeparator();
    for (const QString& value : values) {
        QAction* action = menu->addAction(escape_mnemonic(value));
        action->setCheckable(true);
        action->setChecked(true);
        connect(action, &QAction::toggled, this, [this, &actions, button] {
            update_button_text(actions, button);
            emit filters_changed();
        });
        // The raw value is stored, not the escaped menu text, so checked_set compares against row
        // values.
        actions.emplace_back(value, action);
    }
    update_button_text(actions, button);
}

void FilterStrip::_rebuild_genre_menu(const RowList& rows) {
    rebuild_menu(filter_genre_menu, _genre_actions, filter_genre_btn, distinct_sorted(rows, &SearchRow::primary_genre));
}

void FilterStrip::_rebuild_key_menu(const RowList& rows) {
    rebuild_menu(filter_key_menu, _key_actions, filter_key_btn, distinct_sorted(rows, &SearchRow::key_name));
}

void FilterStrip::clear_facets() {
    // Empty lists leave only All and None, and the button reads "All".
    rebuild_menu(filter_genre_menu, _genre_actions, filter_genre_btn, {});
    rebuild_menu(filter_key_menu, _key_actions, filter_key_btn, {});
}

// Example: with five entries and two checked, the text is "2 selected"; with one checked, it is
// that entry's name.
void FilterStrip::update_button_text(const Facets& actions, QToolButton* button) {
    int checked = 0;
    QString only;
    for (const auto& [name, action] : actions) {
        if (!action->isChecked()) continue;
        ++checked;
        only = name;
    }
    // With every entry unchecked no track passes: "All" there would say the opposite.
    if (!actions.empty() && checked == 0)
        button->setText(QStringLiteral("None"));
    else if (actions.empty() || checked == static_cast<int>(actions.size()))
        button->setText(QStringLiteral("All"));
    else if (checked == 1)
        button->setText(escape_mnemonic(only));
    else
        button->setText(QStringLiteral("%1 selected").arg(checked));
    // A long name may not fit a narrow strip: the tool tip says it whole.
    QString tip = button->toolTip().section(QStringLiteral(": "), 0, 0);
    // The tooltip is cut back to its text before ": ", e.g. "Filter by genre: Techno" becomes
    // "Filter by genre"; a name is added only when exactly one of several entries is checked.
    if (checked == 1 && checked != static_cast<int>(actions.size())) tip += QStringLiteral(": ") + only;
    button->setToolTip(tip);
}

void FilterStrip::_update_genre_button_text() { update_button_text(_genre_actions, filter_genre_btn); }
void FilterStrip::_update_key_button_text() { update_button_text(_key_actions, filter_key_btn); }

void FilterStrip::set_all_checked(Facets& actions, QToolButton* button, bool checked) {
    for (const auto& entry : actions) {
        // The blocker suppresses each action's toggled signal, so checking many entries gives one
        // text update and one filters_changed instead of one per entry.
        const QSignalBlocker block(entry.second);
        entry.second->setChecked(checked);
    }
    update_button_text(actions, button);
    emit filters_changed();
}

void FilterStrip::_set_all_genres_checked(bool checked) { set_all_checked(_genre_actions, filter_genre_btn, checked); }
void FilterStrip::_set_all_keys_checked(bool checked) { set_all_checked(_key_actions, filter_key_btn, checked); }

// Example: four entries with all four checked give nullopt, no filter; none checked gives an empty
// set, which filters out every genre or key.
std::optional<QSet<QString>> FilterStrip::checked_set(const Facets& actions) {
    if (actions.empty()) return std::nullopt;
    QSet<QString> checked;
    for (const auto& [name, action] : actions)
        if (action->isChecked()) checked.insert(name);
    if (checked.size() == static_cast<qsizetype>(actions.size())) return std::nullopt;
    return checked;
}

void FilterStrip::fill_state(FilterState& state) const {
    state.release_date = filter_release_date_combo->currentText();
    state.bpm_min = filter_bpm_range->low();
    state.bpm_max = filter_bpm_range->high();
    state.genres = checked_set(_genre_actions);
    state.keys = checked_set(_key_actions);
}

void FilterStrip::animate_to(bool open) {
    const bool was_visible = isVisible();
    setVisible(true);
    int end = 0;
    if (open) {
        // The open height comes from the layout's size hint, with FALLBACK_HEIGHT when there is no
        // layout or the hint is not positive.
        end = layout() ? layout()->sizeHint().height() : 0;
        if (end <= 0) end = FALLBACK_HEIGHT;
    }
    // An open strip has no height limit: it closes from the height it shows.
    const int start = was_visible ? std::min(maximumHeight(), height()) : maximumHeight();
    // Stopping does not fire finished, so the old end handler is removed below at 713 instead.
    if (animation_) animation_->stop();
    // Nothing to animate, e.g. closing a strip already at height 0: visibility is set directly.
    if (start == end) {
        setVisible(open);
        return;
    }
    if (!animation_) {
        // Created once, on first need, as a child of the strip.
        animation_ = new QPropertyAnimation(this, "maximumHeight", this);
        animation_->setDuration(ANIMATION_MS);
    }
    // Drops the previous finished handler, so an earlier open's end cannot lift the limit after a
    // close has started.
    animation_->disconnect(this);
    animation_->setStartValue(start);
    animation_->setEndValue(end);
    animation_->setEasingCurve(open ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    connect(animation_, &QPropertyAnimation::finished, this, [this, open] {
        // At the end of an open, the limit is lifted so the strip can follow its content; at the
        // end of a close, the strip is hidden.
        if (open) setMaximumHeight(WIDGET_MAX);
        else hide();
    });
    animation_->start();
}

void FilterStrip::close_now() {
    // A running animation would go on raising the height limit, and its end
    // would lift it altogether.
    if (animation_) {
        animation_->stop();
        animation_->disconnect(this);
    }
    // Leaving the limit at 0 makes the next animate_to(true) grow from 0.
    setMaximumHeight(0);
    hide();
}

}  // namespace veltrano
