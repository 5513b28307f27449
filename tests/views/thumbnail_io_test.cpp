// SPDX-License-Identifier: GPL-3.0-or-later
// The real thumbnail sources end to end: tag reader, image helpers, S5 and S6.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "library/song_database.h"
#include "tests/views/views_test_util.h"
#include "views/song_list_thumbnails.h"

namespace velmora {
namespace {

void embed_cover(const std::string& mp3, const std::string& jpeg) {
    TagLib::MPEG::File f(mp3.c_str());
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType("image/jpeg");
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(TagLib::ByteVector(jpeg.data(), static_cast<unsigned>(jpeg.size())));
    f.ID3v2Tag(true)->addFrame(frame);
    ASSERT_TRUE(f.save());
}

TEST(ThumbnailIo, CoverFromTheFileIsStoredAndRounded) {
    test::LibraryFixture lib;
    const std::string with_cover = (lib.dir.path() / "with.mp3").string();
    const std::string without = (lib.dir.path() / "without.mp3").string();
    std::filesystem::copy_file(test::fixture_path("tone.mp3"), with_cover);
    std::filesystem::copy_file(test::fixture_path("tone.mp3"), without);
    embed_cover(with_cover, test::read_file_bytes(test::fixture_path("cover.jpg")));
    lib.add({test::record(with_cover, "a"), test::record(without, "b")});

    TreePhotoCache cache;
    ThumbnailProvider provider(cache, make_thumbnail_io(lib.db));

    const QPixmap pm = provider.get_thumbnail(with_cover);
    ASSERT_FALSE(pm.isNull());
    EXPECT_EQ(pm.size(), QSize(70, 70));
    const QImage img = pm.toImage();
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);      // rounded corner
    EXPECT_EQ(qAlpha(img.pixel(35, 35)), 255);  // opaque middle
    const auto stored = lib.db.read_thumbnail(with_cover);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->empty());

    EXPECT_TRUE(provider.get_thumbnail(without).isNull());
    EXPECT_EQ(lib.db.read_thumbnail(without), std::string());
    EXPECT_FALSE(cache.contains(without));

    // A new run finds the stored text even when the file is gone.
    std::filesystem::remove(with_cover);
    TreePhotoCache fresh;
    ThumbnailProvider again(fresh, make_thumbnail_io(lib.db));
    EXPECT_FALSE(again.get_thumbnail(with_cover).isNull());
}

// Another process holding the database: the lookup on the user-interface
// thread gives up after the short wait instead of the 5 s of the workers,
// and the row gets its image once the lock is gone.
TEST(ThumbnailIo, LockedDatabaseGivesUpQuickly) {
    test::LibraryFixture lib;
    const std::string song = (lib.dir.path() / "with.mp3").string();
    std::filesystem::copy_file(test::fixture_path("tone.mp3"), song);
    embed_cover(song, test::read_file_bytes(test::fixture_path("cover.jpg")));
    lib.add({test::record(song, "a")});

    TreePhotoCache cache;
    ThumbnailProvider provider(cache, make_thumbnail_io(lib.db));
    int retries = 0;
    QObject::connect(&provider, &ThumbnailProvider::busy, [&](std::chrono::milliseconds) { ++retries; });
    {
        SQLite::Database other(lib.db.file(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(provider.get_thumbnail(song).isNull());
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        EXPECT_GE(waited.count(), SongDatabase::UI_BUSY_TIMEOUT_MS / 2);
        EXPECT_LT(waited.count(), 1000) << "the window must not wait out the workers' busy timeout";
        EXPECT_EQ(retries, 1);
        other.exec("ROLLBACK");
    }
    std::this_thread::sleep_for(ThumbnailProvider::BUSY_BACKOFF);
    EXPECT_FALSE(provider.get_thumbnail(song).isNull());
}

}  // namespace
}  // namespace velmora
