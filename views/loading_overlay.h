// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The loading overlay shown while scans run: a rounded "#363636" panel with
// the label "読み込み中..." and an orange bar whose block moves back and forth,
// centred over the main window. It does not block input, and the busy cursor
// goes on the main window only (widgets with a cursor of their own keep it).
//
// Composer wiring: before any widget is made, the application's style sheet
// (loading_style_sheet()); after MainWindow::build_containers(),
//   LoadingOverlay overlay(window.loading_canvas);
// shown and hidden by a library listener as scans start and finish
// (OverlayFollower in app/followers.h). The canvas's parent is taken as the
// main window.
#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/palette.h"

class QLabel;

namespace velmora {

// The application's style sheet, set once before the widgets are made: the
// loading bar's trough and block colours as a progress bar's. Every widget of
// the window is drawn under it.
QString loading_style_sheet();

// One filled item of a drawing canvas; boxes are (x0, y0) to (x1, y1).
struct CanvasItem {
    enum class Kind { PieSlice, Rectangle };
    Kind kind = Kind::Rectangle;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int start = 0;   // degrees, counter-clockwise from three o'clock (pie slices)
    int extent = 0;  // degrees
    std::string color;
    std::string tag;
    bool operator==(const CanvasItem&) const = default;
};

// The items of a w x h rounded rectangle: four 90-degree quarter discs at the
// corners, then the two rectangles of the cross between them, all tagged "bg".
std::vector<CanvasItem> rounded_popup_bg_items(int w, int h, int radius = 16,
                                               const std::string& color = colours::OVERLAY);

// A widget that paints canvas items in order over its background, without
// antialiasing.
class ShapeCanvas : public QWidget {
public:
    ShapeCanvas(QWidget* parent, const QColor& background);
    void add_item(const CanvasItem& item);
    void delete_tag(const std::string& tag);
    const std::vector<CanvasItem>& items() const { return items_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor background_;
    std::vector<CanvasItem> items_;
};

// Deletes the canvas's "bg" items and draws the rounded background anew.
void create_rounded_popup_bg(ShapeCanvas& canvas, int w, int h, int radius = 16,
                             const std::string& color = colours::OVERLAY);

// Where the block of an indeterminate bar stands: the value runs up by one
// per step and the block bounces between the ends, one end-to-end sweep per
// `maximum` steps.
struct IndeterminateBlock {
    int x = 0;  // offset of the block's left edge inside the trough
    int width = 0;
    bool operator==(const IndeterminateBlock&) const = default;
};
IndeterminateBlock indeterminate_block(long long value, int maximum, int trough_length, int block_length);

// The orange indeterminate bar: trough "#383838", border "#383838", block
// "#ff7200"; start() advances it every 10 ms.
class IndeterminateBar : public QWidget {
public:
    static constexpr int STEP_MS = 10;
    static constexpr int MAXIMUM = 100;
    IndeterminateBar(QWidget* parent, int length, int thickness);
    void start();
    void stop();
    bool is_running() const { return timer_.isActive(); }
    long long value() const { return value_; }
    IndeterminateBlock block() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QTimer timer_;
    long long value_ = 0;
};

class LoadingOverlay : public QObject {
public:
    static constexpr int pop_w = 240;
    static constexpr int pop_h = 95;
    static constexpr int RADIUS = 14;
    static constexpr int BAR_LENGTH = 180;
    static constexpr int BAR_THICKNESS = 15;

    explicit LoadingOverlay(QWidget* loading_canvas);

    // Centres the canvas over the window, raises it, sets the busy cursor and
    // starts the bar. Showing it while it is shown changes nothing.
    void show_loading_overlay();
    // Stops the bar, takes the canvas off the window, gives the window back
    // its default cursor.
    void hide_loading_overlay();
    bool is_shown() const { return shown_; }

    QWidget* loading_canvas() const { return loading_canvas_; }
    ShapeCanvas* background() const { return bg_; }
    QLabel* loading_lbl() const { return loading_lbl_; }
    IndeterminateBar* loading_progress() const { return loading_progress_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place_centred();

    QWidget* loading_canvas_;
    QWidget* window_;
    ShapeCanvas* bg_;
    QLabel* loading_lbl_;
    IndeterminateBar* loading_progress_;
    bool shown_ = false;
};

}  // namespace velmora
