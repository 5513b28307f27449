// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the views tests: a library in a temporary database, fake
// thumbnail sources and synthetic mouse presses.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <string>
#include <vector>

#include "library/image_thumbnail.h"
#include "library/song_database.h"
#include "library/song_library.h"
#include "tests/common/test_util.h"
#include "views/song_list_thumbnails.h"

namespace velmora::test {

// Song records reach a test through LibraryFixture::add, which stores them in the database and
// then reloads the library from it. FakeThumbnailSource answers image lookups from memory and
// counts its reads. The mouse helpers all go through send_mouse, which delivers synchronously, so
// a handler's direct effects can be checked on return. In a record, the folder comes from its own
// argument and is not derived from the path.
inline SongRecord record(const std::string& path, const std::string& title, const std::string& album = "Al",
                         const std::string& artist = "Ar", const std::string& genre = "Ge",
                         const std::string& folder = "/music") {
    return SongRecord{path, folder, title, album, artist, genre, 0, "#", ""};
}

// A real database in a temporary folder and the library loaded from it.
struct LibraryFixture {
    // Members are built in this order and destroyed in reverse, so the library and database go
    // before the folder does.
    TempDir dir;
    SongDatabase db{(dir.path() / "music_db.db").string()};
    SongLibrary library{db};

    LibraryFixture() { db.init_db(); }
    void add(const std::vector<SongRecord>& records) {
        // Inserted first, because the reload reads the database and would otherwise miss these
        // records.
        db.insert_batch(records);
        library.load_songs_from_db();
    }
};

// Thumbnail sources that need no files: every path has a stored text, each
// lookup is counted.
struct FakeThumbnailSource {
    int s5_calls = 0;
    int cover_reads = 0;
    ThumbnailIo io() {
        ThumbnailIo io;
        // Captures this, so the source must outlive the returned callbacks and must not move.
        io.read_thumbnail = [this](const std::string& p) -> std::optional<std::string> {
            ++s5_calls;
            return "thumb:" + p;
        };
        io.write_thumbnail = [](const std::string&, const std::string&) {};
        io.extract_image_data = [this](const std::string& p) -> std::optional<std::string> {
            ++cover_reads;
            return "cover:" + p;
        };
        io.encode_thumbnail = [](const std::string& b) { return "thumb:" + b; };
        io.decode_thumbnail = [](const std::string&) -> std::optional<QImage> {
            QImage img(70, 70, QImage::Format_ARGB32);
            img.fill(Qt::red);
            return img;
        };
        return io;
    }
};

inline void send_mouse(QWidget* w, QEvent::Type type, const QPoint& pos,
                       Qt::MouseButton button = Qt::LeftButton) {
    const QPointF global = w->mapToGlobal(QPointF(pos));
    // Qt reports the buttons held after the event: none for a release here, the given one for a
    // press.
    Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent ev(type, QPointF(pos), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

inline void click(QWidget* w, const QPoint& pos) {
    send_mouse(w, QEvent::MouseButtonPress, pos);
    send_mouse(w, QEvent::MouseButtonRelease, pos);
}

inline void double_click(QWidget* w, const QPoint& pos) {
    send_mouse(w, QEvent::MouseButtonPress, pos);
    send_mouse(w, QEvent::MouseButtonRelease, pos);
    // Qt delivers the second press as a double-click event, so no second MouseButtonPress is sent.
    send_mouse(w, QEvent::MouseButtonDblClick, pos);
    send_mouse(w, QEvent::MouseButtonRelease, pos);
}

}  // namespace velmora::test
