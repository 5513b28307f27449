#pragma once
// The add-folder button's folder chooser, handed to the scanner as its
// choose_folder hook.
#include <QString>
#include <string>

class QWidget;

namespace velmora {

// The chosen folder, or "" when the dialog was cancelled.
std::string choose_folder_with_dialog(QWidget* parent, const QString& title);

}  // namespace velmora
