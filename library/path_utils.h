// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Path texts as the library stores them: normalised folder paths, joined file
// paths, extensions, and the code-point counting the folder labels need.
// Paths are byte strings (UTF-8 where the file system gives UTF-8).
#include <cstddef>
#include <string>

namespace velmora {

#ifdef _WIN32
inline constexpr char PLATFORM_SEPARATOR = '\\';
#else
inline constexpr char PLATFORM_SEPARATOR = '/';
#endif

// Every U+00A0 replaced by an ordinary space.
std::string replace_no_break_spaces(std::string path);

// The platform's lexical normalisation: separators unified (with '\\' both
// slashes count, as on Windows), repeated separators, "." and ".." steps
// folded, a trailing separator dropped. The root stays; "" gives ".".
std::string normalize_path(const std::string& path, char separator = PLATFORM_SEPARATOR);

// `dir` and `name` joined by one separator.
std::string join_path(const std::string& dir, const std::string& name, char separator = PLATFORM_SEPARATOR);

// The last extension of a file name in ASCII lower case, with its dot; dots at
// the start of the name do not count (".mp3" has none). "" when there is none.
std::string last_extension_lower(const std::string& file_name);

}  // namespace velmora
