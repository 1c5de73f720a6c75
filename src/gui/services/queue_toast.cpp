/*
 * Builds and drives one notice card. set_payload fills the icon, labels and optional progress bar
 * from a level. show_animated fades the card in and arms a single-shot hide timer; hide_animated
 * fades it out, and only when that fade ends does the card hide itself and emit closed. A left
 * click emits clicked and starts the fade-out. The level lives in a dynamic property the style
 * sheet reads, so each change to it is followed by restyle.
 */
#include "gui/services/queue_toast.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/foundation/style/lucide_icon.h"

namespace veltrano {

// Unknown or empty levels fall through to the bell look, so any string maps to some look.
LevelLook look_of(const QString& level) {
    if (level == QLatin1String("success")) return {"list-checks", "#FF8D29"};
    if (level == QLatin1String("warn")) return {"pause", "#FF8D29"};
    if (level == QLatin1String("error")) return {"info", "#EF4444"};
    return {"bell", "#FF8D29"};
}

namespace {

// Word wrap breaks only at spaces: a store address or a file path would run
// past the card's edge. An invisible break after its separators lets it wrap.
QString breakable_text(const QString& text) {
    QString out;
    // Reserves about one extra character per eight for the inserted breaks; the string still grows
    // past that when needed.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        out += c;
        // U+200B is a zero-width space: the label may wrap there but draws nothing, so "a/b"
        // becomes a, /, U+200B, b.
        if (QStringView(u"/\\?&=_-.:,;").contains(c)) out += QChar(0x200B);
    }
    return out;
}

}  // namespace

QueueToast::QueueToast(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("queueToast"));
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::NoFocus);
    setMinimumWidth(156);
    setMaximumWidth(420);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    icon_lbl_ = new QLabel(this);
    icon_lbl_->setObjectName(QStringLiteral("queueToastIcon"));
    icon_lbl_->setFixedSize(18, 18);
    row->addWidget(icon_lbl_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    title_lbl_ = new QLabel(this);
    title_lbl_->setObjectName(QStringLiteral("queueToastTitle"));
    title_lbl_->setWordWrap(true);
    // Titles and bodies carry track names and store messages: text, never markup.
    title_lbl_->setTextFormat(Qt::PlainText);
    body_lbl_ = new QLabel(this);
    body_lbl_->setObjectName(QStringLiteral("queueToastBody"));
    body_lbl_->setWordWrap(true);
    body_lbl_->setTextFormat(Qt::PlainText);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("queueToastProgress"));
    progress_->setFixedHeight(5);
    progress_->setTextVisible(false);
    progress_->setRange(0, 100);
    progress_->hide();
    column->addWidget(title_lbl_);
    column->addWidget(body_lbl_);
    column->addWidget(progress_);
    row->addLayout(column, 1);

    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(0.0);
    setGraphicsEffect(opacity_);
    fade_in_ = new QPropertyAnimation(opacity_, "opacity", this);
    fade_in_->setDuration(FADE_IN_MS);
    fade_out_ = new QPropertyAnimation(opacity_, "opacity", this);
    fade_out_->setDuration(FADE_OUT_MS);
    // The card hides and reports closed only when the fade-out runs to its end; a fade-out stopped
    // by show_animated emits no finished and so no closed.
    connect(fade_out_, &QPropertyAnimation::finished, this, [this] {
        hide();
        emit closed();
    });
    hide_timer_ = new QTimer(this);
    hide_timer_->setSingleShot(true);
    connect(hide_timer_, &QTimer::timeout, this, &QueueToast::hide_animated);
    hide();
}

void QueueToast::set_payload(const QString& level, const QString& title, const QString& body,
                             std::optional<int> progress) {
    QString lvl = level.trimmed().toLower();
    // A blank level is stored as info, so level() returns a non-empty value after any set_payload.
    if (lvl.isEmpty()) lvl = QStringLiteral("info");
    setProperty("toastLevel", lvl);
    restyle();
    const LevelLook look = look_of(lvl);
    icon_lbl_->setPixmap(
        lucide_icon(QString::fromLatin1(look.icon), QString::fromLatin1(look.color), 16).pixmap(16, 16));
    title_ = title.isEmpty() ? QStringLiteral("Queue") : title;
    body_ = body;
    title_lbl_->setText(breakable_text(title_));
    body_lbl_->setText(breakable_text(body_));
    if (progress) {
        // Values outside 0..100 are held to the bar's range, e.g. 130 shows as 100 and -5 as 0.
        progress_->setValue(std::clamp(*progress, 0, 100));
        progress_->show();
    } else {
        progress_->hide();
    }
    adjustSize();
}

void QueueToast::show_animated(int timeout_ms) {
    hide_timer_->stop();
    fade_in_->stop();
    fade_out_->stop();
    // Restarts from transparent even when the card is already visible, so a repeated call fades in
    // again.
    opacity_->setOpacity(0.0);
    show();
    raise();
    fade_in_->setStartValue(0.0);
    fade_in_->setEndValue(1.0);
    fade_in_->start();
    if (timeout_ms < 0) return;
    // Zero picks DEFAULT_TIMEOUT_MS; positive values under one second are raised to 1000, e.g. 300
    // becomes 1000.
    hide_timer_->start(timeout_ms == 0 ? DEFAULT_TIMEOUT_MS : std::max(1000, timeout_ms));
}

void QueueToast::hide_animated() {
    hide_timer_->stop();
    fade_in_->stop();
    // A second call during the fade-out leaves it running instead of restarting it.
    if (fade_out_->state() == QAbstractAnimation::Running) return;
    // Starts from 1.0 even when a fade-in was stopped partway, so the card jumps to full opacity
    // before fading.
    fade_out_->setStartValue(1.0);
    fade_out_->setEndValue(0.0);
    fade_out_->start();
}

void QueueToast::restyle() {
    style()->unpolish(this);
    style()->polish(this);
    update();
}

QSize QueueToast::fit_size() {
    adjustSize();
    QSize hint = sizeHint();
    if (hint.width() <= 0 || hint.height() <= 0) hint = QSize(360, 96);
    // The upper bound is never below the minimum, which keeps the bounds std::clamp needs in order
    // even if a maximum below the minimum was set.
    const int width = std::clamp(hint.width(), minimumWidth(), std::max(minimumWidth(), maximumWidth()));
    int height = hint.height();
    if (hasHeightForWidth()) {
        // Word-wrapped labels give the layout a height for width, here the height at the clamped
        // width.
        const int wrapped = heightForWidth(width);
        if (wrapped > 0) height = wrapped;
    }
    resize(width, height);
    return size();
}

QString QueueToast::title_text() const { return title_; }
QString QueueToast::body_text() const { return body_; }
QString QueueToast::level() const { return property("toastLevel").toString(); }

void QueueToast::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit clicked();
        hide_animated();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

}  // namespace veltrano
