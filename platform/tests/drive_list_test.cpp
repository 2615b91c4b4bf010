#include "platform/drive_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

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
        {"gvfsd-fuse", "fuse.gvfsd-fuse", DriveType::Remote, false},   // a daemon, no device
        {"/dev/sdb1", "fuseblk", DriveType::Removable, false},         // a stick through FUSE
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

// A mount table whose network and FUSE mounts stand on paths that do not exist: were any of them
// asked (statfs, stat), it would fail and drop out of the list, as the missing local mount does.
// The pseudo filesystems stand on real folders, so only their type or place leaves them out.
TEST_F(FakeSysBlock, MountTableIsReadWithoutTouchingNetworkOrFuseMounts)
{
    const QString spaced = dir_.path() + QStringLiteral("/my stick");
    ASSERT_TRUE(QDir().mkpath(spaced));
    QByteArray escaped = QFile::encodeName(spaced);
    escaped.replace(" ", "\\040");
    const QByteArray table = "rootfs / rootfs rw 0 0\n"
                             "/dev/sdb1 " + escaped + " vfat rw,nosuid 0 0\n"
                             "proc /proc proc rw 0 0\n"
                             "sysfs /sys sysfs rw 0 0\n"
                             "devpts /dev/pts devpts rw 0 0\n"
                             "proc " + QFile::encodeName(dir_.path()) + "/devices proc rw 0 0\n"
                             "systemd-1 " + QFile::encodeName(dir_.path()) + "/class autofs rw 0 0\n"
                             "server:/export /zvit-absent/nfs nfs4 rw 0 0\n"
                             "/dev/sda3 /zvit-absent/nfs/inner ext4 rw 0 0\n"
                             "gvfsd-fuse /zvit-absent/gvfs fuse.gvfsd-fuse rw 0 0\n"
                             "/dev/sdb1 /zvit-absent/fat fuse.fusefat rw 0 0\n"
                             "/dev/sda4 /zvit-absent/gone ext4 rw 0 0\n"
                             "/dev/sda2 / ext4 rw,relatime 0 0\n";
    const QString table_path = dir_.path() + QStringLiteral("/mounts");
    {
        QFile f(table_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(table);
    }
    const QList<platform::Drive> drives = platform::mountedDrives(sysBlock(), table_path);
    std::vector<std::pair<QString, DriveType>> listed;
    for (const platform::Drive& d : drives)
        listed.emplace_back(d.root, d.type);
    std::vector<std::pair<QString, DriveType>> expected = {
        {spaced, DriveType::Removable},
        {QStringLiteral("/zvit-absent/fat"), DriveType::Removable},   // FUSE over a block device
        {QStringLiteral("/zvit-absent/gvfs"), DriveType::Remote},     // FUSE served by a daemon
        {QStringLiteral("/zvit-absent/nfs"), DriveType::Remote},
        {QStringLiteral("/zvit-absent/nfs/inner"), DriveType::Fixed},  // reached through the share
    };
    std::sort(expected.begin(), expected.end());
    expected.insert(expected.begin(), {QStringLiteral("/"), DriveType::Fixed});
    EXPECT_EQ(listed, expected);
    ASSERT_FALSE(drives.isEmpty());
    EXPECT_TRUE(drives.front().is_system);
    EXPECT_EQ(drives.front().device, QStringLiteral("/dev/sda2"));
    for (const platform::Drive& d : drives)
        if (d.root == QStringLiteral("/zvit-absent/nfs")) {
            EXPECT_EQ(d.device, QStringLiteral("server:/export"));
            EXPECT_EQ(d.fs_type, QStringLiteral("nfs4"));
        }

    // The type of a root is read from the same table; untouched mounts answer from it alone.
    struct Case {
        QString path;
        DriveType type;
    };
    const Case cases[] = {
        {QStringLiteral("/zvit-absent/nfs"), DriveType::Remote},
        {QStringLiteral("/zvit-absent/nfs/inner/deeper"), DriveType::Fixed},
        {QStringLiteral("/zvit-absent/gvfs/smb-share:server=h/"), DriveType::Remote},
        {QStringLiteral("/zvit-absent/fat"), DriveType::Removable},
        {spaced, DriveType::Removable},
        {spaced + QStringLiteral("/missing"), DriveType::NoRootDir},
        {QStringLiteral("/zvit-absent/gone"), DriveType::NoRootDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(platform::driveTypeOf(c.path, sysBlock(), table_path), c.type);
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
