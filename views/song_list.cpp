// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/song_list.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <utility>

#include "ui/palette.h"

namespace velmora {

namespace {

// Cells draw only their content: the row's background is painted whole by
// drawRow, so the selection is one flat colour across the full width and the
// thumbnail is never tinted.
QStyleOptionViewItem plain_cell(const QStyleOptionViewItem& option) {
    QStyleOptionViewItem o(option);
    o.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    return o;
}

class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(p, plain_cell(option), index);
    }
};

// The row's thumbnail centred in the art column, drawn as it is.
class ArtDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QPixmap pm = qvariant_cast<QPixmap>(index.data(Qt::DecorationRole));
        if (pm.isNull()) return;
        const QSize sz = pm.deviceIndependentSize().toSize();
        p->drawPixmap(QStyle::alignedRect(option.direction, Qt::AlignCenter, sz, option.rect), pm);
    }
};

QString header_style() {
    return QString(
               "QHeaderView { background-color: %1; border: 0px; }"
               "QHeaderView::section { background-color: %1; color: %2; border: 0px;"
               " font-family: \"Meiryo UI\"; font-size: 11pt; font-weight: bold;"
               " padding-left: 0px; padding-right: 0px; padding-top: 14px; padding-bottom: 14px; }"
               // Hover is listed last so that it wins over pressed, as the look asks.
               "QHeaderView::section:pressed { background-color: %3; }"
               "QHeaderView::section:hover { background-color: %4; color: %2; }")
        .arg(colours::WINDOW, colours::TEXT, colours::PRESSED, colours::RAISED);
}

}  // namespace

void SongList::show_first_start_hint(bool shown) {
    if (!hint_) {
        if (!shown) return;
        // Over the rows' area, in the middle of it; it takes no clicks.
        hint_ = new QLabel(QString::fromUtf8(FIRST_START_HINT), viewport());
        hint_->setObjectName("first_start_hint");
        hint_->setAlignment(Qt::AlignCenter);
        hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
        hint_->setFont(QFont("Meiryo UI", 11));
        QPalette p = hint_->palette();
        p.setColor(QPalette::WindowText, QColor(colours::TEXT_SECONDARY));
        hint_->setPalette(p);
        // The list's style sheet would give it the rows' colour otherwise.
        hint_->setStyleSheet(QString("QLabel#first_start_hint { color: %1; background: transparent; }")
                                 .arg(colours::TEXT_SECONDARY));
        auto* lay = new QVBoxLayout(viewport());
        lay->addWidget(hint_, 1, Qt::AlignCenter);
    }
    hint_->setVisible(shown);
}

SongList::SongList(QWidget* parent, FilterSort& filter, ThumbnailProvider& thumbnails, CoverReader read_cover,
                   const ColumnWidths& saved_column_widths, SongPicks& picks)
    : QTreeView(parent),
      filter_(filter),
      thumbnails_(thumbnails),
      read_cover_(std::move(read_cover)),
      model_(new SongListModel(filter.library(), this)),
      picks_(picks) {
    setObjectName("tree");
    setModel(model_);
    setItemDelegate(new CellDelegate(this));
    setItemDelegateForColumn(COL_ART, new ArtDelegate(this));

    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(false);
    setSortingEnabled(false);
    setIconSize(QSize(70, 70));
    setFrameShape(QFrame::NoFrame);
    setLineWidth(0);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(QFont("Meiryo UI", 10));

    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, QColor(colours::PANE));
        pal.setColor(group, QPalette::AlternateBase, QColor(colours::PANE));
        pal.setColor(group, QPalette::Window, QColor(colours::PANE));
        pal.setColor(group, QPalette::Text, QColor(colours::TEXT));
        pal.setColor(group, QPalette::WindowText, QColor(colours::TEXT));
        pal.setColor(group, QPalette::Highlight, QColor(SELECTED_ROW_BG));
        pal.setColor(group, QPalette::HighlightedText, QColor(colours::TEXT));
    }
    setPalette(pal);
    viewport()->setAutoFillBackground(true);

    QHeaderView* h = header();
    h->setStyleSheet(header_style());
    h->setSectionsClickable(true);
    h->setSectionsMovable(false);
    h->setHighlightSections(false);
    h->setStretchLastSection(false);
    h->setMinimumSectionSize(20);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setDefaultAlignment(Qt::AlignCenter);
    h->viewport()->installEventFilter(this);
    setColumnHidden(COL_FILEPATH, true);

    const ColumnWidths widths = resolve_column_widths(saved_column_widths);
    for (const auto& [key, width] : widths) h->resizeSection(song_column(key), width);

    // Queued like a toolkit selection event: the handler runs from the event
    // loop, after whatever changed the selection has finished.
    connect(
        selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { on_tree_select(); },
        Qt::QueuedConnection);
}

