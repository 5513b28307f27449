#include "app/folder_dialog.h"

#include <QFileDialog>

namespace velmora {

std::string choose_folder_with_dialog(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title).toStdString();
}

}  // namespace velmora
