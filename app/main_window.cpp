// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "app/settings.h"
#include "ui/background.h"
#include "ui/palette.h"

namespace velmora {

QWidget* make_frame(QWidget* parent, const char* name, const char* colour) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    set_background(w, colour);
    return w;
}

namespace {

QVBoxLayout* vbox(QWidget* w, int l = 0, int t = 0, int r = 0, int b = 0) {
    auto* lay = new QVBoxLayout(w);
    lay->setContentsMargins(l, t, r, b);
    lay->setSpacing(0);
    return lay;
}

// `w` inside `margins` of space; without `align` it fills the rest, with it
// it keeps its own size and sits as aligned.
QVBoxLayout* margin_box(QWidget* w, const QMargins& margins, Qt::Alignment align = {}) {
    auto* lay = new QVBoxLayout;
    lay->setContentsMargins(margins);
    lay->setSpacing(0);
    lay->addWidget(w, 1, align);
    return lay;
}

}  // namespace

MainWindow::MainWindow() {
    setObjectName("root");
    set_background(this, colours::WINDOW);
    setWindowTitle(APP_NAME);
}

void MainWindow::build_containers() {
    auto* root_lay = vbox(this);
    // The window may be made smaller than its content wants; the content is
    // then cut off rather than the window refusing the size.
    root_lay->setSizeConstraint(QLayout::SetNoConstraint);

    bottom_bar = make_frame(this, "bottom_bar", colours::BOTTOM_BAR);
    bottom_bar->setFixedHeight(150);
    main_content_frame = make_frame(this, "main_content_frame", colours::PANE);
    root_lay->addWidget(main_content_frame, 1);
    root_lay->addWidget(bottom_bar, 0);

    auto* main_lay = vbox(main_content_frame);
    split_view_frame = make_frame(main_content_frame, "split_view_frame", colours::PANE);
    main_lay->addWidget(split_view_frame, 1);

    auto* split_lay = vbox(split_view_frame);
    paned_window = new QSplitter(Qt::Horizontal, split_view_frame);
    paned_window->setObjectName("paned_window");
    paned_window->setHandleWidth(1);
    paned_window->setChildrenCollapsible(false);
    paned_window->setStyleSheet(
        QString("QSplitter#paned_window::handle { background: %1; }").arg(colours::RAISED));
    split_lay->addWidget(paned_window, 1);

    left_frame = make_frame(paned_window, "left_frame", colours::PANE);
    left_frame->setMinimumWidth(150);
    left_frame->setCursor(Qt::ArrowCursor);
    right_frame = make_frame(paned_window, "right_frame", colours::PANE);
    right_frame->setMinimumWidth(300);
    right_frame->setCursor(Qt::ArrowCursor);
    paned_window->addWidget(left_frame);
    paned_window->addWidget(right_frame);
    paned_window->setStretchFactor(0, 0);
    paned_window->setStretchFactor(1, 1);
    paned_window->handle(1)->setCursor(Qt::SizeHorCursor);
    paned_window->setSizes({450, std::max(300, width() - 451)});

    // Margins are space around a container, in its parent's background; the
    // container itself keeps no padding.
    auto* right_lay = vbox(right_frame);
    top_control_frame = make_frame(right_frame, "top_control_frame", colours::PANE);
    top_control_frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    view_content_frame = make_frame(right_frame, "view_content_frame", colours::PANE);
    right_lay->addLayout(margin_box(top_control_frame, QMargins(10, 8, 10, 8)), 0);
    right_lay->addLayout(margin_box(view_content_frame, QMargins(5, 5, 5, 5)), 1);

    now_playing_view_frame = make_frame(main_content_frame, "now_playing_view_frame", colours::NOW_PLAYING);
    main_lay->addWidget(now_playing_view_frame, 1);
    now_playing_view_frame->hide();

    loading_canvas = new QWidget(this);
    loading_canvas->setObjectName("loading_canvas");
    loading_canvas->setFixedSize(240, 95);
    loading_canvas->hide();

    auto* bottom_lay = vbox(bottom_bar);
    seek_strip_slot = new QWidget(bottom_bar);
    seek_strip_slot->setObjectName("seek_strip_slot");
    seek_strip_slot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    vbox(seek_strip_slot);
    ctrl_bar_frame = make_frame(bottom_bar, "ctrl_bar_frame", colours::BOTTOM_BAR);
    ctrl_bar_frame->setFixedHeight(105);
    bottom_lay->addWidget(seek_strip_slot, 0);
    // The control bar's share is the rest of the bottom bar; the bar sits in
    // the middle of what its margins leave of it.
    bottom_lay->addLayout(margin_box(ctrl_bar_frame, QMargins(10, 5, 10, 10), Qt::AlignVCenter), 1);
}

