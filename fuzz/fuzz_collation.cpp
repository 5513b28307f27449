// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as an album name: the category and its key must always come
// back, with and without the reading converter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "collation/header_category.h"
#include "collation/kakasi_converter.h"

namespace {

const velmora::KakasiConverter* converter() {
    // One converter for the whole run, as at program start-up.
    static const std::unique_ptr<velmora::KakasiConverter> kakasi = velmora::KakasiConverter::create();
    return kakasi.get();
}

bool is_known_category(const std::string& c) {
    static const char* const kana[] = {"あ", "か", "さ", "た", "な", "は", "ま", "や", "ら", "わ"};
    if (c == "#" || c == "0-9" || (c >= "A" && c <= "Z")) return true;
    for (const char* k : kana) {
        if (c == k) return true;
    }
    return false;
}

void check(const std::string& category) {
    if (!is_known_category(category)) std::abort();
    if (category != "#" && velmora::category_sort_key(category) == "3_#") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string plain = velmora::get_header_category(text, nullptr);
    check(plain);
    const auto* kakasi = converter();
    if (kakasi) {
        check(velmora::get_header_category(text, kakasi));
        (void)kakasi->first_segment_reading(text);
    }
    (void)velmora::category_sort_key(text);
    return 0;
}
