// The settings dialog: the DB, archiver and FTP folders, the three FTP codes and the server
// address. "Зберегти" writes the settings file and ClientSettings; any other way out changes
// nothing. The address field takes any IPv4 address or host name and stores it as typed.
#pragma once

#include <QDialog>

#include "client/shell/startup.h"

class QGridLayout;
class QLineEdit;

namespace client::shell {

class TNastory_Form : public QDialog {
    Q_OBJECT
public:
    TNastory_Form(client::base::ClientState& state, client::base::Messages& messages, QWidget* parent = nullptr);

    // The fields as they stand (what "Зберегти" would save).
    SettingsDialogFields fields() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void save();
    QLineEdit* folderRow(QGridLayout* grid, int row, const QString& caption, const char* name);

    client::base::ClientState& state_;
    client::base::Messages& messages_;
    QLineEdit* db_dir_ = nullptr;
    QLineEdit* kelpak_dir_ = nullptr;
    QLineEdit* kod_obj_ = nullptr;
    QLineEdit* kod_stan_ = nullptr;
    QLineEdit* kod_danper_ = nullptr;
    QLineEdit* ftp_dir_ = nullptr;
    QLineEdit* server_ = nullptr;
};

}  // namespace client::shell