void MainWindow::place_control_bar(QWidget* mini_card, QWidget* vol_frame, QWidget* center_btns_frame) {
    auto* lay = new QHBoxLayout(ctrl_bar_frame);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // The card against the left edge, in the middle of the bar's height.
    lay->addLayout(margin_box(mini_card, QMargins(5, 5, 10, 5), Qt::AlignLeft | Qt::AlignVCenter), 0);
    // The transport buttons in the middle of the space that is left.
    lay->addLayout(margin_box(center_btns_frame, QMargins(0, 12, 0, 12), Qt::AlignCenter), 1);
    // The volume frame against the right edge, full height.
    vol_frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    lay->addLayout(margin_box(vol_frame, QMargins(0, 0, 10, 0)), 0);
}

void MainWindow::set_title_state(const QString& state) {
    setWindowTitle(state.isEmpty() ? QString(APP_NAME) : QString(APP_NAME) + " - " + state);
}

FittedGeometry fit_window_geometry(const Geometry& g, const QRect& avail, const QMargins& frame) {
    const int extra_w = frame.left() + frame.right();
    const int extra_h = frame.top() + frame.bottom();
    const int max_w = std::max(1, avail.width() - extra_w);
    const int max_h = std::max(1, avail.height() - extra_h);
    FittedGeometry out;
    out.size = QSize(std::min(g.width, max_w), std::min(g.height, max_h));
    const bool cut = out.size != QSize(g.width, g.height);
    if (!g.has_position) {
        if (cut) out.position = avail.topLeft();
        return out;
    }
    // The frame's top-left corner, kept where it was as far as the area allows.
    const int frame_w = out.size.width() + extra_w;
    const int frame_h = out.size.height() + extra_h;
    const int x =
        std::clamp(g.x, avail.left(), std::max(avail.left(), avail.left() + avail.width() - frame_w));
    const int y = std::clamp(g.y, avail.top(), std::max(avail.top(), avail.top() + avail.height() - frame_h));
    out.position = QPoint(x, y);
    return out;
}

namespace {

QRect available_area_for(const Geometry& g) {
    QScreen* screen = nullptr;
    if (g.has_position) screen = QGuiApplication::screenAt(QPoint(g.x + g.width / 2, g.y + g.height / 2));
    if (!screen) screen = QGuiApplication::screenAt(QPoint(g.x, g.y));
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, g.width, g.height);
}

}  // namespace

std::string MainWindow::geometry_text() const {
    // Size of the client area, position of the frame: the pair that
    // apply_geometry() puts back.
    note_normal_frame();
    // Maximised or full screen: the normal size, which un-maximising brings back.
    if (isMaximized() || isFullScreen()) {
        const QRect n = normalGeometry();
        // normalGeometry() places the client area; the frame is the normal one.
        const QPoint frame = normal_frame_offset_;
        if (n.isValid()) return format_geometry(n.width(), n.height(), n.x() - frame.x(), n.y() - frame.y());
    }
    return format_geometry(width(), height(), x(), y());
}

void MainWindow::apply_geometry(const std::string& text) {
    auto g = parse_geometry(text);
    if (!g) return;
    const FittedGeometry fit = fit_window_geometry(*g, available_area_for(*g));
    resize(fit.size);
    if (fit.position) move(*fit.position);
}

void MainWindow::fit_to_screen() {
    if (isMaximized() || isFullScreen()) return;
    const QRect frame_rect = frameGeometry();
    const QRect client = geometry();
    const QMargins frame(client.left() - frame_rect.left(), client.top() - frame_rect.top(),
                         frame_rect.right() - client.right(), frame_rect.bottom() - client.bottom());
    Geometry g{width(), height(), true, x(), y()};
    QScreen* s = screen();
    const QRect avail = s ? s->availableGeometry() : available_area_for(g);
    const FittedGeometry fit = fit_window_geometry(g, avail, frame);
    if (fit.size != size()) resize(fit.size);
    if (fit.position && *fit.position != pos()) move(*fit.position);
}

namespace {
constexpr qint64 FRAME_SETTLE_MS = 3000;
}  // namespace

void MainWindow::showEvent(QShowEvent* e) {
    if (!shown_.isValid()) shown_.start();
    QWidget::showEvent(e);
    note_normal_frame();
}

void MainWindow::fit_while_mapping() {
    if (shown_.isValid() && shown_.elapsed() < FRAME_SETTLE_MS) fit_to_screen();
}

void MainWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    note_normal_frame();
    fit_while_mapping();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    note_normal_frame();
    fit_while_mapping();
}

void MainWindow::note_normal_frame() const {
    if (!isMaximized() && !isFullScreen() && isVisible()) normal_frame_offset_ = geometry().topLeft() - pos();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (on_closing_) on_closing_();
    e->accept();
}

}  // namespace velmora
