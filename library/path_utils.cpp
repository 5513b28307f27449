// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/path_utils.h"

#include <vector>

namespace velmora {

namespace {

// Plain ranges, so the locale has no say and a byte of a multi-byte UTF-8 character is never a
// letter.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string replace_no_break_spaces(std::string path) {
    // C2 A0 is always U+00A0: C2 can only be a lead byte.
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The casts matter where char is signed: a raw C2 byte is negative there and would never
        // equal 0xC2. A C2 that ends the text is copied as it is.
        if (static_cast<unsigned char>(path[i]) == 0xC2 && i + 1 < path.size() &&
            static_cast<unsigned char>(path[i + 1]) == 0xA0) {
            out.push_back(' ');
            ++i;
        } else {
            out.push_back(path[i]);
        }
    }
    return out;
}

std::string normalize_path(const std::string& path, char separator) {
    const bool windows = separator == '\\';
    std::string p = path;
    if (windows)
        for (char& c : p)
            if (c == '/') c = '\\';

    // What precedes the root: a drive ("C:") or a UNC share ("\\server\share").
    std::string prefix;
    std::size_t i = 0;
    if (windows && p.size() >= 2 && p[1] == ':' && is_ascii_letter(p[0])) {
        prefix = p.substr(0, 2);
        i = 2;
    } else if (windows && p.size() > 2 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\') {
        std::size_t server_end = p.find('\\', 2);
        std::size_t share_end =
            server_end == std::string::npos ? std::string::npos : p.find('\\', server_end + 1);
        // With no separator after the share, the whole text is the prefix and ".." can never eat
        // into it.
        i = share_end == std::string::npos ? p.size() : share_end;
        prefix = p.substr(0, i);
    }
    // Keeps "C:\a" and "C:a" apart: the separator after the prefix is written back only for a
    // rooted path.
    const bool rooted = i < p.size() && p[i] == separator;

    std::vector<std::string> parts;
    while (i < p.size()) {
        std::size_t j = p.find(separator, i);
        if (j == std::string::npos) j = p.size();
        std::string part = p.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." takes back the step before it unless that is itself a kept "..": "a/../../b"
            // gives "../b", while "/a/../../b" gives "/b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            if (rooted) continue;  // nothing above the root
        }
        parts.push_back(std::move(part));
    }

    std::string out = prefix;
    if (rooted) out.push_back(separator);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out.push_back(separator);
        out += parts[k];
    }
    // Reached when every step cancelled out, as in "a/..", as well as for empty input.
    if (out.empty()) out = ".";
    return out;
}

std::string join_path(const std::string& dir, const std::string& name, char separator) {
    if (dir.empty()) return name;
    // A normalised root such as "/" still ends in its separator, which must not be doubled.
    if (dir.back() == separator) return dir + name;
    return dir + separator + name;
}

std::string last_extension_lower(const std::string& file_name) {
    std::size_t first = file_name.find_first_not_of('.');
    if (first == std::string::npos) return {};
    std::size_t dot = file_name.rfind('.');
    // In ".mp3" the last dot (0) lies before the first other character (1), so there is no
    // extension; "a.tar.GZ" has them at 5 and 0 and gives ".gz".
    if (dot == std::string::npos || dot < first) return {};
    std::string ext = file_name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

}  // namespace velmora
