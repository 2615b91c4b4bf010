// The wait window the exchange shows before slow steps: borderless, green, one yellow label.
#pragma once

#include <QWidget>

namespace client::shell {

class TWaitForm : public QWidget {
    Q_OBJECT
public:
    explicit TWaitForm(QWidget* parent = nullptr);
};

}  // namespace client::shell
