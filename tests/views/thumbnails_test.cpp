// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <cmath>
#include <stdexcept>

#include "library/image_thumbnail.h"
#include "library/song_database.h"
#include "tests/views/views_test_util.h"
#include "views/song_list_thumbnails.h"
#include "views/tree_photo_cache.h"

namespace velmora {
namespace {

// The side length doubles as a marker: a test can store a pixmap of another width under a held key
// and tell from width() which one the cache returns.
QPixmap pixmap(int w = 4) {
    QPixmap p(w, w);
    p.fill(Qt::blue);
    return p;
}

TEST(ThumbnailWindow, RowsAroundTheTopVisibleRow) {
    struct Case {
        int rows;
        double fraction;
        RowWindow expected;
    };
    // The top row is rows * fraction, and the window runs from 50 rows above it up to, but not
    // including, 50 rows below it, cut to the range 0 to rows. For example 0.999 of 1000 is row
    // 999, so 949 to 1049 is cut to {949, 1000}.
    const std::vector<Case> cases = {
        {0, 0.0, {0, 0}},
        {0, 0.5, {0, 0}},
        {30, 0.0, {0, 30}},
        {1000, 0.0, {0, 50}},
        {1000, 0.5, {450, 550}},     // 50 above row 500, row 500 and 49 below
        {1000, 0.04, {0, 90}},       // top row 40: clipped at the start
        {1000, 0.999, {949, 1000}},  // clipped at the end
        {1000, 1.0, {950, 1000}},
        {100, 0.29, {0, 79}},           // 0.29 * 100 is 28.999... in doubles; still row 29
        {1000, std::nan(""), {0, 50}},  // unreadable position counts as the top
        {1000, -0.2, {0, 50}},
    };
    for (const auto& c : cases) {
        // The cases carry no names, so the message gives the row count and fraction to identify a
        // failing one.
        EXPECT_EQ(thumbnail_window(c.rows, c.fraction), c.expected) << c.rows << " @ " << c.fraction;
    }
    // The window is half open: begin belongs to it and end does not, which is why 450 and 549 are
    // inside, 550 is outside, and end - begin is the number of rows.
    const RowWindow w = thumbnail_window(1000, 0.5);
    EXPECT_EQ(w.end - w.begin, 100);
    EXPECT_TRUE(w.contains(450));
    EXPECT_TRUE(w.contains(549));
    EXPECT_FALSE(w.contains(449));
    EXPECT_FALSE(w.contains(550));
}

TEST(TreePhotoCache, EvictsTheLeastRecentlyUsedAt150) {
    TreePhotoCache cache;
    EXPECT_EQ(cache.max_size(), 150u);
    // Fills the cache with k0 to k149, exactly to its limit, so nothing has been evicted yet and
    // k0 is the oldest key.
    for (int i = 0; i < 150; ++i) cache.set("k" + std::to_string(i), pixmap());
    EXPECT_EQ(cache.size(), 150u);

    ASSERT_TRUE(cache.get("k0"));  // k0 becomes the most recently used
    cache.set("k1", pixmap(8));    // replacing a held key evicts nothing
    EXPECT_EQ(cache.size(), 150u);
    cache.set("new", pixmap());  // evicts k2, the least recently used now
    EXPECT_EQ(cache.size(), 150u);
    EXPECT_FALSE(cache.contains("k2"));
    EXPECT_TRUE(cache.contains("k0"));
    EXPECT_TRUE(cache.contains("k1"));
    // This get() also moves k1 behind "new", which the order checked below depends on.
    EXPECT_EQ(cache.get("k1")->width(), 8);

    // keys() runs from least to most recently used: k3 to k149, then k0, "new" and k1. The
    // contains() calls above did not touch the order, or k0 would stand after "new".
    const auto keys = cache.keys();
    ASSERT_EQ(keys.size(), 150u);
    EXPECT_EQ(keys.front(), "k3");
    EXPECT_EQ(keys[keys.size() - 3], "k0");
    EXPECT_EQ(keys[keys.size() - 2], "new");
    EXPECT_EQ(keys.back(), "k1");

    EXPECT_FALSE(cache.get("missing"));
    EXPECT_EQ(cache.keys().front(), "k3");  // a miss changes nothing

    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_TRUE(cache.keys().empty());
    EXPECT_FALSE(cache.get("k0"));
}

// After a and b are stored, reading a leaves b as the oldest, so storing c drops b although a was
// stored first.
TEST(TreePhotoCache, SmallCapacity) {
    TreePhotoCache cache(2);
    cache.set("a", pixmap());
    cache.set("b", pixmap());
    cache.get("a");
    cache.set("c", pixmap());
    EXPECT_EQ(cache.keys(), (std::vector<std::string>{"a", "c"}));
}

// Records the order of the outside calls one lookup makes.
struct Scripted {
    // Three answers are possible: nullopt for a song the database does not have, an empty string
    // for a song without a stored thumbnail, and the thumbnail text itself.
    std::optional<std::string> stored = std::string();  // S5 answer
    bool s5_throws = false;
    std::optional<std::string> cover = std::string("jpeg");
    std::string encoded = "b64";
    bool s6_throws = false;
    bool decode_ok = true;
    std::vector<std::string> log;

