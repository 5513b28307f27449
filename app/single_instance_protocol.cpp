// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/single_instance_protocol.h"

namespace velmora {

namespace {

// Builds, checks and splits one-line messages, and gathers such a line from pieces. Formatting and
// parsing share the same validity check and size limit, so a formatted message parses back to an
// equal one. A line completed by the reader still has to go through the parser, since the reader
// checks only length and line end.
bool is_command_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool is_argument_text(std::string_view s) {
    for (char c : s)
        if (c == '\0' || c == '\n' || c == '\r') return false;
    return true;
}

bool valid(const InstanceMessage& m) {
    if (m.command.empty() || m.command.size() > MAX_COMMAND_BYTES) return false;
    for (char c : m.command)
        if (!is_command_char(c)) return false;
    // Formatting would silently lose an argument whose flag is not set.
    if (!m.has_argument && !m.argument.empty()) return false;
    return is_argument_text(m.argument);
}

}  // namespace

std::optional<InstanceMessage> parse_instance_message(std::string_view line) {
    // The line comes without its "\n", so one byte is added: 4199 bytes pass, 4200 do not.
    if (line.size() + 1 > MAX_MESSAGE_BYTES) return std::nullopt;
    InstanceMessage m;
    const std::size_t space = line.find(' ');
    m.command = std::string(line.substr(0, space));
    // Only the first space splits: "open /a b" gives the argument "/a b". "raise " has an empty
    // argument, which differs from "raise" with none.
    if (space != std::string_view::npos) {
        m.has_argument = true;
        m.argument = std::string(line.substr(space + 1));
    }
    if (!valid(m)) return std::nullopt;
    return m;
}

std::optional<std::string> format_instance_message(const InstanceMessage& m) {
    if (!valid(m)) return std::nullopt;
    std::string line = m.command;
    if (m.has_argument) line += ' ' + m.argument;
    line += '\n';
    if (line.size() > MAX_MESSAGE_BYTES) return std::nullopt;
    return line;
}

MessageReader::State MessageReader::feed(std::string_view bytes) {
    if (state_ != State::NEED_MORE) return state_;
    const std::size_t end = bytes.find('\n');
    const std::string_view part = bytes.substr(0, end);
    // The line's end must come within the limit, "\n" counted.
    if (buffer_.size() + part.size() + 1 > MAX_MESSAGE_BYTES) {
        state_ = State::INVALID;
        buffer_.clear();
        return state_;
    }
    buffer_.append(part);
    // "raise\n" has end 5 and size 6, so it is complete; "raise\nx" has size 7 and is invalid.
    if (end != std::string_view::npos) {
        // Nothing may follow the one line.
        state_ = end + 1 == bytes.size() ? State::COMPLETE : State::INVALID;
        if (state_ == State::INVALID) buffer_.clear();
    }
    return state_;
}

}  // namespace velmora
