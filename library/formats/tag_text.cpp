// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/formats/tag_text.h"

#include <QChar>
#include <QList>
#include <QString>
#include <limits>

namespace velmora {

// Turns raw tag bytes into values the reader can use: a track number, repaired UTF-8 and the
// fields of a Vorbis comment. parse_vorbis_comment passes each name through ascii_upper and each
// value through sanitize_utf8; vorbis_values upper-cases the wanted name the same way, so a plain
// comparison finds it.
std::optional<std::int64_t> parse_track_number(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash != std::string_view::npos) text = text.substr(0, slash);
    // Whole code points, so that a digit outside the 16-bit range is one element and not a
    // surrogate pair.
    const QList<uint> cps = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    qsizetype i = 0, n = cps.size();
    while (i < n && QChar::isSpace(char32_t(cps[i]))) ++i;
    while (n > i && QChar::isSpace(char32_t(cps[n - 1]))) --n;
    bool negative = false;
    if (i < n && (cps[i] == '+' || cps[i] == '-')) {
        negative = cps[i] == '-';
        ++i;
    }
    if (i >= n) return std::nullopt;
    // Accumulate negatively so that INT64_MIN is reachable.
    std::int64_t value = 0;
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    for (; i < n; ++i) {
        const char32_t c = char32_t(cps[i]);
        if (QChar::category(c) != QChar::Number_DecimalDigit) return std::nullopt;
        const int d = QChar::digitValue(c);
        if (d < 0 || d > 9) return std::nullopt;
        // Tested before multiplying, as signed overflow is undefined. At -922337203685477580 a
        // digit 8 passes and gives exactly INT64_MIN, while a 9 moves the bound to
        // -922337203685477579 and is refused.
        if (value < (lo + d) / 10) return std::nullopt;
        value = value * 10 - d;
    }
    if (!negative) {
        // INT64_MIN has no positive counterpart, so 9223372036854775808 without a minus sign does
        // not fit.
        if (value == lo) return std::nullopt;
        value = -value;
    }
    return value;
}

std::string sanitize_utf8(std::string_view bytes) {
    const QString s = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const QByteArray out = s.toUtf8();
    return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

namespace {
// The caller makes sure that four bytes exist at `at`. Going through uint8_t keeps bytes above
// 0x7F from being sign-extended into the higher bits.
std::uint32_t le32(std::string_view s, std::size_t at) {
    return std::uint32_t(std::uint8_t(s[at])) | (std::uint32_t(std::uint8_t(s[at + 1])) << 8) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 16) | (std::uint32_t(std::uint8_t(s[at + 3])) << 24);
}
std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}
}  // namespace

VorbisFields parse_vorbis_comment(std::string_view block) {
    VorbisFields out;
    std::size_t pos = 0;
    if (block.size() < 4) return out;
    const std::uint32_t vendor = le32(block, 0);
    pos = 4;
    // Lengths are compared with what remains, not added to pos first, so a huge one cannot wrap;
    // pos never passes the end of the block.
    if (vendor > block.size() - pos) return out;
    pos += vendor;
    if (block.size() - pos < 4) return out;
    const std::uint32_t count = le32(block, pos);
    pos += 4;
    // The stored count is only an upper bound: the loop also ends when the bytes run out, and
    // keeps the fields read so far.
    for (std::uint32_t i = 0; i < count && block.size() - pos >= 4; ++i) {
        const std::uint32_t len = le32(block, pos);
        pos += 4;
        if (len > block.size() - pos) break;
        const std::string_view field = block.substr(pos, len);
        pos += len;
        const std::size_t eq = field.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        out.emplace_back(ascii_upper(field.substr(0, eq)), sanitize_utf8(field.substr(eq + 1)));
    }
    return out;
}

std::vector<std::string> vorbis_values(const VorbisFields& fields, std::string_view name) {
    const std::string key = ascii_upper(name);
    std::vector<std::string> out;
    for (const auto& [k, v] : fields)
        if (k == key) out.push_back(v);
    return out;
}

}  // namespace velmora
