// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's colours, named by what they colour. Plain texts, usable as
// QColor(...) or inside a style sheet. Shades that belong to one widget alone
// (the seek knob's ring, the full view's text shadows) stay with that widget.
namespace velmora::colours {

// Panes, toolbar, list rows, album grid, side jacket with a cover.
inline constexpr const char* PANE = "#1e1e1e";
// Window, list headings, menus, side jacket placeholder, overlay corners.
inline constexpr const char* WINDOW = "#2b2b2b";
// Bottom bar, its controls, the play button's inner disc.
inline constexpr const char* BOTTOM_BAR = "#212121";
// The full now-playing view.
inline constexpr const char* NOW_PLAYING = "#121212";
// Split-pane sash, hovered heading, hovered transport button, progress trough.
inline constexpr const char* RAISED = "#383838";
// Hovered toolbar button.
inline constexpr const char* TOOLBAR_HOVER = "#333333";
// Loading overlay.
inline constexpr const char* OVERLAY = "#363636";
// Pressed heading, mini card cover placeholder.
inline constexpr const char* PRESSED = "#484848";
// Accent: toolbar texts, menu highlight, progress bar, seek and volume fill, grid headers.
inline constexpr const char* ACCENT = "#ff7200";
// Folder-removal button and its menu highlight.
inline constexpr const char* REMOVAL = "#ff5555";
// Selected list row.
inline constexpr const char* SELECTED_ROW = "#005fb8";
// Main text and icons.
inline constexpr const char* TEXT = "#ffffff";
// Secondary text.
inline constexpr const char* TEXT_SECONDARY = "#aaaaaa";
// Seek and volume track.
inline constexpr const char* TRACK = "#555555";

}  // namespace velmora::colours
