#pragma once
// PlaylistPreviewDialog: lists the tracks a playlist link resolved to, each
// with a check box, and returns the checked ones in table order.
#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

class QLabel;
class QPushButton;

namespace veltrano {

class RowHoverTableWidget;

// The Search page's key notation, as the dialog's Key column shows it.
struct KeyNotationHooks {
    std::function<QString()> notation;  // "Original", "Camelot" or "Open Key"
    std::function<QString(const QString&)> to_camelot;
    std::function<QString(const QString&)> camelot_to_open;
    std::function<QColor(const QString&)> key_color;
};

namespace playlist_cells {

// First non-empty text of an object's name/title/label/text/value; the named
// values of a list joined with ", "; a text trimmed (JSON-looking texts are
// read as JSON first); anything else "".
QString named_value(const nlohmann::json& node);
QString artists_text(const nlohmann::json& track);
QString label_text(const nlohmann::json& track);
QString genre_text(const nlohmann::json& track);
// The key in the chosen notation, "-" when the track has none.
QString key_text(const nlohmann::json& track, const KeyNotationHooks& keys);
// Objects only, later duplicates dropped (same id as trimmed text, or for
// tracks without an id the same name and artists).
std::vector<nlohmann::json> clean_tracks(const std::vector<nlohmann::json>& tracks);

}  // namespace playlist_cells

// Checkable table of the dialog; a checked row paints as a selected one.
class PlaylistPreviewDialog : public QDialog {
    Q_OBJECT
public:
    enum Column { COL_CHECK, COL_ID, COL_ART, COL_TRACK, COL_ARTIST, COL_BPM, COL_KEY, COL_GENRE, COL_LABEL };

    // `tracks` as given (already cleaned). `track_icon` may be empty.
    PlaylistPreviewDialog(std::vector<nlohmann::json> tracks, const KeyNotationHooks& keys,
                          const std::function<QIcon(const nlohmann::json&)>& track_icon, QWidget* parent = nullptr);

    void select_all();
    void select_none();
    void invert();
    int checked_count() const;
    std::vector<nlohmann::json> chosen_tracks() const;

    QLabel* resolved_lbl;
    QLabel* count_lbl;
    QPushButton* select_all_btn;
    QPushButton* select_none_btn;
    QPushButton* invert_btn;
    QPushButton* load_btn;
    QPushButton* cancel_btn;
    RowHoverTableWidget* table;

    static QString style_sheet();

private:
    void _set_all(const std::function<Qt::CheckState(Qt::CheckState)>& change);
    void _update_count();

    std::vector<nlohmann::json> tracks_;
};

}  // namespace veltrano
