// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of the song list: one per filtered song, each cell derived from
// the song field table, and an optional thumbnail. The model keeps the song
// records themselves (shared with the library), so a refill makes no texts;
// a flat table so that QTreeView lays out 100k rows quickly.
#include <QAbstractTableModel>
#include <QPixmap>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/song_library.h"
#include "song/song.h"
#include "song/song_fields.h"

namespace velmora {

inline constexpr int SONG_LIST_COLUMN_COUNT = SONG_COLUMN_COUNT;
inline constexpr int SONG_LIST_ROW_HEIGHT = 90;

class SongListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SongListModel(const SongLibrary& library, QObject* parent = nullptr);

    // The songs of the rows in order, records of the library's
    // all_songs_data. Until the next call the rows read nothing once the
    // library has reloaded (each reload is followed by a refill).
    void set_songs(std::vector<const Song*> songs);
    // The sortable headings in SORT_COLUMNS order; the art heading stays.
    void set_header_titles(const std::vector<std::string>& titles);
    // Emits a change only when the image actually differs.
    void set_thumbnail(int row, const QPixmap& image);

    int row_count() const { return static_cast<int>(songs_.size()); }
    // The row's texts, one per column after the art column.
    RowValues row_values(int row) const;
    // The text of one column of the row (see cell_text).
    std::string value(int row, int column) const;
    std::string file_path(int row) const { return value(row, COL_FILEPATH); }
    QPixmap thumbnail(int row) const;
    // The rows that hold an image now.
    std::vector<int> rows_with_thumbnails() const;
    QString heading(int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // The song of a row while the records it points to are still the library's.
    const Song* song(int row) const;

    const SongLibrary& library_;
    std::uint64_t generation_ = 0;
    std::vector<const Song*> songs_;
    std::unordered_map<int, QPixmap> thumbs_;
    std::vector<QString> headings_;
};

}  // namespace velmora
