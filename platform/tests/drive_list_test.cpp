#include "platform/drive_list.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using platform::DriveType;

// A sysfs stand-in: disk sdb removable with partition sdb1, disk sda fixed with sda2.
class FakeSysBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const QDir root(dir_.path());
        for (const char* disk : {"devices/sda/sda2", "devices/sdb/sdb1", "devices/sr0"})
            ASSERT_TRUE(root.mkpath(QString::fromLatin1(disk)));
        write("devices/sda/removable", "0\n");
        write("devices/sdb/removable", "1\n");
        write("devices/sr0/removable", "1\n");
        ASSERT_TRUE(root.mkpath(QStringLiteral("class")));
        for (const char* link : {"sda", "sda/sda2", "sdb", "sdb/sdb1", "sr0"}) {
            const QString target = dir_.path() + QStringLiteral("/devices/") + QString::fromLatin1(link);
            const QString name = dir_.path() + QStringLiteral("/class/") + QFileInfo(target).fileName();
            ASSERT_TRUE(QFile::link(target, name)) << name.toStdString();
        }
    }
    void write(const char* rel, const char* text)
    {
        QFile f(dir_.path() + QLatin1Char('/') + QString::fromLatin1(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString sysBlock() const { return dir_.path() + QStringLiteral("/class"); }
    QTemporaryDir dir_;
};

TEST_F(FakeSysBlock, ClassifiesMountsByDeviceAndFilesystem)
{
    struct Case {
        const char* device;
        const char* fs;
        DriveType type;
        bool floppy;
    };
    const Case cases[] = {
        {"/dev/sda2", "ext4", DriveType::Fixed, false},
        {"/dev/sdb1", "vfat", DriveType::Removable, false},   // partition resolves to its disk's flag
        {"/dev/sdb", "vfat", DriveType::Removable, false},
        {"/dev/sr0", "iso9660", DriveType::CdRom, false},     // optical before the removable flag
        {"/dev/sdc1", "udf", DriveType::CdRom, false},
        {"server:/export", "nfs4", DriveType::Remote, false},
        {"//host/share", "cifs", DriveType::Remote, false},
        {"sshfs#u@h:", "fuse.sshfs", DriveType::Remote, false},
        {"tmpfs", "tmpfs", DriveType::RamDisk, false},
        {"none", "ramfs", DriveType::RamDisk, false},
        {"/dev/fd0", "vfat", DriveType::Removable, true},
        {"overlay", "overlay", DriveType::Fixed, false},
        {"", "", DriveType::Unknown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        bool floppy = !c.floppy;
        EXPECT_EQ(platform::classifyMount(QString::fromLatin1(c.device), QString::fromLatin1(c.fs), sysBlock(), &floppy),
                  c.type);
        EXPECT_EQ(floppy, c.floppy);
    }
}

TEST(DriveList, MountedVolumesStartWithTheSystemDrive)
{
    const QList<platform::Drive> drives = platform::mountedDrives();
    ASSERT_FALSE(drives.isEmpty());
    EXPECT_TRUE(drives.front().is_system);
    EXPECT_EQ(drives.front().root, QStringLiteral("/"));
    EXPECT_TRUE(drives.front().displayText().startsWith(QStringLiteral("/")));
}

TEST(DriveList, TypeOfARootPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(platform::driveTypeOf(dir.path() + QStringLiteral("/missing")), DriveType::NoRootDir);
    EXPECT_EQ(platform::driveTypeOf(QString()), DriveType::NoRootDir);
    // A plain folder counts as the volume that holds it, which is never "not there".
    const DriveType type = platform::driveTypeOf(dir.path());
    EXPECT_NE(type, DriveType::NoRootDir);
    EXPECT_NE(type, DriveType::Unknown);
}

}  // namespace
