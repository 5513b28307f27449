// SPDX-License-Identifier: GPL-3.0-or-later
#include "covers/now_playing_cover.h"

#include "library/image_ops.h"

namespace velmora {

// Gets the cover of a song that has just started and hands it to the listeners. on_song_started
// collects the wanted sizes, then queues a job on the on-screen lane that builds one SongCover
// from a single covers.make call and posts it back through the delivery. arrived passes it on
// unless another start has come since. make_view_picture gives no value for empty bytes, a side of
// 0 or less, or a decode that fails or throws.
std::optional<QImage> make_view_picture(const std::string& bytes, int view_side) {
    if (bytes.empty() || view_side <= 0) return std::nullopt;
    try {
        const auto decoded = image::decode_image(bytes, view_side);
        if (!decoded || decoded->isNull()) return std::nullopt;
        return image::drop_alpha(*decoded);
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

// One read of the file, every size wanted.
SongCover make_song_cover(const CoverService& covers, const std::string& path, const SongCoverWants& want) {
    CoverWants sizes;
    sizes.bytes = true;
    if (want.card) sizes.rounded.push_back(*want.card);
    if (want.jacket) sizes.rounded.push_back(*want.jacket);
    CoverSizes made = covers.make(path, sizes);
    SongCover cover{path, std::move(made.bytes), want, {}, {}, {}};
    // made.rounded is read in the order the sizes were pushed, card before jacket. With only a
    // jacket wanted, next is still 0 there and it takes the first image.
    std::size_t next = 0;
    if (want.card) cover.card = std::move(made.rounded[next++]);
    if (want.jacket) cover.jacket = std::move(made.rounded[next++]);
    if (cover.bytes) cover.view_picture = make_view_picture(*cover.bytes, want.view_side);
    return cover;
}

}  // namespace

NowPlayingCover::NowPlayingCover(CoverService& covers)
    : covers_(covers), delivery_(std::make_shared<CoverDelivery>(&context_)) {}

NowPlayingCover::~NowPlayingCover() { delivery_->cut(); }

void NowPlayingCover::add_listener(SongCoverListener& listener) { listeners_.push_back(&listener); }

void NowPlayingCover::on_song_started(const SongStart& start) noexcept {
    SongCoverWants want;
    for (SongCoverListener* l : listeners_) l->want_cover(want);
    // Called on this thread through the delivery, and only while it lives.
    auto hand_over = [this, token = ++starts_](const SongCover& cover) { arrived(token, cover); };
    try {
        covers_.run(CoverService::Lane::on_screen, delivery_,
                    [&covers = covers_, to = delivery_, path = start.path, want, hand_over](CoverCache&) {
                        // The job shares ownership of the delivery, so it can ask this even after
                        // the holder is gone, and then skips the read.
                        if (to->is_cut()) return;
                        auto cover = std::make_shared<SongCover>(make_song_cover(covers, path, want));
                        to->post([hand_over, cover] { hand_over(*cover); });
                    });
    } catch (...) {
        // No thread to read it on: the displays keep what they show.
    }
}

void NowPlayingCover::arrived(std::uint64_t start, const SongCover& cover) {
    // If start 4's cover comes after start 5, its token is 4 while starts_ is 5, and no listener
    // hears of it.
    if (start != starts_) return;
    for (SongCoverListener* l : listeners_) l->on_song_cover(cover);
}

}  // namespace velmora
