// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/loading_overlay.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "ui/background.h"
#include "ui/palette.h"

namespace velmora {

// Builds the loading panel out of plain painted widgets: shape items fill a canvas, a timer-driven
// bar sits on it, and the overlay object positions, shows and hides the whole. The background is
// computed as a list of items, stored in the canvas and replayed in insertion order on each paint.
// The bar keeps only a step counter; the block's place is worked out from it at paint time. The
// overlay's shown flag ties these together: it makes repeated shows harmless and limits
// re-centring on window resizes to the time the panel is up.
QString loading_style_sheet() {
    return QString(
               "QProgressBar { background-color: %1; border: 1px solid %1; }"
               "QProgressBar::chunk { background-color: %2; }")
        .arg(colours::RAISED, colours::ACCENT);
}

// Needs w and h of at least 2 * radius, or the corner boxes overlap and the cross gets negative
// sizes. For 240 x 95 with radius 14, the top-right disc's box runs from x 212 to 240, and the
// cross is x 14 to 226 at full height plus y 14 to 81 at full width.
std::vector<CanvasItem> rounded_popup_bg_items(int w, int h, int radius, const std::string& color) {
    const int r = radius, d = 2 * radius;
    using K = CanvasItem::Kind;
    return {
        {K::PieSlice, 0, 0, d, d, 90, 90, color, "bg"},
        {K::PieSlice, w - d, 0, w, d, 0, 90, color, "bg"},
        {K::PieSlice, 0, h - d, d, h, 180, 90, color, "bg"},
        {K::PieSlice, w - d, h - d, w, h, 270, 90, color, "bg"},
        {K::Rectangle, r, 0, w - r, h, 0, 0, color, "bg"},
        {K::Rectangle, 0, r, w, h - r, 0, 0, color, "bg"},
    };
}

ShapeCanvas::ShapeCanvas(QWidget* parent, const QColor& background)
    : QWidget(parent), background_(background) {
    // Qt does not clear the widget before painting with this set, so paintEvent has to fill the
    // whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ShapeCanvas::add_item(const CanvasItem& item) {
    items_.push_back(item);
    update();
}

void ShapeCanvas::delete_tag(const std::string& tag) {
    std::erase_if(items_, [&](const CanvasItem& i) { return i.tag == tag; });
    update();
}

void ShapeCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(rect(), background_);
    p.setPen(Qt::NoPen);
    for (const auto& it : items_) {
        const QColor c(QString::fromStdString(it.color));
        p.setBrush(c);
        const QRect box(it.x0, it.y0, it.x1 - it.x0, it.y1 - it.y0);
        // drawPie takes sixteenths of a degree, so 90 becomes 1440.
        if (it.kind == CanvasItem::Kind::PieSlice)
            p.drawPie(box, it.start * 16, it.extent * 16);
        else
            p.fillRect(box, c);
    }
}

void create_rounded_popup_bg(ShapeCanvas& canvas, int w, int h, int radius, const std::string& color) {
    // Removing the old items first lets a repeated call replace the background instead of stacking
    // another; items with other tags stay, and end up beneath the new ones.
    canvas.delete_tag("bg");
    for (const auto& item : rounded_popup_bg_items(w, h, radius, color)) canvas.add_item(item);
}

// With value 130, maximum 100, trough 178 and block 35, the phase 130 folds back to 70, the travel
// is 143, and x is 70 * 143 / 100 = 100. The early return also keeps the remainder below from
// dividing by zero.
IndeterminateBlock indeterminate_block(long long value, int maximum, int trough_length, int block_length) {
    const int width = std::clamp(block_length, 0, std::max(0, trough_length));
    if (maximum <= 0) return {0, width};
    // Position along a there-and-back sweep of 2 * maximum steps.
    long long phase = value % (2LL * maximum);
    // The remainder of a negative value is negative in C++.
    if (phase < 0) phase += 2LL * maximum;
    if (phase > maximum) phase = 2LL * maximum - phase;
    const int travel = trough_length - width;
    return {static_cast<int>(phase * travel / maximum), width};
}

