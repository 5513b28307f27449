// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pop-up list of texts that looks like the toolbar's menus. The value menu
// uses it because it can hold one entry per song: a QMenu adds and removes
// entries in quadratic time (5 s for 100k titles), this list fills in linear
// time and scrolls when it is taller than the screen.
#include <QFrame>
#include <QListView>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class PopupListModel;

class PopupList : public QFrame {
    Q_OBJECT
public:
    // `highlight` is the background of the entry under the pointer.
    PopupList(QWidget* parent, std::string_view highlight);

    // Replaces every entry.
    void set_entries(std::vector<std::string> labels);
    const std::vector<std::string>& entries() const;
    int entry_count() const { return static_cast<int>(entries().size()); }
    // What a click on entry `index` does: close, then say which was chosen.
    void choose(int index);
    // Opens with its top-left corner at `global_pos`, kept on the screen.
    void popup(const QPoint& global_pos);

    QListView* list_view() const { return view_; }

signals:
    void chosen(int index);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    PopupListModel* model_;
    QListView* view_;
};

}  // namespace velmora
