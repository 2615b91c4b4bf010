// The splash window: shown modally first; only "ОК" lets the program go on.
#pragma once

#include <QDialog>

namespace client::shell {

class TZastavka_Form : public QDialog {
    Q_OBJECT
public:
    explicit TZastavka_Form(QWidget* parent = nullptr);
};

}  // namespace client::shell
