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

class TFTP_Main_Form : public PlaceholderWindow {
public:
    explicit TFTP_Main_Form(QWidget* parent = nullptr)
        : PlaceholderWindow("TFTP_Main_Form", QStringLiteral("Робота через FTP"), parent) {}
};
class TFTP_Zapros_Form : public PlaceholderWindow {
public:
    explicit TFTP_Zapros_Form(QWidget* parent = nullptr)
        : PlaceholderWindow("TFTP_Zapros_Form", QStringLiteral("Заявки / відповіді на відбір даних"), parent) {}
};
class TfmProgress : public PlaceholderWindow {
public:
    explicit TfmProgress(QWidget* parent = nullptr) : PlaceholderWindow("TfmProgress", QStringLiteral("Розрахунок"), parent) {}
};
class TProgrWord : public PlaceholderWindow {
public:
    explicit TProgrWord(QWidget* parent = nullptr) : PlaceholderWindow("TProgrWord", QStringLiteral("Шаблон"), parent) {}
};
class TfmReportKontr : public PlaceholderWindow {
public:
    explicit TfmReportKontr(QWidget* parent = nullptr) : PlaceholderWindow("TfmReportKontr", QStringLiteral("Контроль"), parent) {}
};
class TDrive_Form : public PlaceholderWindow {
public:
    explicit TDrive_Form(QWidget* parent = nullptr)
        : PlaceholderWindow("TDrive_Form", QStringLiteral("Виберить електронний носій"), parent) {}
};

}  // namespace client::shell