    // The functions capture this, so the Scripted object must stay alive and at the same address
    // for as long as they can be called. Copy a script before calling io(), not after, or the
    // calls are logged in the old object.
    ThumbnailIo io() {
        ThumbnailIo io;
        io.read_thumbnail = [this](const std::string&) {
            // Logging comes before the throw, so a call that fails still shows up in the expected
            // order.
            log.push_back("S5");
            if (s5_throws) throw std::runtime_error("database is locked");
            return stored;
        };
        io.write_thumbnail = [this](const std::string&, const std::string& t) {
            log.push_back("S6:" + t);
            if (s6_throws) throw std::runtime_error("readonly");
        };
        io.extract_image_data = [this](const std::string&) {
            log.push_back("file");
            return cover;
        };
        io.encode_thumbnail = [this](const std::string& bytes) {
            log.push_back("encode:" + bytes);
            return encoded;
        };
        // The return type is spelled out because the two return statements have different types,
        // nullopt and QImage, which the compiler could not deduce to one.
        io.decode_thumbnail = [this](const std::string& t) -> std::optional<QImage> {
            log.push_back("decode:" + t);
            if (!decode_ok) return std::nullopt;
            QImage img(70, 70, QImage::Format_ARGB32);
            img.fill(Qt::green);
            return img;
        };
        return io;
    }
};

TEST(GetThumbnail, SourcesInOrder) {
    struct Case {
        const char* name;
        Scripted script;
        std::vector<std::string> log;
        bool image;
    };
    // Starts from the default script, changes what the case needs and returns it by value. That is
    // fine here because io() has not been called yet and nothing points into the object.
    auto with = [](auto f) {
        Scripted s;
        f(s);
        return s;
    };
    // Each case differs from the default script in the one condition it names, and its log ends at
    // the step where the lookup stops. When the store fails, for instance, no decode follows and
    // no image is shown, although the text had already been made.
    const std::vector<Case> cases = {
        {"stored text is used without opening the file",
         with([](Scripted& s) { s.stored = "stored"; }),
         {"S5", "decode:stored"},
         true},
        {"empty stored text: file, then stored back, then decoded",
         with([](Scripted&) {}),
         {"S5", "file", "encode:jpeg", "S6:b64", "decode:b64"},
         true},
        {"no such song", with([](Scripted& s) { s.stored = std::nullopt; }), {"S5"}, false},
        {"file without cover", with([](Scripted& s) { s.cover = std::nullopt; }), {"S5", "file"}, false},
        {"cover that makes no thumbnail",
         with([](Scripted& s) { s.encoded = ""; }),
         {"S5", "file", "encode:jpeg"},
         false},
        {"database busy", with([](Scripted& s) { s.s5_throws = true; }), {"S5"}, false},
        {"store fails",
         with([](Scripted& s) { s.s6_throws = true; }),
         {"S5", "file", "encode:jpeg", "S6:b64"},
         false},
        {"damaged stored text",
         with([](Scripted& s) {
             // The text is damaged but not empty, so the lookup ends at the decode; the file is
             // not read to make a new one.
             s.stored = "bad";
             s.decode_ok = false;
         }),
         {"S5", "decode:bad"},
         false},
    };
    // Taken by value because io() is not const and the calls are written to the log; the copy
    // keeps its address for the whole iteration, as the captured this requires.
    for (auto c : cases) {
        TreePhotoCache cache;
        ThumbnailProvider provider(cache, c.script.io());
        const QPixmap pm = provider.get_thumbnail("/m/a.mp3");
        EXPECT_EQ(c.script.log, c.log) << c.name;
        EXPECT_EQ(!pm.isNull(), c.image) << c.name;
        // Only a real image is cached; no image is looked up afresh next time.
        EXPECT_EQ(cache.contains("/m/a.mp3"), c.image) << c.name;
        // The second lookup shows whether the first was cached: with an image the log keeps its
        // length, without one it doubles. This holds for the busy case too, since a plain
        // runtime_error does not start the back-off that DatabaseBusy does.
        const auto calls = c.script.log.size();
        provider.get_thumbnail("/m/a.mp3");
        if (c.image)
            EXPECT_EQ(c.script.log.size(), calls) << c.name << ": second lookup must come from the cache";
        else
            EXPECT_EQ(c.script.log.size(), 2 * calls) << c.name << ": no image is never cached";
    }
}

// A database locked elsewhere: one lookup waits (briefly) and gives up, the
// lookups of the back-off that follows do not ask at all, and the owner is
// told once when to try again.
TEST(GetThumbnail, LockedDatabaseBacksOffOnceThenAsksAgain) {
    struct Case {
        const char* name;
        bool stored_text;  // false: the text is made from the file, so the busy step is S6
    };
    for (const Case c : {Case{"lookup (S5) busy", true}, Case{"store (S6) busy", false}}) {
        Scripted script;
        // With stored text the lookup goes no further than S5 and the decode, so S5 is the step to
        // block. The default empty text leads on through the file to S6.
        if (c.stored_text) script.stored = "stored";
        bool busy = true;
        auto t = std::chrono::steady_clock::time_point{};
        ThumbnailIo io = script.io();
        // Wraps a source function so that it throws DatabaseBusy while busy is set. The flag is
        // held by reference, so clearing it later frees the wrapped step, while the real function
        // is held by value, so assigning the wrapper over the original does not make it call
        // itself.
        auto busy_if = [&busy](auto real) {
            return [&busy, real](const auto&... args) {
                if (busy) throw DatabaseBusy("database is locked");
                return real(args...);
            };
        };
        if (c.stored_text)
            io.read_thumbnail = busy_if(io.read_thumbnail);
        else
            io.write_thumbnail = busy_if(io.write_thumbnail);
        // The clock is a local variable, so the back-off can be stepped to an exact millisecond
        // without sleeping.
        io.now = [&t] { return t; };
        TreePhotoCache cache;
        ThumbnailProvider provider(cache, io);
        std::vector<std::chrono::milliseconds> retries;
        QObject::connect(&provider, &ThumbnailProvider::busy,
                         [&](std::chrono::milliseconds in) { retries.push_back(in); });

        // The clock stands still through the 100 lookups, so the first one fails and the other 99
        // fall inside its back-off.
        for (int row = 0; row < 100; ++row)
            EXPECT_TRUE(provider.get_thumbnail("/m/" + std::to_string(row) + ".mp3").isNull()) << c.name;
        // With S6 busy the log holds "S5", "file" and "encode:jpeg" from the first row alone; if
        // each row had asked, it would hold 300 entries.
        const std::size_t one_lookup = script.log.size();
        EXPECT_EQ(one_lookup, c.stored_text ? 0u : 3u) << c.name;  // S5 itself is logged only once it passes
        EXPECT_EQ(retries, std::vector<std::chrono::milliseconds>{ThumbnailProvider::BUSY_BACKOFF}) << c.name;

        // One millisecond before the back-off ends, a lookup still returns no image and calls no
        // source.
        t += ThumbnailProvider::BUSY_BACKOFF - std::chrono::milliseconds(1);
        EXPECT_TRUE(provider.get_thumbnail("/m/0.mp3").isNull()) << c.name;
        EXPECT_EQ(script.log.size(), one_lookup) << c.name << ": still backing off";

        // Now exactly BUSY_BACKOFF has passed since the failure, and that moment already counts as
        // over.
        t += std::chrono::milliseconds(1);
        busy = false;
        EXPECT_FALSE(provider.get_thumbnail("/m/0.mp3").isNull()) << c.name;
        // The successful lookup does not emit busy again.
        EXPECT_EQ(retries.size(), 1u) << c.name;
    }
}

// Makes a thumbnail text as the database would hold it. The plain colour later tells which source
// an image came from.
std::string png_base64(QColor colour) {
    QImage img(70, 70, QImage::Format_ARGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    // The buffer must be open for writing before save() can put the PNG into bytes.
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes.toBase64().toStdString();
}

// S5 and S6 against a real database: the thumbnail made from the file is
// stored and found there by the next run, which then leaves the file alone.
TEST(GetThumbnail, StoresTheFileThumbnailInTheDatabase) {
    test::LibraryFixture lib;
    lib.add({test::record("/m/with_text.mp3", "a"), test::record("/m/no_text.mp3", "b")});
    const std::string stored_text = png_base64(Qt::red);
    // Only this song gets a text in advance; the other has to go through the file and the store.
    lib.db.write_thumbnail("/m/with_text.mp3", stored_text);

    const std::string made_text = png_base64(Qt::green);
    int file_reads = 0;
    // Each call builds a fresh set of functions over the same database and the same file_reads
    // counter, so the second provider's reads add to those of the first.
    auto io = [&] {
        ThumbnailIo io;
        io.read_thumbnail = [&](const std::string& p) { return lib.db.read_thumbnail(p); };
        io.write_thumbnail = [&](const std::string& p, const std::string& t) {
            lib.db.write_thumbnail(p, t);
        };
        io.extract_image_data = [&](const std::string&) -> std::optional<std::string> {
            ++file_reads;
            return std::string("cover bytes");
        };
        io.encode_thumbnail = [&](const std::string&) { return made_text; };
        io.decode_thumbnail = [](const std::string& t) -> std::optional<QImage> {
            QImage img;
            if (!img.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(t)), "PNG"))
                return std::nullopt;
            return img;
        };
        return io;
    };

