#pragma once
// FilterStrip: the Search page's inline filter strip `inlineFilterStrip` —
// release-date window, BPM range, and the genre and key facet menus built
// from the loaded results. It only holds the user's choices; the page takes
// them (`fill_state`) whenever it starts a computation, which it does on
// `filters_changed`.
#include <QFrame>
#include <QString>

#include <utility>
#include <vector>

#include "gui/search/search_filters.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPropertyAnimation;
class QToolButton;

namespace veltrano {

class BPMRangeSlider;

class FilterStrip : public QFrame {
    Q_OBJECT
public:
    static constexpr int ANIMATION_MS = 160;
    static constexpr int FALLBACK_HEIGHT = 44;
    static constexpr int BPM_SLIDER_MIN_WIDTH = 110;

    explicit FilterStrip(QWidget* parent = nullptr);

    // A tool button with the named icon beside its text that opens its menu at once.
    static QToolButton* _make_filter_button(const QString& text, const QString& icon, QWidget* parent);

    void _rebuild_genre_menu(const RowList& rows);
    void _rebuild_key_menu(const RowList& rows);
    void _update_genre_button_text();
    void _update_key_button_text();
    void _set_all_genres_checked(bool checked);
    void _set_all_keys_checked(bool checked);
    void _on_bpm_slider_changed(int low, int high);
    bool genre_menu_empty() const { return _genre_actions.empty(); }
    // Empties both facet menus (nothing is filtered by them) without a
    // filters_changed: a new search is about to fill them.
    void clear_facets();

    // The filter part of the state record (sort and time are the page's).
    void fill_state(FilterState& state) const;

    // Opens or closes the strip, animated when its height has to change.
    void animate_to(bool open);
    // Closes the strip at once, ending a running animation.
    void close_now();

    QComboBox* filter_release_date_combo;
    QLabel* filter_bpm_min_lbl;
    BPMRangeSlider* filter_bpm_range;
    QLabel* filter_bpm_max_lbl;
    QToolButton* filter_genre_btn;
    QMenu* filter_genre_menu;
    QToolButton* filter_key_btn;
    QMenu* filter_key_menu;

    // Facet name -> its checkable entry, in menu order.
    std::vector<std::pair<QString, QAction*>> _genre_actions;
    std::vector<std::pair<QString, QAction*>> _key_actions;

signals:
    void filters_changed();

private:
    using Facets = std::vector<std::pair<QString, QAction*>>;
    void rebuild_menu(QMenu* menu, Facets& actions, QToolButton* button, const std::vector<QString>& values);
    void set_all_checked(Facets& actions, QToolButton* button, bool checked);
    static void update_button_text(const Facets& actions, QToolButton* button);
    static std::optional<QSet<QString>> checked_set(const Facets& actions);

    QPropertyAnimation* animation_ = nullptr;
};

}  // namespace veltrano
