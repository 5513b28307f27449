// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The playing song's cover for every display that shows it (side jacket,
// mini card, full view, MPRIS). At each song start it asks the displays at
// what sizes they show the cover now, and the cover service for all of them
// in one read, on the on-screen lane. The cover comes back on the
// user-interface thread and goes to each display in the order they were
// added. One that comes after another song has started is dropped: that
// song's own is on its way. Until it comes the displays keep what they show.
#include <QImage>
#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "covers/cover_service.h"
#include "covers/cover_sizes.h"
#include "playback/playback_events.h"

namespace velmora {

// The sizes the displays show the playing cover at, in device pixels.
struct SongCoverWants {
    std::optional<RoundedSide> card;    // the mini card's cover
    std::optional<RoundedSide> jacket;  // the side jacket's
    int view_side = 0;                  // the full view's cover side; 0: not shown
    bool operator==(const SongCoverWants&) const = default;
};

// One song's cover as it arrives. Each image is made for the size in
// `made_for` and has no value where none was asked or the bytes are no image.
struct SongCover {
    std::string path;
    std::optional<std::string> bytes;  // as stored; no value: the file has none
    SongCoverWants made_for;
    std::optional<QImage> card;
    std::optional<QImage> jacket;
    // The full view's picture, alpha dropped, decoded as that view decodes it
    // for a cover of view_side (a large JPEG at a reduced scale).
    std::optional<QImage> view_picture;
};

// The cover made for view_side as the full view draws it, or no value.
std::optional<QImage> make_view_picture(const std::string& bytes, int view_side);

class SongCoverListener {
public:
    virtual ~SongCoverListener() = default;
    // At a start, in the order of adding: the sizes this display shows now.
    virtual void want_cover(SongCoverWants&) const noexcept {}
    // The cover of the song that is current.
    virtual void on_song_cover(const SongCover&) noexcept = 0;
};

class NowPlayingCover : public PlaybackListener {
public:
    // `covers` must outlive it.
    explicit NowPlayingCover(CoverService& covers);
    ~NowPlayingCover() override;
    NowPlayingCover(const NowPlayingCover&) = delete;
    NowPlayingCover& operator=(const NowPlayingCover&) = delete;

    // Listeners hear in the order added; each must outlive this or the
    // covers stop coming first (the holder goes before the displays).
    void add_listener(SongCoverListener& listener);

    void on_song_started(const SongStart& start) noexcept override;

private:
    void arrived(std::uint64_t start, const SongCover& cover);

    CoverService& covers_;
    QObject context_;
    std::shared_ptr<CoverDelivery> delivery_;
    std::vector<SongCoverListener*> listeners_;
    // Starts heard so far; a cover carries the count of its own start.
    std::uint64_t starts_ = 0;
};

}  // namespace velmora
