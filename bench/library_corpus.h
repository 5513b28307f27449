// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A music folder shaped like a real library, for the scan benchmark and the
// end-to-end timing: 10 tracks an album, mp3, flac and m4a in turn by album
// (copies of the test fixtures with real tags written by TagLib), every
// album's tracks carrying the same front cover, half of the covers 4:4:4
// (as cameras and taggers often write them) and half 4:2:0, about a third
// of the names Japanese. Made once per size and reused.
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <QBuffer>
#include <QImage>
#include <QString>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_corpus.h"
#include "library/image_ops.h"

namespace velmora::bench {

inline constexpr std::size_t LIBRARY_TRACKS_PER_ALBUM = 10;

// This list and the Japanese one must both keep 16 entries, because the generator indexes either
// of them modulo 16.
inline const char* const CORPUS_EN[] = {"Love", "Night", "Blue", "Rain",  "Summer", "Dream",
                                        "Fire", "Heart", "City", "Light", "Shadow", "River",
                                        "Star", "Moon",  "Road", "Echo"};
inline const char* const CORPUS_JA[] = {"夜明け", "さくら", "青い空", "星屑", "東京",     "夏の終わり",
                                        "ひかり", "約束",   "風の歌", "月光", "カナリア", "永遠",
                                        "雨音",   "花火",   "旅立ち", "ゆめ"};
// Indexed by album number modulo 8, so the length must stay 8.
inline const char* const CORPUS_GENRES[] = {"Rock",   "Pop",       "J-Pop",      "Jazz",
                                            "アニメ", "Classical", "Electronic", "演歌"};

// A file that cannot be opened yields an empty string, which make_library_corpus takes as a
// missing fixture.
inline std::string corpus_read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Album a's cover: 600 x 600; even albums 4:2:0 (Qt's writer), odd ones 4:4:4.
inline std::string corpus_cover(std::size_t a) {
    const std::string jpeg420 = make_cover_jpeg(static_cast<int>(a), 600, 90);
    if (a % 2 == 0) return jpeg420;
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(jpeg420.data()), static_cast<int>(jpeg420.size()));
    // The picture is decoded from the 4:2:0 JPEG first, so odd albums gain the 4:4:4 layout but
    // not the colour detail already lost.
    const QByteArray b = image::encode_jpeg_444(img, 90);
    return std::string(b.constData(), std::size_t(b.size()));
}

struct CorpusTrack {
    std::string title, album, artist, genre;
    int track = 0;
};

// Picks the tag format by extension, and anything other than .mp3 or .flac is opened as MP4.
// Returns false if TagLib cannot read the file or the save fails.
inline bool corpus_tag_file(const std::string& path, const CorpusTrack& t, const std::string& cover) {
    // The encoding has to be named: TagLib reads a std::string as Latin-1 by default, which would
    // garble the Japanese names.
    const TagLib::String title(t.title, TagLib::String::UTF8), album(t.album, TagLib::String::UTF8),
        artist(t.artist, TagLib::String::UTF8), genre(t.genre, TagLib::String::UTF8);
    const TagLib::ByteVector pic(cover.data(), static_cast<unsigned>(cover.size()));
    const std::string ext = std::filesystem::path(path).extension().string();
    if (ext == ".mp3") {
        // The false skips reading the audio properties, which tagging does not need.
        TagLib::MPEG::File f(path.c_str(), false);
        if (!f.isValid()) return false;
        // Passing true creates the tag when the file has none, so the pointer can be used
        // unchecked.
        auto* tag = f.ID3v2Tag(true);
        tag->setTitle(title);
        tag->setAlbum(album);
        tag->setArtist(artist);
        tag->setGenre(genre);
        tag->setTrack(static_cast<unsigned>(t.track));
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/jpeg");
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture(pic);
        // The tag takes ownership of the frame here, so it must not be deleted.
        tag->addFrame(frame);
        return f.save(TagLib::MPEG::File::ID3v2);
    }
    if (ext == ".flac") {
        TagLib::FLAC::File f(path.c_str(), false);
        if (!f.isValid()) return false;
        auto* x = f.xiphComment(true);
        // addField replaces existing values of the same key by default, so nothing from the
        // fixture's own fields is left beside them.
        x->addField("TITLE", title);
        x->addField("ALBUM", album);
        x->addField("ARTIST", artist);
        x->addField("GENRE", genre);
        x->addField("TRACKNUMBER", TagLib::String::number(t.track));
        auto* p = new TagLib::FLAC::Picture;
        p->setType(TagLib::FLAC::Picture::FrontCover);
        p->setMimeType("image/jpeg");
        p->setData(pic);
        // The file owns the picture from here on and frees it.
        f.addPicture(p);
        return f.save();
    }
    TagLib::MP4::File f(path.c_str(), false);
    if (!f.isValid()) return false;
    auto* tag = f.tag();
    tag->setTitle(title);
    tag->setAlbum(album);
    tag->setArtist(artist);
    tag->setGenre(genre);
    tag->setTrack(static_cast<unsigned>(t.track));
    TagLib::MP4::CoverArtList covers;
    covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, pic));
    tag->setItem("covr", TagLib::MP4::Item(covers));
    return f.save();
}

