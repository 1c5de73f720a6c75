/*
 * Builds a modal preview of resolved playlist tracks as a checkable nine-column table, with the
 * playlist_cells helpers turning loosely shaped track JSON into artist, key, genre and label text.
 * The constructor fills one row per track in tracks_ order, every row checked. Select All, Select
 * None and Invert go through _set_all, and check-column edits and _set_all both refresh the count
 * label. After the dialog closes, chosen_tracks maps checked rows back to tracks_ by row index,
 * which holds because sorting is turned off.
 */
#include "gui/search/playlist_preview_dialog.h"

#include "gui/search/search_row.h"
#include "gui/widgets/row_hover_table_view.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <set>
#include <string>
#include <utility>

#include "api/track_record.h"

namespace veltrano {

using nlohmann::json;

namespace playlist_cells {
namespace {

// Strings are trimmed; numbers use their JSON text, so 128 gives "128" and 7.5 gives "7.5";
// booleans, null, objects and arrays give an empty string.
QString scalar_text(const json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>()).trimmed();
    if (value.is_number()) return QString::fromStdString(value.dump());
    return {};
}

// Walks nested keys, so {"release", "label"} reads track["release"]["label"]; any step that is not
// an object, or any missing key, gives nullptr.
const json* path_member(const json& track, std::initializer_list<const char*> path) {
    const json* node = &track;
    for (const char* key : path) {
        if (!node->is_object()) return nullptr;
        node = track::member(*node, key);
        if (node == nullptr) return nullptr;
    }
    return node;
}

// The first path that yields non-empty text wins; a path that exists but yields nothing falls
// through to the next one.
QString first_named(const json& track, std::initializer_list<std::initializer_list<const char*>> paths) {
    for (const auto& path : paths) {
        if (const json* node = path_member(track, path)) {
            if (QString value = named_value(*node); !value.isEmpty()) return value;
        }
    }
    return {};
}

}  // namespace

// Objects give their first non-empty scalar among name, title, label, text and value, in that
// order; arrays join their non-empty parts, so [{"name":"A"},"B"] gives "A, B"; a string that
// looks like JSON is parsed and read again.
QString named_value(const json& node) {
    if (node.is_object()) {
        for (const char* key : {"name", "title", "label", "text", "value"}) {
            if (const json* value = track::member(node, key)) {
                if (QString text = scalar_text(*value); !text.isEmpty()) return text;
            }
        }
        return {};
    }
    if (node.is_array()) {
        QStringList parts;
        for (const json& element : node) {
            if (QString text = named_value(element); !text.isEmpty()) parts << text;
        }
        return parts.join(QStringLiteral(", "));
    }
    if (node.is_string()) {
        const QString text = QString::fromStdString(node.get<std::string>()).trimmed();
        if (text.startsWith(QLatin1Char('{')) || text.startsWith(QLatin1Char('['))) {
            // With exceptions off, bad input gives a discarded value rather than throwing, and the
            // trimmed text is returned as it is.
            const json parsed = json::parse(text.toStdString(), nullptr, false);
            return parsed.is_discarded() ? text : named_value(parsed);
        }
        return text;
    }
    return {};
}

// "artists" takes priority; when it is missing or yields nothing, "artist" is used, and neither
// gives an empty string.
QString artists_text(const json& track) {
    if (const json* artists = track::member(track, "artists")) {
        if (QString text = named_value(*artists); !text.isEmpty()) return text;
    }
    if (const json* artist = track::member(track, "artist")) return named_value(*artist);
    return {};
}


// The paths are in priority order: with no label_name or label but release.label set to
// {"name":"X"}, the result is "X" before sanitizing.
QString label_text(const json& track) {
    const QString value = first_named(
        track, {{"label_name"}, {"label"}, {"release", "label"}, {"release", "label_name"}, {"release", "name"}});
    return _sanitize_display_text(value);
}

QString genre_text(const json& track) {
    return _sanitize_display_text(first_named(track, {{"genre"}, {"genres"}, {"subgenre"}}));
}

// The key comes from the key object's name, label or value, then its camelot field uppercased,
// then a plain key string, then key_name; with none of these the cell shows "-".
QString key_text(const json& track, const KeyNotationHooks& keys) {
    QString key;
    if (const json* node = track::member(track, "key")) {
        if (node->is_object()) {
            for (const char* name : {"name", "label", "value"}) {
                // The loop stops at the first of these fields that gives non-empty text.
                if (const json* value = track::member(*node, name)) key = scalar_text(*value);
                if (!key.isEmpty()) break;
            }
            if (key.isEmpty()) {
                if (const json* camelot = track::member(*node, "camelot")) key = scalar_text(*camelot).toUpper();
            }
        } else if (node->is_string()) {
            key = scalar_text(*node);
        }
    }
    if (key.isEmpty()) {
        if (const json* name = track::member(track, "key_name")) key = scalar_text(*name);
    }
    if (key.isEmpty()) return QStringLiteral("-");

    // Without a notation hook the key stays as found; a conversion hook that returns empty also
    // falls back to the raw key.
    const QString notation = keys.notation ? keys.notation() : QStringLiteral("Original");
    const auto camelot = [&](const QString& text) {
        const QString converted = keys.to_camelot ? keys.to_camelot(text) : text;
        return converted.isEmpty() ? key : converted;
    };
    if (notation == QLatin1String("Camelot")) return camelot(key);
    // Open Key is reached through Camelot first, and either step returning empty leaves the raw
    // key.
    if (notation == QLatin1String("Open Key")) {
        const QString c = camelot(key);
        const QString open = keys.camelot_to_open ? keys.camelot_to_open(c) : c;
        return open.isEmpty() ? key : open;
    }
    return key;
}

// Keeps objects in order, at most one per trimmed id; tracks without an id are matched on the JSON
// text of name and artists, so two id-less tracks lacking both fields count as one.
std::vector<json> clean_tracks(const std::vector<json>& tracks) {
    std::vector<json> out;
    std::set<std::string> ids;
    std::set<std::pair<std::string, std::string>> unnamed;
    for (const json& track : tracks) {
        if (!track.is_object()) continue;
        const std::string id = QString::fromStdString(track::text(track, "id")).trimmed().toStdString();
        if (!id.empty()) {
            if (!ids.insert(id).second) continue;
        } else {
            const json* name = track::member(track, "name");
            const json* artists = track::member(track, "artists");
            if (!unnamed.emplace(name ? name->dump() : std::string(), artists ? artists->dump() : std::string()).second)
                continue;
        }
        out.push_back(track);
    }
    return out;
}

}  // namespace playlist_cells

