// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every format file does with TagLib: open a stream as its format's
// file, turn TagLib's strings and bytes into ours, and read the length.
#include <taglib/audioproperties.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/tbytevector.h>
#include <taglib/tfile.h>
#include <taglib/tstring.h>

#include <memory>
#include <string>

#include "library/formats/tag_text.h"

namespace velmora::taglib {

inline constexpr auto READ_STYLE = TagLib::AudioProperties::Average;

// TagLib's constructors for formats that may carry ID3v2 frames, and the rest.
template <class F>
std::unique_ptr<TagLib::File> open_with_frames(TagLib::IOStream* s, bool read_properties) {
    return std::make_unique<F>(s, TagLib::ID3v2::FrameFactory::instance(), read_properties, READ_STYLE);
}
template <class F>
std::unique_ptr<TagLib::File> open_plain(TagLib::IOStream* s, bool read_properties) {
    return std::make_unique<F>(s, read_properties, READ_STYLE);
}

// A tag text as valid UTF-8.
inline std::string utf8(const TagLib::String& s) { return sanitize_utf8(s.to8Bit(true)); }

inline std::string bytes_of(const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); }

// The length TagLib gives in milliseconds, in seconds; 0 when unknown.
inline double stream_seconds(TagLib::File& file) {
    const TagLib::AudioProperties* p = file.audioProperties();
    if (!p) return 0.0;
    const int ms = p->lengthInMilliseconds();
    return ms > 0 ? ms / 1000.0 : 0.0;
}

// From the sample count, where the format's properties (`P`) have one, for
// more than millisecond precision.
template <class P>
double sample_count_seconds(TagLib::File& file) {
    if (const auto* p = dynamic_cast<const P*>(file.audioProperties()); p && p->sampleRate() > 0)
        return double(p->sampleFrames()) / p->sampleRate();
    return stream_seconds(file);
}

}  // namespace velmora::taglib