void SongList::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index) const {
    // The whole row, the art column and the space right of the last column
    // included, takes the selection colour.
    if (selectionModel()->isSelected(index.siblingAtColumn(COL_TRACK)))
        painter->fillRect(QRect(0, option.rect.y(), viewport()->width(), option.rect.height()),
                          QColor(SELECTED_ROW_BG));
    QTreeView::drawRow(painter, plain_cell(option), index);
}

QRegion SongList::visualRegionForSelection(const QItemSelection& selection) const {
    // A selection change repaints whole rows, not only the columns' cells.
    QRegion rows;
    for (const QRect& r : QTreeView::visualRegionForSelection(selection))
        rows += QRect(0, r.y(), viewport()->width(), r.height());
    return rows;
}

void SongList::update_header_titles() { model_->set_header_titles(header_titles(filter_.state())); }

void SongList::apply_filter_and_sort() {
    const int old_offset = verticalScrollBar()->value();
    update_header_titles();
    model_->set_songs(filter_.get_filtered_songs());
    // Lay out now so the scroll range is current; the offset is kept so that a
    // refill (a scan finishing, say) does not throw the user back to the top.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(old_offset);
    fill_thumbnails_on_screen_first();
    emit refilled();
}

double SongList::scroll_fraction() const {
    const QScrollBar* sb = verticalScrollBar();
    const long long total = static_cast<long long>(sb->maximum()) - sb->minimum() + sb->pageStep();
    if (total <= 0) return 0.0;
    return static_cast<double>(sb->value() - sb->minimum()) / static_cast<double>(total);
}

void SongList::update_visible_thumbnails() {
    const int n = model_->row_count();
    if (n == 0) return;
    const RowWindow window = thumbnail_window(n, scroll_fraction());
    // Each row holds its own song (every state change refills the rows), so
    // the pass needs no second filter and sort. Only rows that hold an image
    // can lose one, so the rows outside the window cost nothing.
    for (int r : model_->rows_with_thumbnails())
        if (!window.contains(r)) model_->set_thumbnail(r, QPixmap());
    for (int r = window.begin; r < window.end; ++r)
        model_->set_thumbnail(r, thumbnails_.get_thumbnail(model_->file_path(r)));
}

void SongList::fill_thumbnails_on_screen_first() {
    const int n = model_->row_count();
    if (n == 0) return;
    const RowWindow window = thumbnail_window(n, scroll_fraction());
    for (int r : model_->rows_with_thumbnails())
        if (!window.contains(r)) model_->set_thumbnail(r, QPixmap());
    // Decoding the window's stored texts is most of a refill's time; the
    // rows out of sight can wait for the next turns of the event loop.
    const QModelIndex top = indexAt(QPoint(0, 0));
    int first = window.begin, last = window.begin;
    if (top.isValid()) {
        const QModelIndex bottom = indexAt(QPoint(0, std::max(0, viewport()->height() - 1)));
        first = std::max(window.begin, top.row());
        last = std::min(window.end, (bottom.isValid() ? bottom.row() : n - 1) + 1);
    }
    for (int r = first; r < last; ++r)
        model_->set_thumbnail(r, thumbnails_.get_thumbnail(model_->file_path(r)));
    window_fill_next_ = window.begin;
    if (first > window.begin || last < window.end) schedule_window_fill();
}