// Makes `n_files` tracks under `dir` unless a finished corpus is there.
inline bool make_library_corpus(const std::filesystem::path& dir, std::size_t n_files) {
    namespace fs = std::filesystem;
    // Only the marker is checked, not the count stored in it, so each corpus size needs a
    // directory of its own.
    if (fs::exists(dir / ".complete")) return true;
    std::fprintf(stderr, "generating %zu tagged mp3/flac/m4a files into %s ...\n", n_files, dir.c_str());
    const fs::path fixtures = fs::path(VELMORA_SOURCE_DIR) / "tests/fixtures";
    const std::string audio[3] = {corpus_read_bytes(fixtures / "tone.mp3"),
                                  corpus_read_bytes(fixtures / "tone.flac"),
                                  corpus_read_bytes(fixtures / "tone.m4a")};
    const char* const exts[3] = {".mp3", ".flac", ".m4a"};
    // Checked before anything is removed, so a missing fixture leaves the folder as it was.
    for (const auto& a : audio)
        if (a.empty()) return false;
    // Clears what an interrupted run left behind. Everything under dir goes, so it must hold
    // nothing but the corpus.
    fs::remove_all(dir);
    // Rounds up: 25 files make (25 + 9) / 10 = 3 albums, the last one with 5 tracks.
    const std::size_t albums = (n_files + LIBRARY_TRACKS_PER_ALBUM - 1) / LIBRARY_TRACKS_PER_ALBUM;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        // fetch_add hands each album number to exactly one worker, so no two threads write in the
        // same album folder. After a failure, workers stop before their next album.
        for (std::size_t a; (a = next.fetch_add(1)) < albums && ok;) {
            const bool ja = a % 3 == 0;
            const auto& words = ja ? CORPUS_JA : CORPUS_EN;
            CorpusTrack t;
            t.artist =
                std::string(words[(a * 5) % 16]) + (ja ? "バンド " : " Band ") + std::to_string(a % 997);
            // The trailing number keeps album names distinct once the word pairs repeat. Album 35
            // becomes "Rain Blue 35" by "Echo Band 35".
            t.album = std::string(words[a % 16]) + " " + words[(a / 16) % 16] + " " + std::to_string(a);
            t.genre = CORPUS_GENRES[a % 8];
            const fs::path d = dir / ("Artist " + std::to_string(a % 997)) / ("Album " + std::to_string(a));
            // The error_code overload does not throw; an exception leaving a thread would end the
            // program. A folder that could not be made shows up when tagging its files fails.
            std::error_code ec;
            fs::create_directories(d, ec);
            const std::string cover = corpus_cover(a);
            // The same remainder decides ja above, so the mp3 albums are the ones with Japanese
            // names.
            const int kind = static_cast<int>(a % 3);
            for (std::size_t n = 1; n <= LIBRARY_TRACKS_PER_ALBUM; ++n) {
                // Cuts the last album short: with 25 files, album 2 stops at n = 6, since 26 is
                // past the total.
                if (a * LIBRARY_TRACKS_PER_ALBUM + n > n_files) break;
                t.track = static_cast<int>(n);
                t.title = std::string(words[(a + n) % 16]) + (ja ? "の" : " of ") + words[(n * 3) % 16];
                char name[32];
                std::snprintf(name, sizeof name, "%02zu track%s", n, exts[kind]);
                const std::string path = (d / name).string();
                // The temporary stream closes at the end of this statement, so the audio is
                // written out before TagLib opens the file.
                std::ofstream(path, std::ios::binary) << audio[kind];
                if (!corpus_tag_file(path, t, cover)) ok = false;
            }
        }
    };
    std::vector<std::thread> pool;
    // hardware_concurrency may return 0, so at least one worker is started, and at most eight.
    for (unsigned i = 0; i < std::max(1u, std::min(8u, std::thread::hardware_concurrency())); ++i)
        pool.emplace_back(work);
    // The workers use this function's locals by reference, so they must all finish before ok is
    // read or the function returns.
    for (auto& th : pool) th.join();
    if (!ok) return false;
    // Written last, and only on success, so a failed or interrupted run is generated afresh next
    // time.
    std::ofstream(dir / ".complete") << n_files << "\n";
    return true;
}

}  // namespace velmora::bench
