// Boxes and dialogs on the offscreen platform: the wait window steps aside for every question,
// message and dialog shown while it is up, and the boxes' captions fit.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "client/shell/ui/qt_messages.h"
#include "client/shell/ui/twait_form.h"

using namespace client::base;
using namespace client::shell;

namespace {

// Runs `act` on the first modal window of type W once it is on the screen, then stops.
template <class W>
void whenModalShown(std::function<void(W&)> act)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(*w);
    });
    timer->start(10);
}

class WaitWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        wait.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wait));
        wait.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&wait));
    }
    TWaitForm wait;
    QtMessages messages;
};

TEST_F(WaitWindow, StaysOnTopButStepsAsideForAQuestionAndComesBack)
{
    EXPECT_TRUE(wait.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    bool was_wait_visible = true;
    QWidget* box_parent = &wait;
    whenModalShown<QMessageBox>([&](QMessageBox& box) {
        was_wait_visible = wait.isVisible();
        box_parent = box.parentWidget();
        box.button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(messages.ask(QStringLiteral("Почати копіювання файлів?")));
    EXPECT_FALSE(was_wait_visible);
    EXPECT_NE(box_parent, &wait);   // a box never goes with the wait window
    EXPECT_TRUE(wait.isVisible());

    // The completion message and the plain message alike.
    was_wait_visible = true;
    whenModalShown<QMessageBox>([&](QMessageBox& box) {
        was_wait_visible = wait.isVisible();
        box.button(QMessageBox::Ok)->click();
    });
    messages.inform(QStringLiteral("Копіювання завершено."));
    EXPECT_FALSE(was_wait_visible);
    EXPECT_TRUE(wait.isVisible());
}

TEST_F(WaitWindow, ComesBackOnlyWhenTheLastDialogCloses)
{
    // A dialog of its own (as the drive choice) with a message from inside it.
    QDialog drive;
    bool wait_during_dialog = true, wait_during_box = true, wait_after_box = true;
    whenModalShown<QDialog>([&](QDialog& d) {
        wait_during_dialog = wait.isVisible();
        whenModalShown<QMessageBox>([&](QMessageBox& box) {
            wait_during_box = wait.isVisible();
            box.button(QMessageBox::Ok)->click();
        });
        messages.warn(QStringLiteral("Вибрано віртуальний диск!"));
        wait_after_box = wait.isVisible();
        d.accept();
    });
    EXPECT_EQ(drive.exec(), QDialog::Accepted);
    EXPECT_FALSE(wait_during_dialog);
    EXPECT_FALSE(wait_during_box);
    EXPECT_FALSE(wait_after_box);   // the dialog is still up
    EXPECT_TRUE(wait.isVisible());

    // Closed by the program while a dialog is up, it does not come back after it.
    whenModalShown<QMessageBox>([&](QMessageBox& box) {
        wait.hide();
        box.button(QMessageBox::Ok)->click();
    });
    messages.inform(QStringLiteral("Готово"));
    EXPECT_FALSE(wait.isVisible());

    // Not wanted, it stays hidden through a box.
    whenModalShown<QMessageBox>([&](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
    messages.inform(QStringLiteral("Готово"));
    EXPECT_FALSE(wait.isVisible());
}

// Run modally (the FTP request's wait), it must not end its run: it leaves the screen instead.
TEST(WaitWindowRunModally, LeavesTheScreenForAMessageAndKeepsItsRun)
{
    TWaitForm wait;
    QtMessages messages;
    const QPoint home = wait.pos();
    bool was_on_screen = true, run_ended_early = false, came_back = false;
    whenModalShown<TWaitForm>([&](TWaitForm& w) {
        whenModalShown<QMessageBox>([&](QMessageBox& box) {
            was_on_screen = QGuiApplication::primaryScreen()->geometry().intersects(w.frameGeometry());
            box.button(QMessageBox::Ok)->click();
        });
        messages.warn(QStringLiteral("Зв'язку з сервером нема."));
        run_ended_early = !w.isVisible();
        came_back = w.pos() == home;
        w.reject();
    });
    EXPECT_EQ(wait.exec(), QDialog::Rejected);
    EXPECT_FALSE(was_on_screen);
    EXPECT_FALSE(run_ended_early);
    EXPECT_TRUE(came_back);
}

TEST(MessageBoxes, AreWideEnoughForTheirWholeCaption)
{
    const QString program = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Підготовка звітності ОРМЕНА"));
    QtMessages messages;
    int width = 0;
    QString title;
    const auto answer = [&](QMessageBox& box) {
        width = box.width();
        title = box.windowTitle();
        box.button(QMessageBox::Ok)->click();
    };
    whenModalShown<QMessageBox>(answer);
    messages.warn(QStringLiteral("Так"));
    EXPECT_EQ(title, QStringLiteral("Увага"));
    EXPECT_GE(width, captionRoom(title));
    EXPECT_GT(captionRoom(title), captionRoom(QString()));

    whenModalShown<QMessageBox>(answer);
    messages.plain(QStringLiteral("Так"));
    EXPECT_GE(width, captionRoom(title));
    QGuiApplication::setApplicationDisplayName(program);
}

}  // namespace
