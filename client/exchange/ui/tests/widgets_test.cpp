// The exchange's windows on the offscreen platform: the drive-choice dialog found by its
// object names, and the commands driven through it as the main window drives them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "client/exchange/tests/media_exchange_fixture.h"
#include "client/exchange/ui/exchange_commands.h"
#include "client/exchange/ui/tdrive_form.h"

namespace client::exchange {
namespace {

using namespace client::exchange::testing;
using platform::DriveType;

QList<platform::Drive> fakeDrives(const QString& flash)
{
    platform::Drive system, stick, ram;
    system.root = QStringLiteral("/");
    system.fs_type = QStringLiteral("ext4");
    system.is_system = true;
    stick.root = flash;
    stick.name = QStringLiteral("STICK");
    stick.fs_type = QStringLiteral("vfat");
    ram.root = QStringLiteral("/run/ram");
    ram.fs_type = QStringLiteral("tmpfs");
    return {stick, system, ram};
}
DriveType fakeType(const QString& root)
{
    return root == QLatin1String("/") ? DriveType::Fixed : root == QLatin1String("/run/ram") ? DriveType::RamDisk : DriveType::Removable;
}

TEST(TDriveForm, ShowsTheDrivesAndTheKindOfTheChosenOne)
{
    client::base::ScriptedMessages messages;
    TDrive_Form form(messages, nullptr, [] { return fakeDrives(QStringLiteral("/media/stick")); }, fakeType);
    EXPECT_EQ(form.objectName(), QStringLiteral("TDrive_Form"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Виберить електронний носій"));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    auto* box = form.findChild<QComboBox*>(QStringLiteral("dcbOut"));
    auto* label = form.findChild<QLabel*>(QStringLiteral("laDrive"));
    ASSERT_TRUE(box && label);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(label->text(), QStringLiteral("Жорсткий диск"));

    form.show();
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentData().toString(), QStringLiteral("/"));   // starts on the system drive
    box->setCurrentIndex(0);
    EXPECT_EQ(label->text(), QStringLiteral("Флешка"));
    box->setCurrentIndex(2);
    EXPECT_EQ(label->text(), QString());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Вибран виртуальний диск!")});
    EXPECT_EQ(form.chosenDrive().root, QStringLiteral("/run/ram"));

    // Shown again, it starts over on the system drive.
    form.hide();
    form.show();
    EXPECT_EQ(box->currentData().toString(), QStringLiteral("/"));
    EXPECT_EQ(label->text(), QStringLiteral("Жорсткий диск"));
}

// Acts on the dialog once it is up (the wait window's painting runs timers earlier).
void whenShown(QWidget& dialog, std::function<void()> act)
{
    auto* timer = new QTimer(&dialog);
    QObject::connect(timer, &QTimer::timeout, &dialog, [timer, &dialog, act] {
        if (!dialog.isVisible())
            return;
        timer->deleteLater();
        timer->stop();
        act();
    });
    timer->start(10);
}

class Commands : public MediaFixture {};

TEST_F(Commands, TransferThroughTheDriveDialog)
{
    QWidget wait_form;
    ExchangeCommands commands(*dm, state, messages, &wait_form, [this] { showStep(); });
    TDrive_Form form(messages, nullptr, [this] { return fakeDrives(flash); }, fakeType);
    DialogDriveChooser chooser(form);
    commands.setDriveChooser(&chooser);
    commands.setPause([&](int ms) {
        EXPECT_EQ(ms, 5000);
        EXPECT_TRUE(wait_form.isVisible());
    });
    // The user picks the flash drive and presses "Ок" once the dialog is up.
    bool was_wait_visible = false;
    whenShown(form, [&] {
        was_wait_visible = wait_form.isVisible();
        auto* box = form.findChild<QComboBox*>(QStringLiteral("dcbOut"));
        box->setCurrentIndex(box->findData(flash));
        form.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    });
    messages.script(client::base::mrYes);
    messages.script(client::base::mrYes);
    const ExchangeResult r = commands.transfer();
    EXPECT_EQ(r.outcome, ExchangeOutcome::Done);
    EXPECT_TRUE(was_wait_visible);
    EXPECT_FALSE(wait_form.isVisible());
    EXPECT_TRUE(QFileInfo::exists(transferFolder() + QStringLiteral("/AllDataFiles/SORG.DB")));

    // "Закрити" ends the return before anything changes.
    whenShown(form, [&] { form.findChild<QPushButton*>(QStringLiteral("btnClose"))->click(); });
    messages.script(client::base::mrYes);
    EXPECT_EQ(commands.returnReporting().outcome, ExchangeOutcome::Cancelled);
    EXPECT_FALSE(wait_form.isVisible());
    EXPECT_EQ(show_steps, 0);
}

TEST_F(Commands, AnErrorEndsTheCommandWithAMessage)
{
    state.settings.DB_Dir = root + QStringLiteral("/no such folder");
    ExchangeCommands commands(*dm, state, messages, nullptr, [this] { showStep(); });
    commands.setDriveChooser(&drives);
    commands.setPause(nullptr);
    messages.script(client::base::mrYes);
    messages.script(client::base::mrYes);
    EXPECT_NO_THROW(commands.transfer());
    EXPECT_EQ(messages.shown().back().type, client::base::DialogType::Error);
    EXPECT_TRUE(messages.texts().back().contains(QStringLiteral("no such folder")));
}

}  // namespace
}  // namespace client::exchange
