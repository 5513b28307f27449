#pragma once
// The rows of the song list: one per filtered song, six texts each (position,
// title, album, artist, genre, file path) and an optional thumbnail. A flat
// model so that QTreeView lays out 100k rows quickly.
#include <QAbstractItemModel>
#include <QPixmap>
#include <array>
#include <string>
#include <vector>

#include "library/song.h"

namespace velmora {

using RowValues = std::array<std::string, 6>;

// Column numbers of the list widget: the art column first, the file path last
// and never shown.
enum SongListColumn : int {
    COL_ART = 0,
    COL_TRACK = 1,
    COL_TITLE = 2,
    COL_ALBUM = 3,
    COL_ARTIST = 4,
    COL_GENRE = 5,
    COL_FILEPATH = 6,
    SONG_LIST_COLUMN_COUNT = 7,
};

inline constexpr int SONG_LIST_ROW_HEIGHT = 90;
inline constexpr const char* UNKNOWN_TEXT = "Unknown";

// "01".."99", then "100" and up.
std::string position_text(int position);
// The six values of the row at 1-based `position`.
RowValues make_row_values(const Song& song, int position);

class SongListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit SongListModel(QObject* parent = nullptr);

    void set_rows(std::vector<RowValues> rows);
    // The five sortable headings, art heading left alone.
    void set_header_titles(const std::array<std::string, 5>& titles);
    // Emits a change only when the image actually differs.
    void set_thumbnail(int row, const QPixmap& image);

    int row_count() const { return static_cast<int>(rows_.size()); }
    const RowValues& row_values(int row) const { return rows_[row]; }
    const QPixmap& thumbnail(int row) const { return thumbs_[row]; }
    QString heading(int column) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<RowValues> rows_;
    std::vector<QPixmap> thumbs_;
    std::array<QString, SONG_LIST_COLUMN_COUNT> headings_;
};

}  // namespace velmora
