// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/song_list_model.h"

#include <QSize>
#include <algorithm>

#include "views/filter_sort.h"

namespace velmora {

// Serves the song list's cells from the library's song records and holds thumbnails beside them,
// keyed by row number. set_songs swaps in new rows and notes the library's generation; song()
// compares that number on each access, so after a reload the texts come out empty instead of being
// read through old pointers. Images are pushed in by set_thumbnail, and data and headerData answer
// the view from what is held.
SongListModel::SongListModel(const SongLibrary& library, QObject* parent)
    : QAbstractTableModel(parent), library_(library), generation_(library.generation()) {
    // Every heading must exist before set_header_titles runs, since it indexes headings_ by column
    // and never grows it.
    for (const auto& c : SONG_COLUMNS)
        headings_.push_back(QString::fromUtf8(c.heading.data(), c.heading.size()));
    set_header_titles(header_titles(FilterSortState{}));
}

void SongListModel::set_songs(std::vector<const Song*> songs) {
    beginResetModel();
    songs_ = std::move(songs);
    generation_ = library_.generation();
    // Images are keyed by row number, and the same number may now belong to another song.
    thumbs_.clear();
    endResetModel();
}

void SongListModel::set_header_titles(const std::vector<std::string>& titles) {
    // An empty range to start with: if no title differs, last stays -1 and nothing is emitted.
    // Changes in columns 2 and 5 alone give one signal for 2 to 5.
    int first = SONG_LIST_COLUMN_COUNT, last = -1;
    for (std::size_t i = 0; i < titles.size() && i < SORT_COLUMNS.size(); ++i) {
        const int column = SORT_COLUMNS[i].heading_number;
        QString t = QString::fromStdString(titles[i]);
        if (headings_[column] == t) continue;
        headings_[column] = std::move(t);
        first = std::min(first, column);
        last = std::max(last, column);
    }
    if (last >= 0) emit headerDataChanged(Qt::Horizontal, first, last);
}

void SongListModel::set_thumbnail(int row, const QPixmap& image) {
    if (row < 0 || row >= row_count()) return;
    auto it = thumbs_.find(row);
    if (image.isNull()) {
        if (it == thumbs_.end()) return;
        thumbs_.erase(it);
    } else {
        // Equal keys mean the same shared pixmap; pixels are not compared, so the same picture
        // decoded again still counts as a change.
        if (it != thumbs_.end() && it->second.cacheKey() == image.cacheKey()) return;
        thumbs_[row] = image;
    }
    const QModelIndex i = index(row, COL_ART);
    emit dataChanged(i, i, {Qt::DecorationRole});
}

const Song* SongListModel::song(int row) const {
    if (row < 0 || row >= row_count() || generation_ != library_.generation()) return nullptr;
    return songs_[static_cast<std::size_t>(row)];
}

RowValues SongListModel::row_values(int row) const {
    // Positions count from 1, so row 0 passes 1; a row without a usable record gives default
    // values.
    const Song* s = song(row);
    return s ? make_row_values(*s, row + 1) : RowValues{};
}

std::string SongListModel::value(int row, int column) const {
    const Song* s = song(row);
    return s ? cell_text(*s, column, row + 1) : std::string();
}

QPixmap SongListModel::thumbnail(int row) const {
    auto it = thumbs_.find(row);
    return it == thumbs_.end() ? QPixmap() : it->second;
}

// Returns a copy, so the caller may clear images through set_thumbnail while walking it. The map
// has no fixed order, hence the sort.
std::vector<int> SongListModel::rows_with_thumbnails() const {
    std::vector<int> out;
    out.reserve(thumbs_.size());
    for (const auto& [row, image] : thumbs_) out.push_back(row);
    std::sort(out.begin(), out.end());
    return out;
}

QString SongListModel::heading(int column) const {
    if (column < 0 || column >= SONG_LIST_COLUMN_COUNT) return {};
    return headings_[static_cast<std::size_t>(column)];
}

// A valid parent is a row, and rows of a flat table have no children.
int SongListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : row_count(); }

int SongListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : SONG_LIST_COLUMN_COUNT;
}

QVariant SongListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= row_count()) return {};
    const int col = index.column();
    const ColumnKind kind = SONG_COLUMNS[static_cast<std::size_t>(col)].kind;
    switch (role) {
        case Qt::DisplayRole:
            if (kind == ColumnKind::Art) return {};
            return QString::fromStdString(value(index.row(), col));
        case Qt::DecorationRole:
            if (kind == ColumnKind::Art) {
                auto it = thumbs_.find(index.row());
                if (it != thumbs_.end()) return it->second;
            }
            return {};
        case Qt::TextAlignmentRole:
            if (kind == ColumnKind::Art || kind == ColumnKind::Position) return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::SizeHintRole:
            // One column's hint is enough, as the view takes a row's height from its tallest cell.
            if (kind == ColumnKind::Art) return QSize(0, SONG_LIST_ROW_HEIGHT);
            return {};
        default:
            return {};
    }
}

QVariant SongListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return heading(section);
    return {};
}

Qt::ItemFlags SongListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace velmora
