// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one KAKASI reading converter, loaded with dlopen so that it stays
// optional. Conversions are serialised by one lock; safe from any thread.
#include <memory>
#include <optional>
#include <string>

namespace velmora {

class KakasiConverter {
public:
    // Null when the library or its dictionary is absent.
    // KAKASI keeps its options and dictionary in process-wide state: create
    // one converter at start-up and share it.
    static std::unique_ptr<KakasiConverter> create();
    // The same from a given library file name (tests use a missing one).
    static std::unique_ptr<KakasiConverter> create(const std::string& library_name);
    virtual ~KakasiConverter() = default;
    // The hiragana reading of the first segment of `text`, or no value on
    // any failure.
    virtual std::optional<std::string> first_segment_reading(const std::string& text) const = 0;
};

}  // namespace velmora
