// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/json_reader.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

namespace {

using nlohmann::ordered_json;

class BoundedDomBuilder final : public nlohmann::json_sax<ordered_json> {
public:
    explicit BoundedDomBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

    ordered_json take_root() { return std::move(root_); }

    bool null() override { return place(ordered_json(nullptr)); }
    bool boolean(bool v) override { return place(ordered_json(v)); }
    bool number_integer(number_integer_t v) override { return place(ordered_json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return place(ordered_json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return place(ordered_json(v)); }
    bool string(string_t& v) override { return place(ordered_json(std::move(v))); }
    bool binary(binary_t& v) override { return place(ordered_json::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(ordered_json::object()); }
    bool start_array(std::size_t) override { return open(ordered_json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        if (skipped_ == 0) pending_key_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    struct Frame {
        ordered_json* value;
        std::unordered_map<std::string, std::size_t> index;  // objects: member position by key
    };

    // Puts `v` where the parser stands: the root, the next element of the
    // open array, or the pending member of the open object.
    ordered_json* put(ordered_json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Frame& top = stack_.back();
        if (top.value->is_array()) {
            auto& arr = top.value->get_ref<ordered_json::array_t&>();
            arr.push_back(std::move(v));
            return &arr.back();
        }
        // ordered_map is a vector of pairs; its own insert looks the key up
        // linearly, so members go in through the vector with our own index.
        auto& members =
            static_cast<ordered_json::object_t::Container&>(top.value->get_ref<ordered_json::object_t&>());
        auto [it, inserted] = top.index.try_emplace(pending_key_, members.size());
        if (inserted) {
            members.emplace_back(pending_key_, std::move(v));
            return &members.back().second;
        }
        members[it->second].second = std::move(v);
        return &members[it->second].second;
    }

    bool place(ordered_json&& v) {
        if (skipped_ == 0) put(std::move(v));
        return true;
    }

    bool open(ordered_json&& container) {
        if (skipped_ > 0 || stack_.size() >= max_depth_) {
            ++skipped_;
            return true;
        }
        // The parent does not grow while this child is open, so the pointer
        // into it stays valid until close().
        stack_.push_back(Frame{put(std::move(container)), {}});
        return true;
    }

    bool close() {
        if (skipped_ > 0)
            --skipped_;
        else if (!stack_.empty())
            stack_.pop_back();
        return true;
    }

    const std::size_t max_depth_;
    ordered_json root_;
    std::vector<Frame> stack_;
    std::size_t skipped_ = 0;  // containers open inside a dropped one, itself included
    std::string pending_key_;
};

}  // namespace

std::optional<ordered_json> parse_bounded_json(std::string_view text, std::size_t max_depth) {
    BoundedDomBuilder builder(max_depth);
    try {
        if (!ordered_json::sax_parse(text, &builder)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return builder.take_root();
}

}  // namespace velmora
