#include "client/exchange/drive_choice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "client/base/scripted_messages.h"

namespace client::exchange {
namespace {

using platform::DriveType;

platform::Drive drive(const char* root, bool is_system = false, bool is_floppy = false)
{
    platform::Drive d;
    d.root = QString::fromLatin1(root);
    d.is_system = is_system;
    d.is_floppy = is_floppy;
    return d;
}

TEST(DriveChoice, EachKindOfDriveBringsItsLabelOrMessage)
{
    struct Case {
        DriveType type;
        const char* label;
        const char* message;
    };
    const Case cases[] = {
        {DriveType::Unknown, "", "Диск не визначено!"},
        {DriveType::NoRootDir, "", "Диск не форматирован!"},
        {DriveType::Removable, "Флешка", nullptr},
        {DriveType::Fixed, "Жорсткий диск", nullptr},
        {DriveType::Remote, "Мережевий диск", nullptr},
        {DriveType::CdRom, "", "Вибран оптичний диск (CD-ROM)!"},
        {DriveType::RamDisk, "", "Вибран виртуальний диск!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        DriveChoice choice({drive("/media/stick"), drive("/", true)}, [&](const QString&) { return c.type; });
        client::base::ScriptedMessages messages;
        EXPECT_EQ(choice.onShow(), 1);   // the system drive, wherever it stands in the list
        EXPECT_EQ(choice.label(), QStringLiteral("Жорсткий диск"));
        choice.onChange(0, messages);
        EXPECT_EQ(choice.label(), QString::fromUtf8(c.label));
        EXPECT_EQ(messages.texts(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{});
        if (c.message) {
            EXPECT_EQ(messages.shown().front().type, client::base::DialogType::Information);
        }
        // The choice stands whatever the message said.
        EXPECT_EQ(choice.chosen().root, QStringLiteral("/media/stick"));
        // Choosing the remembered drive again changes nothing.
        choice.onChange(0, messages);
        EXPECT_EQ(messages.texts().size(), c.message ? 1 : 0);
    }
}

TEST(DriveChoice, FloppyAndMediaFolders)
{
    DriveChoice choice({drive("/", true), drive("/media/fd0", false, true)},
                       [](const QString&) -> DriveType { ADD_FAILURE() << "a floppy needs no type"; return DriveType::Fixed; });
    client::base::ScriptedMessages messages;
    choice.onShow();
    choice.onChange(1, messages);
    EXPECT_EQ(choice.label(), QStringLiteral("Дисковод"));
    const ChosenDrive floppy = choice.chosen();
    EXPECT_TRUE(floppy.is_floppy);
    EXPECT_EQ(transferFolder(floppy), QStringLiteral("/media/fd0/In_Ormena_Files"));
    EXPECT_EQ(updateFolder(floppy), QStringLiteral("/media/fd0/Out_Ormena_Files"));
    const ChosenDrive stick{QStringLiteral("/media/user/E"), false};
    EXPECT_EQ(transferFolder(stick), QStringLiteral("/media/user/E/LOrmena_Data/In_Ormena_Files"));
    EXPECT_EQ(updateFolder(stick), QStringLiteral("/media/user/E/LOrmena_Data/Out_Ormena_Files"));
    EXPECT_EQ(transferFolder({QStringLiteral("/"), false}), QStringLiteral("/LOrmena_Data/In_Ormena_Files"));
}

}  // namespace
}  // namespace client::exchange

namespace client::exchange {
namespace {

TEST(DriveChoice, MediaFoldersFromTheEnvironmentCountAsFlashDrives)
{
    QTemporaryDir tmp;
    const QString stick = tmp.path() + QStringLiteral("/stick one");
    QDir().mkpath(stick);
    const QString gone = tmp.path() + QStringLiteral("/unplugged");
    const QString variable = stick + QLatin1Char(':') + gone + QStringLiteral("::") + stick;
    EXPECT_EQ(mediaFolders(variable), (QStringList{stick, gone}));
    const QList<platform::Drive> drives = offeredDrives(variable);
    ASSERT_GE(drives.size(), 3);
    EXPECT_TRUE(drives.front().is_system);
    EXPECT_EQ(drives[drives.size() - 2].root, stick);
    EXPECT_EQ(offeredDriveType(stick, variable), DriveType::Removable);
    EXPECT_EQ(offeredDriveType(gone, variable), DriveType::NoRootDir);
    EXPECT_EQ(offeredDriveType(QStringLiteral("/"), variable), platform::driveTypeOf(QStringLiteral("/")));
}

}  // namespace
}  // namespace client::exchange