// --- table ----------------------------------------------------------------------


// --- dialog ---------------------------------------------------------------------

QString PlaylistPreviewDialog::style_sheet() {
    // Rules select widgets by the object names set in the constructor, so renaming a widget drops
    // its styling.
    return QStringLiteral(R"(
QDialog#playlistPreviewDialog { background: #1E1E1E; border: 1px solid #333333; border-radius: 10px; }
QDialog#playlistPreviewDialog QLabel { color: #FFFFFF; }
QDialog#playlistPreviewDialog QLabel#playlistPreviewMeta { color: #FFB66D; font-size: 12px; font-weight: 700; }
QPushButton#playlistPreviewPrimaryBtn { background: #FF8D29; border: 1px solid #FF8D29; color: #121212;
  border-radius: 6px; font-weight: 800; padding: 5px 12px; min-height: 28px; }
QPushButton#playlistPreviewPrimaryBtn:hover { background: #FF9500; border-color: #FF9500; }
QPushButton#playlistPreviewGhostBtn { background: transparent; color: #FF8D29; border: 1px solid #FF8D29;
  border-radius: 6px; font-weight: 700; padding: 5px 12px; min-height: 28px; }
QPushButton#playlistPreviewGhostBtn:hover { background: rgba(255, 141, 41, 0.12); }
QTableWidget#playlistPreviewTable { background: #222222; alternate-background-color: #222222; color: #FFFFFF;
  border: 1px solid #333333; border-radius: 6px; gridline-color: #2E2E2E; }
QTableWidget#playlistPreviewTable::item { border-bottom: 1px solid rgba(160, 160, 160, 0.14); padding: 6px 8px; }
QTableWidget#playlistPreviewTable::item:selected, QTableWidget#playlistPreviewTable::item:selected:hover {
  background: transparent; color: #FFFFFF; }
QHeaderView::section { background: #2A2A2A; color: #A0A0A0; border: none; border-bottom: 1px solid #333333;
  padding: 7px 8px; font-size: 11px; font-weight: 700; }
)");
}

