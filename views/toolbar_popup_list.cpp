// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/toolbar_popup_list.h"

#include <QAbstractListModel>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/palette.h"

namespace velmora {

// Texts stay UTF-8; only the rows on screen are converted.
class PopupListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // The begin and end calls must bracket the swap: they tell the view to drop its indexes,
    // current entry and selection, which would otherwise refer to rows of the old list.
    void set(std::vector<std::string> labels) {
        beginResetModel();
        labels_ = std::move(labels);
        endResetModel();
    }
    const std::vector<std::string>& labels() const { return labels_; }
    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list: entries have no children, so a valid parent has no rows.
        return parent.isValid() ? 0 : static_cast<int>(labels_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
        return QString::fromStdString(labels_[index.row()]);
    }

private:
    std::vector<std::string> labels_;
};

namespace {

constexpr int ENTRY_PAD_X = 12;
constexpr int ENTRY_PAD_Y = 2;

// Entries drawn flat: the lit one (under the pointer, or reached with the
// keys) in the highlight colour, every other one plain; the view's current
// entry gets no focus box and the text never moves.
class PlainEntryDelegate : public QStyledItemDelegate {
public:
    PlainEntryDelegate(QColor highlight, QObject* parent)
        : QStyledItemDelegate(parent), highlight_(highlight) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The view marks the lit entry as selected; the base paint is not called, which is what
        // keeps the style's focus box away.
        if (option.state & QStyle::State_Selected) p->fillRect(option.rect, highlight_);
        p->save();
        p->setFont(option.font);
        p->setPen(QColor(colours::TEXT));
        const QRect text_rect = option.rect.adjusted(ENTRY_PAD_X, 0, -ENTRY_PAD_X, 0);
        const QString text = index.data(Qt::DisplayRole).toString();
        p->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, text);
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString text = index.data(Qt::DisplayRole).toString();
        // Text 100 pixels wide gives an entry of 124, which matches the 24 that popup() adds to
        // the widest text.
        return {option.fontMetrics.horizontalAdvance(text) + 2 * ENTRY_PAD_X,
                option.fontMetrics.height() + 2 * ENTRY_PAD_Y};
    }

private:
    QColor highlight_;
};

}  // namespace

PopupList::PopupList(QWidget* parent, std::string_view highlight)
    : QFrame(parent, Qt::Popup), model_(new PopupListModel(this)), view_(new QListView(this)) {
    setFont(QFont("Meiryo UI", 9));
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QString("QFrame { background-color: %1; }"
                          "QListView { background-color: %1; color: %2; border: 0px; outline: 0; }")
                      .arg(colours::WINDOW, colours::TEXT));
    view_->setModel(model_);
    view_->setItemDelegate(new PlainEntryDelegate(
        QColor(QString::fromUtf8(highlight.data(), qsizetype(highlight.size()))), view_));
    // Lets the view measure one entry and use its size for all, which matters with one entry per
    // song.
    view_->setUniformItemSizes(true);
    // Without tracking, entered would fire only while a mouse button is held.
    view_->setMouseTracking(true);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setFrameShape(QFrame::NoFrame);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(1, 1, 1, 1);
    lay->addWidget(view_);
    connect(view_, &QListView::clicked, this, [this](const QModelIndex& i) { choose(i.row()); });
    connect(view_, &QListView::activated, this, [this](const QModelIndex& i) { choose(i.row()); });
    // Moving the current entry also selects it, so pointer and arrow keys share one lit entry and
    // the keys go on from where the pointer was.
    connect(view_, &QListView::entered, this, [this](const QModelIndex& i) { view_->setCurrentIndex(i); });
    // Mouse events reach the viewport, not the view, so the filter has to sit there.
    view_->viewport()->installEventFilter(this);
}

bool PopupList::eventFilter(QObject* watched, QEvent* e) {
    // Off the entries nothing stays lit.
    if (watched == view_->viewport() && e->type() == QEvent::Leave) view_->selectionModel()->clear();
    // The event is only observed; the viewport still gets it.
    return QFrame::eventFilter(watched, e);
}

void PopupList::set_entries(std::vector<std::string> labels) { model_->set(std::move(labels)); }

const std::vector<std::string>& PopupList::entries() const { return model_->labels(); }

void PopupList::choose(int index) {
    if (index < 0 || index >= entry_count()) return;
    // Hidden first, so that slots of chosen run with the list already closed.
    hide();
    emit chosen(index);
}

void PopupList::popup(const QPoint& global_pos) {
    const QFontMetrics fm(view_->font());
    int text_w = 0;
    for (const auto& s : entries())
        text_w = std::max(text_w, fm.horizontalAdvance(QString::fromStdString(s)));
    // With no entries the row hint is -1, and the font height plus the delegate's padding of 2
    // above and below takes over.
    const int row_h = std::max(view_->sizeHintForRow(0), fm.height() + 4);
    // Both paddings, room for a scroll bar and the 1-pixel margins: text of 200 with a bar of 17
    // gives 243. Longer texts stop at 640.
    int w = std::clamp(text_w + 24 + view_->verticalScrollBar()->sizeHint().width() + 2, 80, 640);
    // An empty list still gets the height of one row.
    int h = std::max(1, entry_count()) * row_h + 2;

    QPoint pos = global_pos;
    if (QScreen* screen = QGuiApplication::screenAt(global_pos)) {
        const QRect area = screen->availableGeometry();
        // Size is cut to the screen before the position is clamped; otherwise the upper bound
        // could fall below the lower one, which std::clamp does not allow.
        h = std::min(h, area.height());
        w = std::min(w, area.width());
        // right() is the last pixel inside the area: with left 0, right 1919 and width 243, x can
        // be at most 1677.
        pos.setX(std::clamp(pos.x(), area.left(), area.right() - w + 1));
        pos.setY(std::clamp(pos.y(), area.top(), area.bottom() - h + 1));
    }
    // Clears what the previous opening left lit or scrolled.
    view_->clearSelection();
    view_->setCurrentIndex(QModelIndex());
    view_->scrollToTop();
    setGeometry(QRect(pos, QSize(w, h)));
    show();
    // The view needs the focus for the arrow keys to move through the entries.
    view_->setFocus();
}

void PopupList::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QFrame::keyPressEvent(e);
}

}  // namespace velmora
