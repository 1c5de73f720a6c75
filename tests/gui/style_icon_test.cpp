/*
 * Checks the icon set behind lucide_icon.h: the LUCIDE_SVG map must hold exactly the listed names,
 * and each icon must draw as a thin outline in the asked colour at the asked size. lucide_icon
 * must cache one entry per name, colour and size, and must return a null icon, caching nothing,
 * for any name not in the map. Every fixture first makes sure a QApplication exists, because
 * pixmaps need one. All tests share one process-wide cache, so the cache tests compare counts
 * before and after a call rather than absolute totals.
 */
#include "gui/foundation/style/lucide_icon.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace veltrano {
namespace {

// Creates the QApplication at most once per process. The statics keep argc and argv alive as long
// as the app, which refers to them. A later call finds the existing instance and does nothing.
void ensure_app() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "style_icon_test";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }
}

// Serves both as the exact key set the map must match and as the list every rendering check walks
// through.
const QStringList LISTED_NAMES = {
    "search", "download", "settings", "filter", "info", "bell", "clock", "play",
    "pause", "square", "list-plus", "list-checks", "refresh-cw", "chevron-left",
    "chevron-right", "save", "music", "layers", "user", "key", "tag", "folder-open",
    "trash-2"};

class LucideIconTest : public ::testing::Test {
protected:
    void SetUp() override { ensure_app(); }
};

TEST_F(LucideIconTest, SetHoldsExactlyTheListedNames) {
    // Both lists are sorted so map key order does not matter, while a missing, extra or duplicated
    // name still makes them differ.
    QStringList names = LUCIDE_SVG.keys();
    QStringList expected = LISTED_NAMES;
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
}

// Catches broken path data: every drawing must leave visible strokes in the
// asked colour and, being an outline, must not cover the whole square.
TEST_F(LucideIconTest, EveryIconDrawsAnOutlineInTheRequestedColour) {
    for (const QString& name : LISTED_NAMES) {
        SCOPED_TRACE(name.toStdString());
        const QIcon icon = lucide_icon(name, QStringLiteral("#00ff00"), 24);
        ASSERT_FALSE(icon.isNull());
        const QImage image =
            icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(24, 24));
        int opaque = 0;
        int off_colour = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Pixels under alpha 250 are skipped as anti-aliased edges or background, so
                // blended edge colours are never counted as off-colour.
                if (c.alpha() < 250) {
                    continue;
                }
                ++opaque;
                // Allows 10 units of rendering drift per channel around the requested #00ff00; any
                // opaque pixel beyond that counts as off-colour.
                if (c.red() > 10 || c.green() < 245 || c.blue() > 10) {
                    ++off_colour;
                }
            }
        }
        EXPECT_GT(opaque, 8);
        // 24 * 24 / 2 = 288 of 576 pixels: an outline covers fewer than half, while a filled
        // square would exceed this.
        EXPECT_LT(opaque, 24 * 24 / 2);
        EXPECT_EQ(off_colour, 0);
    }
}

TEST_F(LucideIconTest, RendersAtTheRequestedSize) {
    const QIcon icon = lucide_icon(QStringLiteral("download"), QStringLiteral("#FF8D29"), 34);
    // Exactly one registered pixmap size, so the icon is built only at 34×34 rather than scaled
    // from another size.
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(34, 34)});
}

TEST_F(LucideIconTest, CachesPerNameColourAndSize) {
    const QIcon first = lucide_icon(QStringLiteral("bell"), QStringLiteral("#123456"), 16);
    // The baseline is read after the first call because earlier tests may already have filled the
    // shared cache.
    const std::size_t after_first = lucide_icon_cache_size();

    const QIcon again = lucide_icon(QStringLiteral("bell"), QStringLiteral("#123456"), 16);
    // An equal cacheKey shows the cached QIcon came back, not a newly drawn one.
    EXPECT_EQ(again.cacheKey(), first.cacheKey());
    EXPECT_EQ(lucide_icon_cache_size(), after_first);

    const QIcon other_colour = lucide_icon(QStringLiteral("bell"), QStringLiteral("#654321"), 16);
    EXPECT_NE(other_colour.cacheKey(), first.cacheKey());
    EXPECT_EQ(lucide_icon_cache_size(), after_first + 1);

    const QIcon other_size = lucide_icon(QStringLiteral("bell"), QStringLiteral("#123456"), 18);
    EXPECT_NE(other_size.cacheKey(), first.cacheKey());
    EXPECT_EQ(lucide_icon_cache_size(), after_first + 2);
}

TEST_F(LucideIconTest, DefaultsAreWhiteAt24) {
    // Matching cache keys show the default arguments resolve to the same entry as an explicit
    // white colour at size 24.
    const QIcon by_default = lucide_icon(QStringLiteral("clock"));
    EXPECT_EQ(by_default.cacheKey(),
              lucide_icon(QStringLiteral("clock"), QStringLiteral("#ffffff"), 24).cacheKey());
}

// Other pages ask for `minus-circle` and `trash`, which the set does not hold.
TEST_F(LucideIconTest, UnlistedNameGivesEmptyIconAndCachesNothing) {
    const std::size_t before = lucide_icon_cache_size();
    // Lookup is exact and case-sensitive: "Search" misses although "search" exists, and the empty
    // name misses too. Each name is asked twice, so neither call may leave anything in the cache.
    for (const char* name : {"minus-circle", "trash", "", "Search"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(lucide_icon(QLatin1String(name)).isNull());
        EXPECT_TRUE(lucide_icon(QLatin1String(name)).isNull());
    }
    EXPECT_EQ(lucide_icon_cache_size(), before);
}

}  // namespace
}  // namespace veltrano