PlaylistPreviewDialog::PlaylistPreviewDialog(std::vector<json> tracks, const KeyNotationHooks& keys,
                                             const std::function<QIcon(const json&)>& track_icon, QWidget* parent)
    : QDialog(parent), tracks_(std::move(tracks)) {
    setObjectName(QStringLiteral("playlistPreviewDialog"));
    setWindowTitle(QStringLiteral("Playlist Preview"));
    resize(1000, 640);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setStyleSheet(style_sheet());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* first = new QHBoxLayout;
    // The count is of the tracks as passed in; this dialog does not remove duplicates itself.
    resolved_lbl = new QLabel(QStringLiteral("Resolved tracks: %1").arg(tracks_.size()), this);
    QFont bold = resolved_lbl->font();
    bold.setWeight(QFont::Bold);
    resolved_lbl->setFont(bold);
    first->addWidget(resolved_lbl);
    first->addStretch(1);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    select_all_btn = new QPushButton(QStringLiteral("Select All"), this);
    select_all_btn->setObjectName(QStringLiteral("playlistPreviewPrimaryBtn"));
    select_none_btn = new QPushButton(QStringLiteral("Select None"), this);
    select_none_btn->setObjectName(QStringLiteral("playlistPreviewGhostBtn"));
    invert_btn = new QPushButton(QStringLiteral("Invert"), this);
    invert_btn->setObjectName(QStringLiteral("playlistPreviewGhostBtn"));
    count_lbl = new QLabel(this);
    count_lbl->setObjectName(QStringLiteral("playlistPreviewMeta"));
    // With auto-default off, Enter does not trigger these selection buttons.
    for (QPushButton* button : {select_all_btn, select_none_btn, invert_btn}) {
        button->setAutoDefault(false);
        second->addWidget(button);
    }
    second->addStretch(1);
    second->addWidget(count_lbl);
    column->addLayout(second);

    const int rows = static_cast<int>(tracks_.size());
    table = new RowHoverTableWidget(rows, 9, this);
    table->setObjectName(QStringLiteral("playlistPreviewTable"));
    // Header labels follow the COL_ indices used below: check, ID, Art, Track, Artist, BPM, Key,
    // Genre, Label.
    table->setHorizontalHeaderLabels({QString(), QStringLiteral("ID"), QStringLiteral("Art"), QStringLiteral("Track"),
                                      QStringLiteral("Artist"), QStringLiteral("BPM"), QStringLiteral("Key"),
                                      QStringLiteral("Genre"), QStringLiteral("Label")});
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(34);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows are chosen only through their check boxes, not through table selection.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setSortingEnabled(false);
    table->setIconSize(QSize(28, 28));
    QHeaderView* header = table->horizontalHeader();
    // Narrow columns get fixed widths, while the four text columns share the remaining width.
    const std::pair<int, int> fixed[] = {{COL_CHECK, 34}, {COL_ID, 56}, {COL_ART, 44}, {COL_BPM, 60}, {COL_KEY, 86}};
    for (const auto& [col, width] : fixed) {
        header->setSectionResizeMode(col, QHeaderView::Fixed);
        table->setColumnWidth(col, width);
    }
    for (int col : {COL_TRACK, COL_ARTIST, COL_GENRE, COL_LABEL}) header->setSectionResizeMode(col, QHeaderView::Stretch);

    const QIcon fallback_icon = style()->standardIcon(QStyle::SP_FileIcon);
    const auto read_only = [](const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        auto* item = new QTableWidgetItem(text);
        // Cells are only enabled, so they can be neither selected nor edited.
        item->setFlags(Qt::ItemIsEnabled);
        item->setTextAlignment(align);
        return item;
    };
    for (int row = 0; row < rows; ++row) {
        const json& track = tracks_[static_cast<std::size_t>(row)];
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Every row starts checked, so accepting at once loads all tracks.
        check->setCheckState(Qt::Checked);
        table->setItem(row, COL_CHECK, check);

        const QString id = QString::fromStdString(track::text(track, "id")).trimmed();
        // The column shows the 1-based row number; the track's real id is in the tooltip, or "-"
        // when it has none.
        QTableWidgetItem* number = read_only(QString::number(row + 1), Qt::AlignCenter);
        number->setToolTip(QStringLiteral("Track ID: ") + (id.isEmpty() ? QStringLiteral("-") : id));
        table->setItem(row, COL_ID, number);

        QTableWidgetItem* art = read_only(QString(), Qt::AlignCenter);
        QIcon icon = track_icon ? track_icon(track) : QIcon();
        // A missing hook or a null icon shows the style's standard file icon instead.
        art->setIcon(icon.isNull() ? fallback_icon : icon);
        table->setItem(row, COL_ART, art);

        table->setItem(row, COL_TRACK, read_only(QString::fromStdString(track::text(track, "name"))));
        table->setItem(row, COL_ARTIST, read_only(playlist_cells::artists_text(track)));
        QString bpm = QString::fromStdString(track::text(track, "bpm")).trimmed();
        bool numeric = false;
        // A numeric zero such as "0" or "0.0" is shown blank; non-numeric text stays as it is.
        if (const double value = bpm.toDouble(&numeric); numeric && value == 0.0) bpm.clear();
        table->setItem(row, COL_BPM, read_only(bpm, Qt::AlignCenter));
        const QString key = playlist_cells::key_text(track, keys);
        QTableWidgetItem* key_item = read_only(key, Qt::AlignCenter);
        // Without a colour hook every key uses the same fixed colour.
        key_item->setForeground(keys.key_color ? keys.key_color(key) : QColor(210, 216, 226));
        table->setItem(row, COL_KEY, key_item);
        table->setItem(row, COL_GENRE, read_only(playlist_cells::genre_text(track)));
        table->setItem(row, COL_LABEL, read_only(playlist_cells::label_text(track)));
    }
    column->addWidget(table, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    load_btn = buttons->button(QDialogButtonBox::Ok);
    load_btn->setText(QStringLiteral("Load Selected"));
    load_btn->setObjectName(QStringLiteral("playlistPreviewPrimaryBtn"));
    cancel_btn = buttons->button(QDialogButtonBox::Cancel);
    cancel_btn->setObjectName(QStringLiteral("playlistPreviewGhostBtn"));
    for (QPushButton* button : {load_btn, cancel_btn}) {
        // The box styled them before they got their names.
        button->setIcon(QIcon());
        // Unpolish and polish make the style sheet match the buttons again under their new object
        // names; the icons are cleared as well.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    column->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(select_all_btn, &QPushButton::clicked, this, &PlaylistPreviewDialog::select_all);
    connect(select_none_btn, &QPushButton::clicked, this, &PlaylistPreviewDialog::select_none);
    connect(invert_btn, &QPushButton::clicked, this, &PlaylistPreviewDialog::invert);
    connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Only the check column can change, since every other cell is read-only.
        if (item->column() != COL_CHECK) return;
        // The whole row changes its look, not only the check box cell.
        table->viewport()->update();
        _update_count();
    });
    // Sets the label once at start, since setting the initial check states came before this
    // connection.
    _update_count();
}

