/*
 * Builds the window's left column as one grid column, from top to bottom: a brand header with a
 * picture and two labels, the four page buttons, a stretch, and the footer supplied by the
 * StatusReporter. Every page button is made by ShellNavigation::_make_nav_button and stored in
 * nav_buttons_ in the order of the PAGE_ constants. The Queue button is wrapped in a frame with a
 * progress ring that starts hidden.
 */
#include "gui/app/side_bar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/app/shell_navigation.h"
#include "gui/foundation/app_resources.h"
#include "gui/foundation/style/design_tokens.h"
#include "gui/foundation/style/lucide_icon.h"
#include "gui/services/status_reporter.h"
#include "gui/widgets/circular_queue_progress.h"

namespace veltrano {

// Each source is tried only if its path is not empty and its picture loads; otherwise the next one
// is tried.
QPixmap SideBar::brand_pixmap() {
    if (const QString ico = package_resource_path(QStringLiteral("icon.ico")); !ico.isEmpty()) {
        // QIcon picks the nearest size in the .ico, and the picture it returns is no larger than
        // 42 by 42.
        const QPixmap pixmap = QIcon(ico).pixmap(42, 42);
        if (!pixmap.isNull()) return pixmap;
    }
    if (const QString png = package_resource_path(QStringLiteral("headericon.png")); !png.isEmpty()) {
        const QPixmap pixmap(png);
        // Because the aspect ratio is kept, a picture that is not square has one side shorter than
        // 42.
        if (!pixmap.isNull()) return pixmap.scaled(42, 42, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // The 34 px glyph is centred in the 42 px label.
    return lucide_icon(QStringLiteral("download"), QStringLiteral("#FF8D29"), 34).pixmap(34, 34);
}

SideBar::SideBar(StatusReporter& reporter, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("sideBar"));
    reporter.set_sidebar(this);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(6);

    auto* brand = new QFrame(this);
    brand->setObjectName(QStringLiteral("brandHeader"));
    auto* brand_row = new QHBoxLayout(brand);
    brand_row->setContentsMargins(8, 6, 8, 6);
    brand_row->setSpacing(8);
    brand_icon_lbl = new QLabel(brand);
    brand_icon_lbl->setObjectName(QStringLiteral("brandIcon"));
    brand_icon_lbl->setFixedSize(42, 42);
    brand_icon_lbl->setAlignment(Qt::AlignCenter);
    brand_icon_lbl->setPixmap(brand_pixmap());
    brand_row->addWidget(brand_icon_lbl);
    auto* brand_text = new QVBoxLayout;
    auto* brand_lbl = new QLabel(QStringLiteral("VELTRANO"), brand);
    brand_lbl->setObjectName(QStringLiteral("brandLabel"));
    auto* brand_sub = new QLabel(QStringLiteral("DOWNLOADER PRO"), brand);
    brand_sub->setObjectName(QStringLiteral("brandSubLabel"));
    brand_text->addWidget(brand_lbl, 0, Qt::AlignLeft);
    brand_text->addWidget(brand_sub, 0, Qt::AlignLeft);
    brand_row->addLayout(brand_text, 1);
    grid->addWidget(brand, 0, 0);
    // An 8 px gap goes in row 1, so the page buttons fill rows 2 to 5 (2 + i for i from 0 to 3).
    grid->addItem(new QSpacerItem(0, 8), 1, 0);

    const struct {
        const char* text;
        const char* icon;
    } pages[] = {{"Search", "search"}, {"Queue", "download"}, {"Downloaded", "clock"}, {"Settings", "settings"}};
    for (int i = 0; i < 4; ++i) {
        QToolButton* button = ShellNavigation::_make_nav_button(QString::fromLatin1(pages[i].text),
                                                                QString::fromLatin1(pages[i].icon));
        // Records each button's page index on the button itself.
        button->setProperty("navIndex", i);
        nav_buttons_.push_back(button);
        // Every page except Queue places its button straight into the grid.
        if (i != ShellNavigation::PAGE_QUEUE) {
            grid->addWidget(button, 2 + i, 0);
            continue;
        }
        // The queue's progress ring shares the Queue button's row.
        auto* wrap_frame = new QFrame(this);
        wrap_frame->setObjectName(QStringLiteral("navDownloadsWrap"));
        auto* wrap = new QHBoxLayout(wrap_frame);
        wrap->setContentsMargins(0, 0, 0, 0);
        wrap->setSpacing(0);
        wrap->addWidget(button, 1);
        nav_downloads_progress = new CircularQueueProgress(wrap_frame);
        // Stays hidden until other code shows it.
        nav_downloads_progress->hide();
        wrap->addWidget(nav_downloads_progress, 0, Qt::AlignVCenter);
        grid->addWidget(wrap_frame, 2 + i, 0);
    }
    // Row 6 takes all the spare height, which pins the footer in row 7 to the bottom and keeps the
    // buttons at the top.
    grid->setRowStretch(6, 1);
    grid->addWidget(reporter.build_sidebar_footer(this, ACTION_BUTTON_HEIGHT), 7, 0);
}

}  // namespace veltrano
