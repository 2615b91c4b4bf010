// The drive-choice dialog "Виберить електронний носій": the mounted volumes in a box, a label
// with the kind of the chosen drive, "Ок" and "Закрити". Each time it is shown it lists the
// volumes afresh (a flash drive plugged in since is there) and starts on the system drive.
#pragma once

#include <functional>

#include <QDialog>

#include "client/exchange/drive_choice.h"
#include "client/exchange/media_exchange.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace client::base {
class Messages;
}

namespace client::exchange {

class TDrive_Form : public QDialog {
    Q_OBJECT
public:
    using DriveSource = std::function<QList<platform::Drive>()>;
    // `drives` and `type_of` default to the mounted volumes and the ZVIT_MEDIA folders, and
    // their kinds.
    TDrive_Form(client::base::Messages& messages, QWidget* parent = nullptr, DriveSource drives = {},
                DriveChoice::TypeOf type_of = {});

    ChosenDrive chosenDrive() const { return choice_.chosen(); }
    QComboBox* driveBox() const { return dcbOut_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void driveChanged(int index);

    client::base::Messages& messages_;
    DriveSource drives_;
    DriveChoice::TypeOf type_of_;
    DriveChoice choice_;
    QLabel* laDrive_ = nullptr;
    QComboBox* dcbOut_ = nullptr;
};

// The drive choice of the commands through the dialog: Cancel ("Закрити", Esc) is none.
class DialogDriveChooser : public DriveChooser {
public:
    explicit DialogDriveChooser(TDrive_Form& form) : form_(form) {}
    std::optional<ChosenDrive> choose() override;

private:
    TDrive_Form& form_;
};

}  // namespace client::exchange
