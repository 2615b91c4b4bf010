// What the drive-choice dialog TDrive_Form does, without the dialog: the drives it offers, the
// drive it remembers (the system drive each time it is shown), and the label or message each
// kind of drive brings when the user picks it. The choice stands whatever the message said.
#pragma once

#include <functional>

#include <QList>
#include <QString>

#include "client/exchange/media.h"
#include "platform/drive_list.h"

namespace client::base {
class Messages;
}

namespace client::exchange {

inline const QString kLabelFixed = QStringLiteral("Жорсткий диск");

// Folders that stand for mounted media (a demo, a workstation without a free USB port): the
// environment variable ZVIT_MEDIA names them, separated by ':'. Each is offered after the
// mounted volumes and counts as a flash drive.
inline constexpr const char* kMediaFoldersVariable = "ZVIT_MEDIA";
QStringList mediaFolders(const QString& variable_value);
// The mounted volumes plus the media folders of `variable_value`.
QList<platform::Drive> offeredDrives(const QString& variable_value);
// A media folder is removable; anything else is asked of the system.
platform::DriveType offeredDriveType(const QString& root, const QString& variable_value);

class DriveChoice {
public:
    using TypeOf = std::function<platform::DriveType(const QString& root)>;
    explicit DriveChoice(QList<platform::Drive> drives, TypeOf type_of = {});

    const QList<platform::Drive>& drives() const { return drives_; }

    // On show: the system drive is remembered and selected; returns its index (0 when the list
    // has no system drive) and sets the label to the system drive's.
    int onShow();
    // The box changed to `index`: a drive other than the remembered one is remembered and its
    // label set, or its message shown.
    void onChange(int index, client::base::Messages& messages);

    int currentIndex() const { return current_; }
    const QString& label() const { return label_; }
    ChosenDrive chosen() const;

private:
    QList<platform::Drive> drives_;
    TypeOf type_of_;
    int current_ = -1;
    QString label_ = kLabelFixed;
};

}  // namespace client::exchange
