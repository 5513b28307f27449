#include "views/song_list_model.h"

#include <QSize>

#include "views/filter_sort.h"

namespace velmora {

std::string position_text(int position) {
    std::string s = std::to_string(position);
    if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
    return s;
}

namespace {
std::string shown(const std::string& v) { return v.empty() ? std::string(UNKNOWN_TEXT) : v; }
}  // namespace

RowValues make_row_values(const Song& song, int position) {
    return {position_text(position), shown(song.title), shown(song.album),
            shown(song.artist),      shown(song.genre), song.filepath};
}

SongListModel::SongListModel(QObject* parent) : QAbstractItemModel(parent) {
    headings_[COL_ART] = QString::fromUtf8(ART_HEADING.data(), ART_HEADING.size());
    set_header_titles(header_titles(FilterSortState{}));
}

void SongListModel::set_rows(std::vector<RowValues> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    thumbs_.assign(rows_.size(), QPixmap());
    endResetModel();
}

void SongListModel::set_header_titles(const std::array<std::string, 5>& titles) {
    bool changed = false;
    for (int i = 0; i < 5; ++i) {
        QString t = QString::fromStdString(titles[i]);
        if (headings_[COL_TRACK + i] != t) {
            headings_[COL_TRACK + i] = t;
            changed = true;
        }
    }
    if (changed) emit headerDataChanged(Qt::Horizontal, COL_TRACK, COL_GENRE);
}

void SongListModel::set_thumbnail(int row, const QPixmap& image) {
    if (row < 0 || row >= row_count()) return;
    QPixmap& cur = thumbs_[row];
    if (cur.isNull() && image.isNull()) return;
    if (!cur.isNull() && !image.isNull() && cur.cacheKey() == image.cacheKey()) return;
    cur = image;
    QModelIndex i = index(row, COL_ART);
    emit dataChanged(i, i, {Qt::DecorationRole});
}

QString SongListModel::heading(int column) const {
    if (column < 0 || column >= SONG_LIST_COLUMN_COUNT) return {};
    return headings_[column];
}

QModelIndex SongListModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= row_count() || column < 0 || column >= SONG_LIST_COLUMN_COUNT)
        return {};
    return createIndex(row, column);
}

QModelIndex SongListModel::parent(const QModelIndex&) const { return {}; }

int SongListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : row_count(); }

int SongListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : SONG_LIST_COLUMN_COUNT;
}

QVariant SongListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= row_count()) return {};
    const int col = index.column();
    switch (role) {
        case Qt::DisplayRole:
            if (col >= COL_TRACK) return QString::fromStdString(rows_[index.row()][col - COL_TRACK]);
            return {};
        case Qt::DecorationRole:
            if (col == COL_ART && !thumbs_[index.row()].isNull()) return thumbs_[index.row()];
            return {};
        case Qt::TextAlignmentRole:
            if (col == COL_ART || col == COL_TRACK) return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::SizeHintRole:
            if (col == COL_ART) return QSize(0, SONG_LIST_ROW_HEIGHT);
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
