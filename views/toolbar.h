// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The toolbar above the browsing area: four buttons on the left, the filter
// field and value selectors on the right, their pop-up menus, and the general
// refresh update_filter_combo_values.
//
// It talks to the two interfaces below, which the composer hands in, and
// the composer calls update_filter_combo_values() at the end of start-up;
// after every scan and every folder removal the general refresh does.
#include <QMenu>
#include <QWidget>
#include <string>

#include "views/filter_sort.h"
#include "views/hover_button.h"
#include "views/song_list.h"
#include "views/toolbar_popup_list.h"

namespace velmora {

// What the folder buttons ask for.
class FolderCommands {
public:
    virtual ~FolderCommands() = default;
    // Choose a folder and scan it.
    virtual void add_folder() = 0;
    // Pop the folder-removal menu up at a screen point.
    virtual void show_folder_removal_menu(const QPoint& global_pos) = 0;
    // Rebuild that menu (in the refresh, before the list refill).
    virtual void update_folder_removal_menu() = 0;
};

// The switch between the song list and the album grid.
class ViewSwitch {
public:
    virtual ~ViewSwitch() = default;
    virtual void toggle_album_grid_view() = 0;
    // Put the list back (the filter reset does).
    virtual void show_list_view() = 0;
};

class Toolbar : public QWidget {
    Q_OBJECT
public:
    // `menu_parent` (the main window) owns the pop-up menus.
    Toolbar(QWidget* parent, QWidget* menu_parent, FilterSort& filter, SongList& list,
            FolderCommands& folders, ViewSwitch& views);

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
    FolderCommands& folders_;
    ViewSwitch& views_;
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
