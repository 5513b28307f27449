// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window and its containers. Other parts fill the containers; the
// composer (app/velmora_app.cpp) wires them together.
#include <QElapsedTimer>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSplitter>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/settings.h"
#include "library/library_title.h"

namespace velmora {

inline constexpr const char* APP_NAME = "Music Player Velmora";

// Where a window of geometry `g` goes on a screen whose available area (the
// screen less its panels) is `avail`, with `frame` the window manager's
// decoration around the client area: the size is cut to what fits, and a
// position (of the frame) is moved so that the whole frame lies inside. A
// size that fits and no position stays so (the window manager places it); a
// size that had to be cut goes to the area's top-left corner.
struct FittedGeometry {
    QSize size;
    std::optional<QPoint> position;
    bool operator==(const FittedGeometry&) const = default;
};
FittedGeometry fit_window_geometry(const Geometry& g, const QRect& avail, const QMargins& frame = {});

class MainWindow : public QWidget, public TitleState {
    Q_OBJECT
public:
    MainWindow();

    // Builds the containers in their fixed order (start-up step 11).
    void build_containers();
    // Places the control bar's three parts: the card at the left, the volume
    // frame at the right, the transport frame centred between them.
    void place_control_bar(QWidget* mini_card, QWidget* vol_frame, QWidget* center_btns_frame);
    // Called by the close request before the window goes away.
    void set_on_closing(std::function<void()> f) { on_closing_ = std::move(f); }

    // Title: APP_NAME alone, or APP_NAME + " - " + state.
    void set_title_state(const QString& state) override;

    // Current geometry as "WxH+X+Y".
    std::string geometry_text() const;
    // Sets the geometry, fitted to the screen it lands on.
    void apply_geometry(const std::string& text);
    // Fits the window again once its frame is known (after it is shown); does
    // nothing to a maximised or full-screen window.
    void fit_to_screen();

    QWidget* bottom_bar = nullptr;
    QWidget* main_content_frame = nullptr;
    QWidget* split_view_frame = nullptr;
    QSplitter* paned_window = nullptr;
    QWidget* left_frame = nullptr;
    QWidget* right_frame = nullptr;
    QWidget* top_control_frame = nullptr;
    QWidget* view_content_frame = nullptr;
    QWidget* now_playing_view_frame = nullptr;
    QWidget* loading_canvas = nullptr;
    QWidget* ctrl_bar_frame = nullptr;
    // The seek strip goes above ctrl_bar_frame inside bottom_bar.
    QWidget* seek_strip_slot = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    // The window manager reports the frame a moment after the window is
    // mapped: until then each move or resize fits the window again.
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void fit_while_mapping();
    void note_normal_frame() const;
    std::function<void()> on_closing_;
    // Client area minus frame position while not maximised: a maximised
    // frame may lose its border, and the saved position is the normal one.
    mutable QPoint normal_frame_offset_;
    QElapsedTimer shown_;
};

// A plain container with a solid background.
QWidget* make_frame(QWidget* parent, const char* name, const char* colour);

}  // namespace velmora
