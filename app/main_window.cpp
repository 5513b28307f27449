#include "app/main_window.h"

#include <QBoxLayout>
#include <QCloseEvent>

#include "app/settings.h"

namespace velmora {

QWidget* make_frame(QWidget* parent, const char* name, const char* colour) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor(colour));
    w->setPalette(p);
    w->setAutoFillBackground(true);
    return w;
}

namespace {

QVBoxLayout* vbox(QWidget* w, int l = 0, int t = 0, int r = 0, int b = 0) {
    auto* lay = new QVBoxLayout(w);
    lay->setContentsMargins(l, t, r, b);
    lay->setSpacing(0);
    return lay;
}

}  // namespace

MainWindow::MainWindow() {
    setObjectName("root");
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor("#2b2b2b"));
    setPalette(p);
    setAutoFillBackground(true);
    setWindowTitle(APP_NAME);
}

void MainWindow::build_containers() {
    auto* root_lay = vbox(this);
    // The window may be made smaller than its content wants; the content is
    // then cut off rather than the window refusing the size.
    root_lay->setSizeConstraint(QLayout::SetNoConstraint);

    bottom_bar = make_frame(this, "bottom_bar", "#212121");
    bottom_bar->setFixedHeight(150);
    main_content_frame = make_frame(this, "main_content_frame", "#1e1e1e");
    root_lay->addWidget(main_content_frame, 1);
    root_lay->addWidget(bottom_bar, 0);

    auto* main_lay = vbox(main_content_frame);
    split_view_frame = make_frame(main_content_frame, "split_view_frame", "#1e1e1e");
    main_lay->addWidget(split_view_frame, 1);

    auto* split_lay = vbox(split_view_frame);
    paned_window = new QSplitter(Qt::Horizontal, split_view_frame);
    paned_window->setObjectName("paned_window");
    paned_window->setHandleWidth(1);
    paned_window->setChildrenCollapsible(false);
    paned_window->setStyleSheet("QSplitter#paned_window::handle { background: #383838; }");
    split_lay->addWidget(paned_window, 1);

    left_frame = make_frame(paned_window, "left_frame", "#1e1e1e");
    left_frame->setMinimumWidth(150);
    left_frame->setCursor(Qt::ArrowCursor);
    right_frame = make_frame(paned_window, "right_frame", "#1e1e1e");
    right_frame->setMinimumWidth(300);
    right_frame->setCursor(Qt::ArrowCursor);
    paned_window->addWidget(left_frame);
    paned_window->addWidget(right_frame);
    paned_window->setStretchFactor(0, 0);
    paned_window->setStretchFactor(1, 1);
    paned_window->handle(1)->setCursor(Qt::SizeHorCursor);
    paned_window->setSizes({450, std::max(300, width() - 451)});

    auto* right_lay = vbox(right_frame);
    top_control_frame = make_frame(right_frame, "top_control_frame", "#1e1e1e");
    top_control_frame->setContentsMargins(10, 8, 10, 8);
    top_control_frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    view_content_frame = make_frame(right_frame, "view_content_frame", "#1e1e1e");
    view_content_frame->setContentsMargins(5, 5, 5, 5);
    right_lay->addWidget(top_control_frame, 0);
    right_lay->addWidget(view_content_frame, 1);

    now_playing_view_frame = make_frame(main_content_frame, "now_playing_view_frame", "#121212");
    main_lay->addWidget(now_playing_view_frame, 1);
    now_playing_view_frame->hide();

    loading_canvas = new QWidget(this);
    loading_canvas->setObjectName("loading_canvas");
    loading_canvas->setFixedSize(240, 95);
    loading_canvas->hide();

    auto* bottom_lay = vbox(bottom_bar);
    seek_strip_slot = new QWidget(bottom_bar);
    seek_strip_slot->setObjectName("seek_strip_slot");
    vbox(seek_strip_slot);
    ctrl_bar_frame = make_frame(bottom_bar, "ctrl_bar_frame", "#212121");
    ctrl_bar_frame->setFixedHeight(105);
    ctrl_bar_frame->setContentsMargins(10, 5, 10, 10);
    bottom_lay->addWidget(seek_strip_slot, 0);
    bottom_lay->addStretch(1);
    bottom_lay->addWidget(ctrl_bar_frame, 0);
}

void MainWindow::set_title_state(const QString& state) {
    setWindowTitle(state.isEmpty() ? QString(APP_NAME) : QString(APP_NAME) + " - " + state);
}

std::string MainWindow::geometry_text() const {
    // Size of the client area, position of the frame: the pair that
    // apply_geometry() puts back.
    return format_geometry(width(), height(), x(), y());
}

void MainWindow::apply_geometry(const std::string& text) {
    auto g = parse_geometry(text);
    if (!g) return;
    resize(g->width, g->height);
    if (g->has_position) move(g->x, g->y);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (on_closing_) on_closing_();
    e->accept();
}

}  // namespace velmora
