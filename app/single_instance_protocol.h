// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The messages a later start sends to the program that serves its data
// folder. One message per connection: one line of at most MAX_MESSAGE_BYTES,
// a command name, optionally one space and an argument, then "\n". The server
// answers "ok\n" when a handler took the command and "error\n" otherwise,
// then closes. Plain functions and values, so that the fuzzers and the tests
// need no socket.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A path argument (PATH_MAX) with its command fits.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 4200;
inline constexpr std::size_t MAX_COMMAND_BYTES = 32;

inline constexpr std::string_view REPLY_OK = "ok\n";
inline constexpr std::string_view REPLY_ERROR = "error\n";

struct InstanceMessage {
    std::string command;   // lower-case letters, digits and '-'; never empty
    std::string argument;  // any bytes but NUL and line ends; may be empty
    bool has_argument = false;
    bool operator==(const InstanceMessage&) const = default;
};

// The line without its "\n", or no value when it is not a message.
std::optional<InstanceMessage> parse_instance_message(std::string_view line);
// The line for a message, "\n" included; no value when it cannot be sent.
std::optional<std::string> format_instance_message(const InstanceMessage& m);

// Collects the bytes of one connection until its line is whole.
class MessageReader {
public:
    enum class State { NEED_MORE, COMPLETE, INVALID };
    // Takes more bytes; once COMPLETE or INVALID, further bytes are ignored.
    State feed(std::string_view bytes);
    State state() const { return state_; }
    // The line without "\n" once COMPLETE.
    const std::string& line() const { return buffer_; }

private:
    std::string buffer_;
    State state_ = State::NEED_MORE;
};

}  // namespace velmora
