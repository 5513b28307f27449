// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The now-playing card at the left of the control bar: a rounded grey card
// with the playing song's cover, title and artist. A press anywhere on it
// (its transparent corners included) switches to the full now-playing view.
//
// Composer wiring, in this order:
//   1. Build NowPlayingData, SideJacket and NowPlayingView first.
//   2. Build the card with the data and the full view (its press toggles
//      the view; a song start redraws the view while it is shown), and
//      place it first in ctrl_bar_frame (margins 5 left, 10 right, 5 above
//      and below).
//   3. Subscribe it to the playback engine: a song start shows the song's
//      texts at once (the Song's empty texts count as missing). Add it to the
//      playing cover's listeners (covers/now_playing_cover.h) after the side
//      jacket and before the full view: the cover, when it comes, is kept in
//      the data for the full view and MPRIS. Until then the card keeps the
//      cover it shows.
#include <QPixmap>
#include <QWidget>
#include <optional>
#include <string>

#include "covers/now_playing_cover.h"
#include "nowplaying/now_playing_data.h"
#include "nowplaying/now_playing_layout.h"
#include "nowplaying/now_playing_view.h"
#include "playback/playback_events.h"

namespace velmora {

class MiniCard : public QWidget, public PlaybackListener, public SongCoverListener {
    Q_OBJECT
public:
    // `full_view` must outlive the card.
    MiniCard(NowPlayingData& data, NowPlayingSwitch& full_view, QWidget* parent = nullptr);

    // Records the song that now plays with its cover bytes and redraws the
    // card; redraws the full view as well while it is shown.
    void update_now_playing_display(const std::string& file_path, const NowPlayingInfo& song_info,
                                    const std::optional<std::string>& cover);
    // The song's texts, its cover left as it is.
    void update_now_playing_texts(const NowPlayingInfo& song_info);
    void on_song_started(const SongStart& start) noexcept override {
        update_now_playing_texts(now_playing_info_from_song(start.info));
    }
    void want_cover(SongCoverWants& wants) const noexcept override;
    // Records the cover and redraws the card (the full view hears it itself).
    void on_song_cover(const SongCover& cover) noexcept override;
    // The card's press handler.
    void trigger_toggle_view();

    // What the card shows.
    bool placeholder_visible() const { return placeholder_visible_; }
    const std::optional<QPixmap>& cached_mini_photo() const { return cached_mini_photo_; }
    const CardTexts& shown_texts() const { return texts_; }
    const QPixmap& card_bg_photo() const { return card_bg_photo_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void show_photo(const std::optional<QImage>& rounded);

    NowPlayingData& data_;
    NowPlayingSwitch& full_view_;

    QPixmap card_bg_photo_;
    std::optional<QPixmap> cached_mini_photo_;
    bool placeholder_visible_ = true;
    CardTexts texts_{CARD_IDLE_TITLE, CARD_IDLE_ARTIST};
};

}  // namespace velmora