void SongList::schedule_window_fill() {
    if (std::exchange(window_fill_queued_, true)) return;
    QTimer::singleShot(0, this, [this] {
        window_fill_queued_ = false;
        fill_window_slice();
    });
}

void SongList::fill_window_slice() {
    // A few milliseconds a turn, so that a click meanwhile is answered.
    constexpr auto SLICE = std::chrono::milliseconds(6);
    const auto until = std::chrono::steady_clock::now() + SLICE;
    const RowWindow window = thumbnail_window(model_->row_count(), scroll_fraction());
    int r = std::max(window_fill_next_, window.begin);
    for (; r < window.end; ++r) {
        if (std::chrono::steady_clock::now() >= until) break;
        if (!model_->thumbnail(r).isNull()) continue;
        model_->set_thumbnail(r, thumbnails_.get_thumbnail(model_->file_path(r)));
    }
    window_fill_next_ = r;
    if (r < window.end) schedule_window_fill();
}

void SongList::schedule_thumbnail_pass() {
    QTimer::singleShot(0, this, [this] { update_visible_thumbnails(); });
}

HeaderHit SongList::header_hit(const QPoint& pos) const {
    const QHeaderView* h = header();
    std::vector<SectionSpan> spans;
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (h->isSectionHidden(logical) || h->sectionSize(logical) <= 0) continue;
        spans.push_back({h->sectionViewportPosition(logical), h->sectionSize(logical)});
    }
    const int grip = h->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, h);
    return header_hit_at(pos.x(), spans, grip);
}

QPoint SongList::heading_centre(int display_column) const {
    const QHeaderView* h = header();
    return {h->sectionViewportPosition(display_column) + h->sectionSize(display_column) / 2, h->height() / 2};
}

void SongList::on_header_click(const QPoint& pos) {
    const HeaderHit hit = header_hit(pos);
    const auto column = sort_column_for_press(hit.region, hit.display_column);
    if (!column) return;
    apply_heading_press(filter_.state(), *column);
    apply_filter_and_sort();
}

void SongList::on_column_resize() { emit column_widths_changed(); }

std::optional<int> SongList::first_selected_row() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    int first = rows.front().row();
    for (const auto& i : rows) first = std::min(first, i.row());
    return first;
}

void SongList::on_tree_select() {
    const auto row = first_selected_row();
    if (!row || *row >= model_->row_count()) return;
    emit preview_chosen(read_cover_(model_->file_path(*row)));
    schedule_thumbnail_pass();
}

void SongList::play_selected_music(const QPoint& pos) {
    // The row under the pointer, not the selected one: a song that starts by
    // itself between the two presses selects its own row.
    const QModelIndex at = indexAt(pos);
    if (!at.isValid()) return;  // heading, separator or the empty area
    if (at.row() >= model_->row_count()) return;
    picks_.play_row(model_->row_values(at.row()));
}

void SongList::sync_treeview_selection(const std::string& target_filepath) {
    try {
        for (int r = 0; r < model_->row_count(); ++r) {
            if (model_->file_path(r) != target_filepath) continue;
            const QModelIndex i = model_->index(r, COL_TRACK);
            selectionModel()->setCurrentIndex(
                i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            scrollTo(i);
            return;
        }
    } catch (...) {
        // The selection stays as it was.
    }
}

ColumnWidths SongList::get_current_column_widths() const {
    ColumnWidths out = default_column_widths();
    for (auto& [key, width] : out) width = header()->sectionSize(song_column(key));
    return out;
}

bool SongList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            // The sort changes before the heading's own handling of the press.
            if (me->button() == Qt::LeftButton) on_header_click(me->position().toPoint());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) on_column_resize();
        }
    }
    return QTreeView::eventFilter(watched, event);
}

void SongList::mouseReleaseEvent(QMouseEvent* e) {
    QTreeView::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton) on_column_resize();
}

void SongList::mouseDoubleClickEvent(QMouseEvent* e) {
    QTreeView::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton) play_selected_music(e->position().toPoint());
}

void SongList::wheelEvent(QWheelEvent* e) {
    QTreeView::wheelEvent(e);
    schedule_thumbnail_pass();
}

}  // namespace velmora