// change maps each row's old state to its new one. The blocker holds back itemChanged during the
// loop; the single repaint and count follow once it is released at the end of the inner scope.
void PlaylistPreviewDialog::_set_all(const std::function<Qt::CheckState(Qt::CheckState)>& change) {
    {
        // One count update for the whole change, not one per row.
        const QSignalBlocker blocker(table);
        for (int row = 0; row < table->rowCount(); ++row) {
            QTableWidgetItem* item = table->item(row, COL_CHECK);
            // Every row has a check item from the constructor, so item() is not null here.
            item->setCheckState(change(item->checkState()));
        }
    }
    table->viewport()->update();
    _update_count();
}

void PlaylistPreviewDialog::select_all() { _set_all([](Qt::CheckState) { return Qt::Checked; }); }
void PlaylistPreviewDialog::select_none() { _set_all([](Qt::CheckState) { return Qt::Unchecked; }); }
void PlaylistPreviewDialog::invert() {
    _set_all([](Qt::CheckState state) { return state == Qt::Checked ? Qt::Unchecked : Qt::Checked; });
}

// Only fully checked rows count.
int PlaylistPreviewDialog::checked_count() const {
    int count = 0;
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, COL_CHECK)->checkState() == Qt::Checked) ++count;
    return count;
}

void PlaylistPreviewDialog::_update_count() {
    count_lbl->setText(QStringLiteral("Selected: %1 / %2").arg(checked_count()).arg(table->rowCount()));
}

// Tracks come back as copies in table order, which matches tracks_ order because sorting is turned
// off.
std::vector<json> PlaylistPreviewDialog::chosen_tracks() const {
    std::vector<json> out;
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, COL_CHECK)->checkState() == Qt::Checked) out.push_back(tracks_[static_cast<std::size_t>(row)]);
    return out;
}

}  // namespace veltrano
