// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/toolbar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/background.h"
#include "ui/palette.h"
#include "views/toolbar_menus.h"

namespace velmora {

namespace {

// Lays out the toolbar's buttons and selectors and turns what is chosen there into changes of the
// shared filter state. A new field or a reset ends in update_filter_combo_values, which refills
// both menus, the selector texts, the folder-removal menu and finally the list; a new value redoes
// just the texts and the list. The constructor leaves both menus empty, so that refresh has to run
// before they offer anything.
QMenu* make_menu(QWidget* parent, std::string_view highlight) {
    auto* m = new QMenu(parent);
    m->setTearOffEnabled(false);
    m->setFont(QFont("Meiryo UI", 9));
    m->setStyleSheet(QString::fromStdString(menu_style_sheet(highlight)));
    return m;
}

// An entry may be rebuilt from inside its own trigger, so old entries are
// deleted once control is back in the event loop.
void empty_menu(QMenu* m) {
    // A copy of the menu's list, so removing actions below does not disturb the loop.
    const auto actions = m->actions();
    for (QAction* a : actions) {
        m->removeAction(a);
        a->deleteLater();
    }
}

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

Toolbar::Toolbar(QWidget* parent, QWidget* menu_parent, FilterSort& filter, SongList& list,
                 FolderCommands& folders, ViewSwitch& views)
    : QWidget(parent),
      filter_(filter),
      list_(list),
      folders_(folders),
      views_(views),
      target_menu_(make_menu(menu_parent, colours::ACCENT)),
      val_menu_(new PopupList(menu_parent, colours::ACCENT)) {
    set_background(this, colours::PANE);

    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    add_folder_btn_ = create_hover_button(this, "フォルダ追加").frame;
    connect(add_folder_btn_, &HoverButton::pressed, this, [this] { folders_.add_folder(); });
    clear_folder_btn_ =
        create_hover_button(this, "フォルダ解除" + std::string(MENU_MARK), QColor(HOVER_NORMAL_BG),
                            QColor(HOVER_HOVER_BG), QColor(colours::REMOVAL))
            .frame;
    connect(clear_folder_btn_, &HoverButton::pressed, this,
            [this](const QPoint& g) { folders_.show_folder_removal_menu(g); });
    album_view_btn_ = create_hover_button(this, "アルバム表示").frame;
    connect(album_view_btn_, &HoverButton::pressed, this, [this] { views_.toggle_album_grid_view(); });
    reset_btn_ = create_hover_button(this, "絞り込み解除").frame;
    connect(reset_btn_, &HoverButton::pressed, this, [this] { reset_all_filters(); });

    lay->addWidget(add_folder_btn_);
    lay->addSpacing(5);
    lay->addWidget(clear_folder_btn_);
    lay->addSpacing(10);
    lay->addWidget(album_view_btn_);
    lay->addSpacing(10);
    lay->addWidget(reset_btn_);
    lay->addSpacing(15);
    // Takes up the spare width, which pushes the selectors to the right edge.
    lay->addStretch(1);

    auto* group = new QWidget(this);
    auto* glay = new QHBoxLayout(group);
    glay->setContentsMargins(0, 0, 0, 0);
    glay->setSpacing(0);
    // make_selector sets target_btn_ through its reference parameter, so the connections to both
    // selector buttons must come after these calls. The text shown here lasts until the first
    // refresh.
    glay->addWidget(make_selector("カラム: ", target_btn_, field_button_text("ジャンル")));
    glay->addSpacing(15);
    glay->addWidget(make_selector("絞り込み: ", value_btn_, value_button_text("")));
    connect(target_btn_, &HoverButton::pressed, this, &Toolbar::show_target_menu);
    connect(value_btn_, &HoverButton::pressed, this, &Toolbar::show_val_menu);
    // Entry 0 becomes the empty string, which stands for no value; any other index is looked up in
    // the list itself. The string is a copy, so it stays valid whatever happens to the entries.
    connect(val_menu_, &PopupList::chosen, this,
            [this](int i) { set_filter_value(i == 0 ? std::string() : val_menu_->entries()[i]); });

    lay->addWidget(group);
    lay->addSpacing(30);
}

// Returns the framed title and button for the caller to place, and hands the button back through
// the reference so that its text and signal can be reached later.
QWidget* Toolbar::make_selector(const char* title, HoverButton*& button, const std::string& text) {
    auto* box = new QFrame(this);
    box->setCursor(Qt::PointingHandCursor);
    set_background(box, colours::PANE, colours::TEXT);

    auto* lay = new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* lbl = new QLabel(QString::fromUtf8(title), box);
    lbl->setFont(QFont("Meiryo UI", 10));
    set_background(lbl, colours::PANE, colours::TEXT);
    lay->addWidget(lbl);
    button = new HoverButton(box, text);
    lay->addWidget(button);
    return box;
}

void Toolbar::update_filter_combo_values() {
    const FilterSortState& st = filter_.state();
    // Read for the field now in the state, so callers must store a new field before they refresh.
    const auto values = filter_.filter_values(st.current_filter_target);

    empty_menu(target_menu_);
    for (const auto& e : FIELD_MAP) {
        const std::string label(e.label);
        // The label is captured by value because the loop's own string is gone by the time the
        // entry is triggered.
        connect(target_menu_->addAction(qs(label)), &QAction::triggered, this,
                [this, label] { set_filter_target(label); });
    }

    std::vector<std::string> labels;
    labels.reserve(values.size() + 1);
    labels.emplace_back(ALL_VALUES_TEXT);
    // Values sit one place further on than in the source: with Jazz and Rock the entries are すべて,
    // Jazz, Rock, and index 2 picks Rock.
    labels.insert(labels.end(), values.begin(), values.end());
    // Entry 0 is "すべて" even when some song's value reads the same.
    val_menu_->set_entries(std::move(labels));

    update_filter_button_text();
    folders_.update_folder_removal_menu();
    list_.apply_filter_and_sort();
}

void Toolbar::update_filter_button_text() {
    target_btn_->set_text(field_button_text(filter_.state().current_filter_target));
    value_btn_->set_text(value_button_text(filter_.state().current_filter_value));
}

void Toolbar::set_filter_target(const std::string& target) {
    // Copied into the state before the refresh, which removes the very menu entry whose handler
    // may own this string.
    filter_.state().current_filter_target = target;
    // The old value belonged to the previous field and would make no sense under the new one.
    filter_.state().current_filter_value.clear();
    update_filter_combo_values();
}

void Toolbar::set_filter_value(const std::string& val) {
    filter_.state().current_filter_value = val;
    update_filter_button_text();
    list_.apply_filter_and_sort();
}

void Toolbar::reset_all_filters() {
    // Replaces the whole state, so every member falls back to its default, not just the field and
    // value.
    filter_.state() = FilterSortState{};
    views_.show_list_view();
    update_filter_combo_values();
}

void Toolbar::show_target_menu(const QPoint& global_pos) { target_menu_->popup(global_pos); }

void Toolbar::show_val_menu(const QPoint& global_pos) { val_menu_->popup(global_pos); }

}  // namespace velmora
