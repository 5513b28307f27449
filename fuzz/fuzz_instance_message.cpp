// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as what a connection to the single-instance socket sends, in any
// split into reads: the reader must stay within its bound, and every line it
// takes that parses must format back to the same line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/single_instance_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte sets the read size, as a slow or chatty sender would.
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    velmora::MessageReader reader;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) reader.feed(bytes.substr(at, chunk));
    if (reader.line().size() >= velmora::MAX_MESSAGE_BYTES) std::abort();
    if (reader.state() == velmora::MessageReader::State::COMPLETE) {
        if (reader.line().find('\n') != std::string::npos) std::abort();
        if (auto m = velmora::parse_instance_message(reader.line())) {
            const auto line = velmora::format_instance_message(*m);
            if (!line || *line != reader.line() + "\n") std::abort();
            if (m->command.empty() || m->command.size() > velmora::MAX_COMMAND_BYTES) std::abort();
        }
    }
    if (reader.state() == velmora::MessageReader::State::INVALID && !reader.line().empty()) std::abort();

    // The parser alone, on the raw bytes.
    if (auto m = velmora::parse_instance_message(bytes)) {
        if (velmora::format_instance_message(*m) != std::string(bytes) + "\n") std::abort();
    }
    return 0;
}