    {
        TreePhotoCache cache;
        ThumbnailProvider provider(cache, io());
        const QPixmap a = provider.get_thumbnail("/m/with_text.mp3");
        ASSERT_FALSE(a.isNull());
        // Red can only come from the stored text, because the encoder here hands out the green
        // one.
        EXPECT_EQ(a.toImage().pixelColor(35, 35), QColor(Qt::red));
        EXPECT_EQ(file_reads, 0);

        const QPixmap b = provider.get_thumbnail("/m/no_text.mp3");
        ASSERT_FALSE(b.isNull());
        EXPECT_EQ(b.toImage().pixelColor(35, 35), QColor(Qt::green));
        EXPECT_EQ(file_reads, 1);
        EXPECT_EQ(lib.db.read_thumbnail("/m/no_text.mp3"), made_text);

        // For an unknown song the lookup stops at the database, so the file counter stays at 1.
        EXPECT_TRUE(provider.get_thumbnail("/m/unknown.mp3").isNull());
        EXPECT_EQ(file_reads, 1);
    }
    {
        // An empty cache forces the lookup back to the database. The counter staying at 1 shows
        // that the text stored by the first provider was found there.
        TreePhotoCache fresh;  // as after a restart
        ThumbnailProvider provider(fresh, io());
        EXPECT_FALSE(provider.get_thumbnail("/m/no_text.mp3").isNull());
        EXPECT_EQ(file_reads, 1);
    }
}

}  // namespace
}  // namespace velmora
