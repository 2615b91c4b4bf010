#include "client/shell/ui/placeholder_windows.h"

namespace client::shell {

PlaceholderWindow::PlaceholderWindow(const char* class_name, const QString& caption, QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::fromLatin1(class_name));
    setWindowTitle(caption);
}

}  // namespace client::shell
