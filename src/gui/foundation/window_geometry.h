#pragma once
// WindowGeometry: the main window's start-up size and position (adaptive,
// maximised or the geometry saved at the last close) and the save at close.
// The arithmetic is pure and static so it can be checked without a screen.
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace veltrano {

class ConfigManager;

class WindowGeometry {
public:
    static constexpr int MIN_WIDTH = 1024;
    static constexpr int MIN_HEIGHT = 680;
    static constexpr int MAX_ADAPTIVE_WIDTH = 1720;
    static constexpr int MAX_ADAPTIVE_HEIGHT = 980;
    static constexpr double ADAPTIVE_WIDTH_SHARE = 0.94;
    static constexpr double ADAPTIVE_HEIGHT_SHARE = 0.92;
    static constexpr int FALLBACK_WIDTH = 1360;
    static constexpr int FALLBACK_HEIGHT = 900;

    static const QStringList& STARTUP_WINDOW_MODES();
    // Trimmed, lower-cased; anything outside the three modes is "adaptive".
    static QString normalize_mode(const QString& mode);
    // The adaptive rectangle on a usable available area.
    static QRect adaptive_geometry(const QRect& available);
    // "x,y,w,h" (blanks around each part tolerated); nothing when malformed.
    static std::optional<QRect> parse_geometry_text(const QString& text);
    // The minimum window size, cut to what the available area has.
    static QSize minimum_size(const QRect& available);
    // A saved rectangle pulled onto the available area, minimum size kept.
    static QRect clamp_saved_geometry(const QRect& saved, const QRect& available);
    static QString geometry_text(const QRect& rect);

    WindowGeometry(QWidget& window, ConfigManager& config);

    QString _startup_window_mode() const;
    void _apply_initial_window_geometry();
    void _apply_adaptive_window_geometry();
    bool _apply_saved_window_geometry();
    void _save_window_geometry_for_startup();
    void set_startup_window_mode(const QString& mode, bool apply_now);

    // The primary screen's available area, or nothing without a screen.
    // Replaceable so the start-up modes can be exercised on a fixed area.
    std::function<std::optional<QRect>()> available_area;

private:
    QWidget& window_;
    ConfigManager& config_;
};

}  // namespace veltrano
