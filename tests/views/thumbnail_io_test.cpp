// The real thumbnail sources end to end: tag reader, image helpers, S5 and S6.
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <filesystem>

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

}  // namespace
}  // namespace velmora
