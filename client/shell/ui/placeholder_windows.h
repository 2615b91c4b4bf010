// Windows that start-up creates and that later work fills: each exists once from start-up on,
// with its own class and object name, its caption, and nothing else yet.
#pragma once

#include <QDialog>

namespace client::shell {

class PlaceholderWindow : public QDialog {
    Q_OBJECT
public:
    PlaceholderWindow(const char* class_name, const QString& caption, QWidget* parent);
};

class TProgrWord : public PlaceholderWindow {
public:
    explicit TProgrWord(QWidget* parent = nullptr) : PlaceholderWindow("TProgrWord", QStringLiteral("Шаблон"), parent) {}
};
class TDrive_Form : public PlaceholderWindow {
public:
    explicit TDrive_Form(QWidget* parent = nullptr)
        : PlaceholderWindow("TDrive_Form", QStringLiteral("Виберить електронний носій"), parent) {}
};

}  // namespace client::shell
