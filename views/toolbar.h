// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The toolbar above the browsing area: four buttons on the left, the filter
// field and value selectors on the right, their pop-up menus, and the general
// refresh update_filter_combo_values.
//
// The composer passes in ToolbarActions:
//   select_and_load_folder  -> choose a folder and scan it
//   show_clear_folder_menu  -> pop up the folder-removal menu at the given screen point
//   toggle_album_grid_view  -> switch between list and album grid
//   show_list_view          -> put the list back (the filter reset uses it)
//   update_clear_folder_menu-> rebuild the folder-removal menu (in the refresh, before the list refill)
// and calls update_filter_combo_values() at the end of start-up, after every
// scan and after every folder removal.
#include <QMenu>
#include <QWidget>
#include <functional>
#include <string>

#include "views/filter_sort.h"
#include "views/hover_button.h"
#include "views/song_list.h"
#include "views/toolbar_popup_list.h"

namespace velmora {

struct ToolbarActions {
    std::function<void()> select_and_load_folder;
    std::function<void(const QPoint& global_pos)> show_clear_folder_menu;
    std::function<void()> toggle_album_grid_view;
    std::function<void()> show_list_view;
    std::function<void()> update_clear_folder_menu;
};

class Toolbar : public QWidget {
    Q_OBJECT
public:
    // `menu_parent` (the main window) owns the pop-up menus.
    Toolbar(QWidget* parent, QWidget* menu_parent, FilterSort& filter, SongList& list,
            ToolbarActions actions);

    // The general refresh: menus, selector texts, folder-removal menu, list.
    void update_filter_combo_values();
    void update_filter_button_text();

    void set_filter_target(const std::string& target);
    void set_filter_value(const std::string& val);
    void reset_all_filters();

    void show_target_menu(const QPoint& global_pos);
    void show_val_menu(const QPoint& global_pos);

    QMenu* target_menu() const { return target_menu_; }
    PopupList* val_menu() const { return val_menu_; }
    HoverButton* add_folder_button() const { return add_folder_btn_; }
    HoverButton* clear_folder_button() const { return clear_folder_btn_; }
    HoverButton* album_view_button() const { return album_view_btn_; }
    HoverButton* reset_button() const { return reset_btn_; }
    HoverButton* target_button() const { return target_btn_; }
    HoverButton* value_button() const { return value_btn_; }
    QLabel* target_val_lbl() const { return target_btn_->label(); }
    QLabel* filter_val_lbl() const { return value_btn_->label(); }

private:
    QWidget* make_selector(const char* title, HoverButton*& button, const std::string& text);

    FilterSort& filter_;
    SongList& list_;
    ToolbarActions actions_;
    QMenu* target_menu_;
    PopupList* val_menu_;
    HoverButton* add_folder_btn_ = nullptr;
    HoverButton* clear_folder_btn_ = nullptr;
    HoverButton* album_view_btn_ = nullptr;
    HoverButton* reset_btn_ = nullptr;
    HoverButton* target_btn_ = nullptr;
    HoverButton* value_btn_ = nullptr;
};

}  // namespace velmora
