// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A reading converter whose answers the test decides.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "collation/kakasi_converter.h"

namespace velmora::test {

// Records each text it is asked about, then returns whatever the test's function answers for it.
class FakeKakasi : public KakasiConverter {
public:
    using Reader = std::function<std::optional<std::string>(const std::string&)>;
    explicit FakeKakasi(Reader reader) : reader_(std::move(reader)) {}
    std::optional<std::string> first_segment_reading(const std::string& text) const override {
        // Recorded before the reader runs, so a call whose reader throws still counts.
        calls.push_back(text);
        return reader_(text);
    }
    // Mutable because the overridden method is const.
    mutable std::vector<std::string> calls;

private:
    Reader reader_;
};

}  // namespace velmora::test
