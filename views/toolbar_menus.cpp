// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/toolbar_menus.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "ui/palette.h"
#include "views/filter_sort.h"

namespace velmora {

std::vector<std::string> collect_filter_values(const std::vector<Song>& all, std::string_view target_label) {
    const auto field = filter_field_of(target_label);
    // Distinct values first, without copies: a field such as the genre has a
    // handful of values over 100,000 songs, and sorting them all was most of
    // the work.
    std::unordered_set<std::string_view> distinct;
    for (const auto& s : all)
        if (!(s.*field).empty()) distinct.insert(s.*field);
    std::vector<std::string_view> sorted(distinct.begin(), distinct.end());
    std::sort(sorted.begin(), sorted.end());  // byte order of UTF-8 is code-point order
    return std::vector<std::string>(sorted.begin(), sorted.end());
}

std::string field_button_text(const std::string& current_filter_target) {
    return current_filter_target + std::string(MENU_MARK);
}

std::string value_button_text(const std::string& current_filter_value) {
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
