// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pure parts of talking to KAKASI: what part of a name it is given and
// how the first segment's reading is read back from its furigana output
// ("東京[とうきょう]事変[じへん]"). Kept apart so they are tested without the library.
#include <optional>
#include <string>

namespace velmora {

// Only the start of a name matters for its first segment; longer input just
// holds the lock longer. No dictionary word comes near this length.
constexpr size_t KAKASI_MAX_INPUT_CHARS = 64;

// The part of an EUC-JP text that is handed to KAKASI: it ends before the
// first three-byte (JIS X 0212) character, which KAKASI misreads as another
// kanji, before '[' or ']', which would make the furigana output ambiguous,
// and after KAKASI_MAX_INPUT_CHARS characters. A cut there cannot change the
// first segment: none of these belongs to a kanji word.
std::string kakasi_input_prefix(const std::string& euc_jp);

// Byte length of the first EUC-JP character of `euc_jp` (0 when empty).
size_t first_euc_jp_char_length(const std::string& euc_jp);

// The reading of the first segment, from KAKASI's UTF-8 output for the first
// character alone (`first_char_output`) and for the whole input
// (`full_output`). When the first character is a kanji (its output carries
// brackets) the segment is the first bracketed word and its reading the
// bracket's content, possibly empty ("々[]"). Otherwise the segment is the
// first character, converted in context (half-width "ｶﾞ" reads "が"); a
// character that KAKASI drops reads as the empty text. No value when the
// output is malformed.
std::optional<std::string> parse_first_segment_reading(const std::string& first_char_output,
                                                       const std::string& full_output);

}  // namespace velmora
