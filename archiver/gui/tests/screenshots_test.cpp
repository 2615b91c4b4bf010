// Pictures of the windows as the X server draws them, for a person to look at: run with
// KELPAK_SCREENSHOT_DIR=<folder> QT_QPA_PLATFORM=xcb DISPLAY=<an Xvfb display>. Skipped otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "archiver/command/kelpak.h"
#include "archiver/command/string_table.h"
#include "archiver/gui/background_icon.h"
#include "archiver/gui/command_window.h"
#include "archiver/gui/dialogs.h"
#include "archiver/gui/error_list_dialog.h"
#include "archiver/gui/window_session.h"

namespace archiver::gui {
namespace {

bool save(QWidget* w, const QString& folder, const QString& name)
{
    if (!QTest::qWaitForWindowExposed(w))
        return false;
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    // The frame as the server has it, not a render of the widget.
    const QPixmap shot = w->screen()->grabWindow(w->winId());
    return shot.save(folder + QLatin1Char('/') + name);
}

TEST(Screenshots, WindowsUnderX)
{
    const QString folder = qEnvironmentVariable("KELPAK_SCREENSHOT_DIR");
    if (folder.isEmpty() || QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "set KELPAK_SCREENSHOT_DIR and run on an X display";
    const command::StringTable strings;

    CommandWindow add(strings, {true, command::CommandWindowKind::kAdd, true});
    ProgressSnapshot s;
    s.title = "正在创建档案文件 Zvit_2026_Q4.qza";
    s.operation = "正在添加";
    s.name = "ZNACHENIE.DB";
    s.entry_done = 640;
    s.entry_total = 1000;
    s.overall_done = 4200;
    s.overall_total = 10000;
    add.show();
    add.refresh(s, 7300);
    EXPECT_TRUE(save(&add, folder, QStringLiteral("cmdwndadd.png")));
    add.hide();

    BackgroundIcon icon(strings, false);
    icon.show(QStringLiteral("正在从 Update_2026.qza 中释放"));
    icon.update_figures(62, QStringLiteral("62% 已完成"));
    EXPECT_TRUE(save(icon.window(), folder, QStringLiteral("backgroundwnd.png")));
    QImage large = background_icon_image(62).scaled(128, 128);
    large.save(folder + QStringLiteral("/tray_icon_62_x8.png"));

    ErrorListDialog list(strings);
    list.add_message(QStringLiteral("Update_2026.qza: CRC 失败于 ZNACHENIE.DB。文件被破坏"));
    list.add_message(QStringLiteral("Update_2026.qza: 不能创建 /home/buh/DB/SORG.DB"));
    list.add_detail(QStringLiteral("Permission denied"));
    list.add_message(QStringLiteral("Update_2026.qza: 没有文件被释放"));
    list.show();
    EXPECT_TRUE(save(&list, folder, QStringLiteral("errorlistdlg.png")));

    ReplaceFileDialog replace(strings, "/home/buh/DB/ZNACHENIE.DB", 52224, 0x5C9A6000u);
    bool saved = false;
    QTimer::singleShot(0, &replace, [&] {
        saved = save(&replace, folder, QStringLiteral("replacefiledlg.png"));
        replace.findChild<QPushButton*>(QStringLiteral("no"))->click();
    });
    replace.ask_answer();
    EXPECT_TRUE(saved);

    InputDialog password(strings, InputDialog::Kind::kPassword, {});
    QTimer::singleShot(0, &password, [&] {
        password.edit()->setText(QStringLiteral("secret"));
        saved = save(&password, folder, QStringLiteral("getpassword1.png"));
        password.reject();
    });
    password.ask();
    EXPECT_TRUE(saved);
}

// The whole screen as it is now (another process's icon in a notification area, say).
TEST(Screenshots, WholeScreen)
{
    const QString folder = qEnvironmentVariable("KELPAK_SCREENSHOT_DIR");
    if (folder.isEmpty() || QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "set KELPAK_SCREENSHOT_DIR and run on an X display";
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QStringLiteral("/screen.png")));
}

// The real command on its worker thread, caught mid-way, then cancelled.
TEST(Screenshots, CommandWindowMidWay)
{
    const QString folder = qEnvironmentVariable("KELPAK_SCREENSHOT_DIR");
    if (folder.isEmpty() || QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "set KELPAK_SCREENSHOT_DIR and run on an X display";
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "kelpak_shot";
    fs::create_directories(dir);
    {
        std::mt19937 rng(1);
        std::ofstream out(dir / "ZNACHENIE.DB", std::ios::binary);
        for (int i = 0; i < 3000000; ++i)
            out.put(static_cast<char>(rng()));
    }
    WindowSession session({true, false, {}});
    bool saved = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        CommandWindow* w = session.command_window();
        const ProgressSnapshot s = session.progress().snapshot();
        if (saved || w == nullptr || !w->isVisible() || s.overall_total == 0 ||
            s.overall_done * 100 / s.overall_total < 30)
            return;
        saved = save(w, folder, QStringLiteral("cmdwndadd_real.png"));
        session.request_cancel();
    });
    timer.start();
    const int level = session.run([&](const command::FrontEndFactory& factory) {
        std::vector<std::string> args{"a", "-ep", (dir / "shot.qza").string(), (dir / "ZNACHENIE.DB").string()};
        return command::run_kelpak(args, dir, factory);
    });
    EXPECT_TRUE(saved);
    EXPECT_EQ(level, 255);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace archiver::gui
