// The wait window the exchange shows before slow steps: borderless, green, one yellow label.
// A dialog, so it can be shown without blocking (show) and, once, modally (exec).
#pragma once

#include <QDialog>

namespace client::shell {

class TWaitForm : public QDialog {
    Q_OBJECT
public:
    explicit TWaitForm(QWidget* parent = nullptr);
};

}  // namespace client::shell
