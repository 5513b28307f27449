// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the toolbar's filter menus and selectors show, as plain values.
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view ALL_VALUES_TEXT = "すべて";
inline constexpr std::string_view MENU_MARK = " ∨";  // U+2228 after one space

// "<target> ∨".
std::string field_button_text(const std::string& current_filter_target);
// "<value> ∨", or "すべて ∨" with no value.
std::string value_button_text(const std::string& current_filter_value);

// Look of the toolbar's pop-up menus; `highlight` is the chosen entry's background.
std::string menu_style_sheet(std::string_view highlight);

}  // namespace velmora
