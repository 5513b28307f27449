// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/toolbar_menus.h"

#include <string_view>

#include "ui/palette.h"

namespace velmora {

// Composes the selector texts and the menu style sheet from their arguments and the palette,
// keeping no state.
std::string field_button_text(const std::string& current_filter_target) {
    return current_filter_target + std::string(MENU_MARK);
}

std::string value_button_text(const std::string& current_filter_value) {
    // An empty value is displayed as すべて; the state itself keeps the empty string, so a song value
    // spelt すべて remains distinct from no filter.
    return (current_filter_value.empty() ? std::string(ALL_VALUES_TEXT) : current_filter_value) +
           std::string(MENU_MARK);
}

std::string menu_style_sheet(std::string_view highlight) {
    const std::string text = colours::TEXT;
    return std::string("QMenu { background-color: ") + colours::WINDOW + "; color: " + text +
           "; font-family: \"Meiryo UI\"; font-size: 9pt; }"
           "QMenu::item:selected { background-color: " +
           std::string(highlight) + "; color: " + text + "; }";
}

}  // namespace velmora
