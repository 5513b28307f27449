#pragma once
// The one KAKASI reading converter, loaded with dlopen so that it stays
// optional. Conversions are serialised by one lock; safe from any thread.
#include <memory>
#include <optional>
#include <string>

namespace velmora {

class KakasiConverter {
public:
    // Null when the library or its dictionary is absent (HAS_KAKASI false).
    static std::unique_ptr<KakasiConverter> create();
    virtual ~KakasiConverter() = default;
    // The hiragana reading of the first segment of `text`, or no value on
    // any failure.
    virtual std::optional<std::string> first_segment_reading(const std::string& text) const = 0;
};

}  // namespace velmora
