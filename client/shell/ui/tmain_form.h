// The main window "Вибір форми". For now it shows the period and the organisation of the DB
// folder, opens the settings dialog and closes the program; closing it deletes the filled
// template copies in the archiver folder.
#pragma once

#include <QMainWindow>

class QLabel;

namespace client::shell {

class ClientApplication;

class TMain_Form : public QMainWindow {
    Q_OBJECT
public:
    explicit TMain_Form(ClientApplication& app);

    // The show step: period and organisation from the DB folder.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ClientApplication& app_;
    QLabel* period_ = nullptr;
    QLabel* organisation_ = nullptr;
    QLabel* folder_ = nullptr;
};

}  // namespace client::shell
