// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Index headers of album names: "A".."Z" (a few longer Latin texts), "0-9",
// the ten kana rows "あ".."わ", or "#"; and the order of the headers.
#include <memory>
#include <optional>
#include <string>

namespace velmora {

class KakasiConverter;  // collation/kakasi_converter.h

// `kakasi` may be null (no converter): the reading step is skipped.
std::string get_header_category(const std::optional<std::string>& name, const KakasiConverter* kakasi);
std::string category_sort_key(const std::string& category);

}  // namespace velmora