IndeterminateBar::IndeterminateBar(QWidget* parent, int length, int thickness) : QWidget(parent) {
    setFixedSize(length, thickness);
    timer_.setInterval(STEP_MS);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        ++value_;
        update();
    });
}

void IndeterminateBar::start() {
    if (!timer_.isActive()) timer_.start();
}

void IndeterminateBar::stop() {
    timer_.stop();
    // The next start begins again from the left end.
    value_ = 0;
    update();
}

IndeterminateBlock IndeterminateBar::block() const {
    // Inside the one-pixel border; the block is a fifth of the trough.
    const int trough = width() - 2;
    return indeterminate_block(value_, MAXIMUM, trough, trough / 5);
}

void IndeterminateBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(rect(), QColor(colours::RAISED));  // border and trough share the colour
    const IndeterminateBlock b = block();
    p.fillRect(QRect(1 + b.x, 1, b.width, height() - 2), QColor(colours::ACCENT));
}

// The canvas must not be null; its parent is read once here, so a later reparenting goes
// unnoticed.
LoadingOverlay::LoadingOverlay(QWidget* loading_canvas)
    : loading_canvas_(loading_canvas), window_(loading_canvas->parentWidget()) {
    loading_canvas_->setFixedSize(pop_w, pop_h);
    set_background(loading_canvas_, colours::WINDOW);

    bg_ = new ShapeCanvas(loading_canvas_, QColor(colours::WINDOW));
    bg_->setGeometry(0, 0, pop_w, pop_h);
    create_rounded_popup_bg(*bg_, pop_w, pop_h, RADIUS, colours::OVERLAY);

    loading_lbl_ = new QLabel(QString::fromUtf8("読み込み中..."), bg_);
    QFont f("Meiryo UI", 10);
    f.setBold(true);
    loading_lbl_->setFont(f);
    set_background(loading_lbl_, colours::OVERLAY, colours::TEXT);
    loading_lbl_->adjustSize();
    // Centres the label on (120, 24), 120 being half of pop_w; the size must be settled by
    // adjustSize first.
    loading_lbl_->move(120 - loading_lbl_->width() / 2, 24 - loading_lbl_->height() / 2);

    loading_progress_ = new IndeterminateBar(bg_, BAR_LENGTH, BAR_THICKNESS);
    loading_progress_->move(120 - BAR_LENGTH / 2, 62 - BAR_THICKNESS / 2);

    // Children made on a canvas that is already visible are not shown with it.
    bg_->show();
    loading_lbl_->show();
    loading_progress_->show();
    loading_canvas_->hide();
    if (window_) window_->installEventFilter(this);
}

void LoadingOverlay::place_centred() {
    if (!window_) return;
    loading_canvas_->move(window_->width() / 2 - pop_w / 2, window_->height() / 2 - pop_h / 2);
}

void LoadingOverlay::show_loading_overlay() {
    if (shown_) return;
    shown_ = true;
    // Resizes are ignored while hidden, so the position may be out of date by now.
    place_centred();
    loading_canvas_->raise();
    loading_canvas_->show();
    if (window_) window_->setCursor(Qt::WaitCursor);
    loading_progress_->start();
}

void LoadingOverlay::hide_loading_overlay() {
    shown_ = false;
    loading_progress_->stop();
    loading_canvas_->hide();
    if (window_) window_->unsetCursor();
}

bool LoadingOverlay::eventFilter(QObject* watched, QEvent* event) {
    // Stays centred (relative position one half, one half) as the window resizes.
    if (watched == window_ && event->type() == QEvent::Resize && shown_) place_centred();
    // The base filter returns false, so the window still handles its own resize.
    return QObject::eventFilter(watched, event);
}

}  // namespace velmora
