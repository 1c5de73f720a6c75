/*
 * Places and sizes the main window at startup by the configured mode ("maximized", "remember" or
 * anything else, which gets the adaptive size), and stores its normal geometry as "x,y,w,h" text
 * for the next start. The static helpers do the arithmetic on a screen's available rectangle: an
 * adaptive size, a minimum size, and a saved rectangle moved back onto the screen. The instance
 * methods read and write the config, ask `available_area` for the screen (it may be empty or
 * return nothing) and apply the result to the window. Every mode text is normalised before it is
 * compared.
 */
#include "gui/foundation/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "config/config_manager.h"
#include "config/settings_keys.h"

namespace veltrano {

// Built on the first call from the config module's mode names, read as Latin-1; later calls return
// that same list.
const QStringList& WindowGeometry::STARTUP_WINDOW_MODES() {
    static const QStringList modes = [] {
        QStringList names;
        for (std::string_view mode : veltrano::STARTUP_WINDOW_MODES)
            names << QString::fromLatin1(mode.data(), static_cast<qsizetype>(mode.size()));
        return names;
    }();
    return modes;
}

// Goes through std::string so that the config module's startup_window_mode decides which mode text
// results.
QString WindowGeometry::normalize_mode(const QString& mode) {
    return QString::fromStdString(startup_window_mode(mode.toStdString()));
}

// The size is the screen share, floored and capped at the maximum, then kept between the minimum
// and the screen; the window is centred and never starts left of or above the area.
QRect WindowGeometry::adaptive_geometry(const QRect& available) {
    int width = static_cast<int>(
        std::floor(std::min(available.width() * ADAPTIVE_WIDTH_SHARE, double(MAX_ADAPTIVE_WIDTH))));
    int height = static_cast<int>(
        std::floor(std::min(available.height() * ADAPTIVE_HEIGHT_SHARE, double(MAX_ADAPTIVE_HEIGHT))));
    // The minimum, but never more than the screen has (a small screen, or a
    // large scale factor): a window larger than the screen cannot be used.
    const QSize least = minimum_size(available);
    // Capping at the screen first and raising to the minimum second is safe, because minimum_size
    // never exceeds the screen.
    width = std::max(least.width(), std::min(width, available.width()));
    height = std::max(least.height(), std::min(height, available.height()));
    // For example, an area 1920 wide with a 1400 px window gives x = available.x() + 260.
    const int x = available.x() + std::max(0, (available.width() - width) / 2);
    const int y = available.y() + std::max(0, (available.height() - height) / 2);
    return {x, y, width, height};
}

// Spaces around the parts are allowed, so " 10, 20 ,800,600" gives QRect(10, 20, 800, 600); empty
// text, a count other than four or a non-integer part gives nullopt.
std::optional<QRect> WindowGeometry::parse_geometry_text(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QStringList parts = trimmed.split(QLatin1Char(','));
    if (parts.size() != 4) return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return std::nullopt;
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

QSize WindowGeometry::minimum_size(const QRect& available) {
    return {std::min(MIN_WIDTH, available.width()), std::min(MIN_HEIGHT, available.height())};
}

// For an area of (0,0,1920,1040) and a saved (1800,100,800,600), the width stays 800 and x =
// min(1800, 1120) = 1120, so the window lies fully on screen.
QRect WindowGeometry::clamp_saved_geometry(const QRect& saved, const QRect& available) {
    const QSize least = minimum_size(available);
    const int width = std::max(least.width(), std::min(saved.width(), available.width()));
    const int height = std::max(least.height(), std::min(saved.height(), available.height()));
    const int x = std::min(std::max(saved.x(), available.x()),
                           available.x() + std::max(0, available.width() - width));
    const int y = std::min(std::max(saved.y(), available.y()),
                           available.y() + std::max(0, available.height() - height));
    return {x, y, width, height};
}

QString WindowGeometry::geometry_text(const QRect& rect) {
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

WindowGeometry::WindowGeometry(QWidget& window, ConfigManager& config)
    : available_area([]() -> std::optional<QRect> {
          // The screen is asked at each call, so it follows a change of primary screen; no screen
          // gives nullopt.
          const QScreen* screen = QGuiApplication::primaryScreen();
          if (!screen) return std::nullopt;
          return screen->availableGeometry();
      }),
      window_(window),
      config_(config) {}

QString WindowGeometry::_startup_window_mode() const {
    return normalize_mode(QString::fromStdString(config_.get_string("startup_window_mode")));
}

void WindowGeometry::_apply_initial_window_geometry() {
    const QString mode = _startup_window_mode();
    if (mode == QLatin1String("maximized")) {
        // A sensible normal size to come back to from the maximised state.
        _apply_adaptive_window_geometry();
        window_.setWindowState(window_.windowState() | Qt::WindowMaximized);
    } else if (mode == QLatin1String("remember")) {
        // With no parseable saved text or no screen, the adaptive size is used instead.
        if (!_apply_saved_window_geometry()) _apply_adaptive_window_geometry();
    } else {
        _apply_adaptive_window_geometry();
    }
}

void WindowGeometry::_apply_adaptive_window_geometry() {
    const std::optional<QRect> area = available_area ? available_area() : std::nullopt;
    // Without a usable area, only the fallback size is set: no minimum size and no position.
    if (!area || area->width() <= 0 || area->height() <= 0) {
        window_.resize(FALLBACK_WIDTH, FALLBACK_HEIGHT);
        return;
    }
    window_.setMinimumSize(minimum_size(*area));
    window_.setGeometry(adaptive_geometry(*area));
}

bool WindowGeometry::_apply_saved_window_geometry() {
    const std::optional<QRect> saved =
        parse_geometry_text(QString::fromStdString(config_.get_string("startup_window_geometry")));
    if (!saved) return false;
    const std::optional<QRect> area = available_area ? available_area() : std::nullopt;
    if (!area) return false;
    window_.setMinimumSize(minimum_size(*area));
    window_.setGeometry(clamp_saved_geometry(*saved, *area));
    return true;
}

void WindowGeometry::_save_window_geometry_for_startup() {
    // A maximised window stores its normal geometry, so a "remember" start does not open at
    // full-screen size; an invalid rectangle keeps the value stored before.
    const QRect rect = window_.isMaximized() ? window_.normalGeometry() : window_.geometry();
    if (!rect.isValid()) return;
    config_.set("startup_window_geometry", geometry_text(rect).toStdString());
}

void WindowGeometry::set_startup_window_mode(const QString& mode, bool apply_now) {
    const QString normalized = normalize_mode(mode);
    // The mode is stored even when apply_now is false.
    config_.set("startup_window_mode", normalized.toStdString());
    if (!apply_now) return;
    if (normalized == QLatin1String("maximized")) {
        window_.showMaximized();
        return;
    }
    // Leave the maximised state first so the geometry lands on the normal window.
    window_.showNormal();
    if (normalized == QLatin1String("remember")) {
        if (!_apply_saved_window_geometry()) _apply_adaptive_window_geometry();
    } else {
        _apply_adaptive_window_geometry();
    }
}

}  // namespace veltrano
