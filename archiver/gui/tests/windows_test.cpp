// The windows on the offscreen platform, found by their object names: the command windows and
// their figures, background mode's icon and small window, the error list, every dialog with
// each of its answers, and a command run through the session with its host on a worker thread.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "archiver/command/kelpak.h"
#include "archiver/command/string_table.h"
#include "archiver/gui/background_icon.h"
#include "archiver/gui/command_window.h"
#include "archiver/gui/dialogs.h"
#include "archiver/gui/error_list_dialog.h"
#include "archiver/gui/window_session.h"
#include "archiver/testing/temp_dir.h"

namespace archiver::gui {
namespace {

using command::CommandShape;
using command::CommandWindowKind;

QString label_text(QWidget* w, const char* name)
{
    auto* label = w->findChild<QLabel*>(QString::fromLatin1(name));
    return label != nullptr ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

// Presses `button` of the first visible window named `window` as soon as it shows (a modal
// dialog's exec() has started by then), optionally after `prepare` ran on it.
void press_when_shown(const QString& window, const QString& button,
                      std::function<void(QWidget*)> prepare = {})
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, window, button, prepare] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != window || !w->isVisible())
                continue;
            if (prepare)
                prepare(w);
            if (auto* b = w->findChild<QPushButton*>(button))
                b->click();
            timer->stop();
            timer->deleteLater();
            return;
        }
    });
    timer->start();
}

const command::StringTable& strings()
{
    static const command::StringTable table;
    return table;
}

// The CJK font joins the application font's families, so Chinese has glyphs whatever the
// system font is (test_main calls ensure_cjk_font as the program does).
TEST(ChineseText, FallsBackToTheCjkFont)
{
    if (!QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei")))
        GTEST_SKIP() << "fonts-wqy-microhei is not installed";
    EXPECT_TRUE(QApplication::font().families().contains(QStringLiteral("WenQuanYi Micro Hei")));
    QFont cjk(QStringLiteral("WenQuanYi Micro Hei"));
    EXPECT_TRUE(QFontMetrics(cjk).inFontUcs4(0x8BCA));          // 诊
}

TEST(CommandWindow, AddWindowShowsEntryOverallTimesAndEstimate)
{
    CommandWindow w(strings(), CommandShape{true, CommandWindowKind::kAdd, true});
    EXPECT_EQ(w.objectName(), "CMDWNDADD");
    EXPECT_EQ(w.windowTitle(), QStringLiteral("准备文件..."));
    ProgressSnapshot s;
    s.title = "正在创建档案文件 out.qza";
    s.operation = "正在添加";
    s.name = "ZNACHENIE.DB";
    s.entry_done = 50;
    s.entry_total = 200;
    s.overall_done = 250;
    s.overall_total = 1000;
    w.refresh(s, 5000);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("正在创建档案文件 out.qza"));
    EXPECT_EQ(label_text(&w, "106"), QStringLiteral("正在添加"));
    EXPECT_EQ(label_text(&w, "105"), QStringLiteral("ZNACHENIE.DB"));
    EXPECT_EQ(label_text(&w, "103"), QStringLiteral("  25%"));
    EXPECT_EQ(label_text(&w, "102"), QStringLiteral("  25%"));
    EXPECT_EQ(label_text(&w, "104"), QStringLiteral("00:00:05"));
    // 250 bytes in 5 s: 50 bytes/s, 750 left -> 5 + 15 s.
    EXPECT_EQ(label_text(&w, "101"), QStringLiteral("00:00:20"));
    auto* overall = w.findChild<ProgressBar*>(QStringLiteral("107"));
    ASSERT_NE(overall, nullptr);
    EXPECT_EQ(overall->done_permille(), 250u);
    EXPECT_EQ(w.findChild<ProgressBar*>(QStringLiteral("108"))->done_permille(), 250u);
    for (const char* name : {"2", "110", "9"})
        EXPECT_NE(w.findChild<QPushButton*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(w.findChild<QPushButton*>(QStringLiteral("110"))->text(), QStringLiteral("后台处理(&B)"));
}

TEST(CommandWindow, ExtractWindowHasNoEstimateRowNorOverallBar)
{
    CommandWindow w(strings(), CommandShape{true, CommandWindowKind::kExtract, false});
    EXPECT_EQ(w.objectName(), "CMDWNDEXTRACT");
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("101")), nullptr);
    EXPECT_EQ(w.findChild<ProgressBar*>(QStringLiteral("107")), nullptr);
    EXPECT_NE(w.findChild<QLabel*>(QStringLiteral("102")), nullptr);
    EXPECT_NE(w.findChild<QLabel*>(QStringLiteral("104")), nullptr);
}

TEST(CommandWindow, CancelButtonAndClosingRequestACancelBackgroundButtonItsMode)
{
    CommandWindow w(strings(), CommandShape{true, CommandWindowKind::kExtract, false});
    int cancels = 0, backgrounds = 0;
    QObject::connect(&w, &CommandWindow::cancelRequested, [&] { ++cancels; });
    QObject::connect(&w, &CommandWindow::backgroundRequested, [&] { ++backgrounds; });
    w.show();
    w.findChild<QPushButton*>(QStringLiteral("2"))->click();
    w.close();
    EXPECT_TRUE(w.isVisible());              // the window stays until the command has ended
    w.findChild<QPushButton*>(QStringLiteral("110"))->click();
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(backgrounds, 1);
}

TEST(CommandWindow, OtherAndRepairKinds)
{
    CommandWindow other(strings(), CommandShape{true, CommandWindowKind::kOther, false});
    EXPECT_EQ(other.objectName(), "CMDWNDOTHER");
    ProgressSnapshot s;
    s.operation = "正在删除 a.txt";
    other.refresh(s, 0);
    EXPECT_EQ(label_text(&other, "109"), QStringLiteral("正在删除 a.txt"));
    CommandWindow repair(strings(), CommandShape{true, CommandWindowKind::kRepair, false});
    EXPECT_EQ(repair.objectName(), "CMDWNDREPAIR");
    repair.add_log_line(QStringLiteral("构造 _recover.qza"));
    repair.set_finished();
    EXPECT_EQ(repair.findChild<QPushButton*>(QStringLiteral("2"))->text(), QStringLiteral("关闭"));
}

TEST(BackgroundIcon, YellowBarGrowsFromTheBottomInColumnsFiveToSeven)
{
    const QImage half = background_icon_image(50);
    for (int y = 0; y < 16; ++y)
        for (int x = 5; x <= 7; ++x) {
            const bool yellow = half.pixelColor(x, y) == QColor(0xff, 0xff, 0x00);
            EXPECT_EQ(yellow, y >= 8) << x << "," << y;
        }
    EXPECT_NE(background_icon_image(0).pixelColor(6, 15), QColor(0xff, 0xff, 0x00));
    EXPECT_EQ(background_icon_image(100).pixelColor(6, 0), QColor(0xff, 0xff, 0x00));
}

TEST(BackgroundIcon, SmallWindowWithoutANotificationAreaRedrawsOnlyOnNewHeights)
{
    BackgroundIcon icon(strings(), /*use_tray=*/false);
    EXPECT_FALSE(icon.uses_tray());
    icon.show(QStringLiteral("0% 已完成"));
    ASSERT_NE(icon.window(), nullptr);
    EXPECT_TRUE(icon.window()->isVisible());
    EXPECT_EQ(icon.window()->objectName(), "BACKGROUNDWND");
    icon.update_figures(3, QStringLiteral("3% 已完成"));
    icon.update_figures(5, QStringLiteral("5% 已完成"));      // same height (0): no redraw
    EXPECT_EQ(icon.redraw_count(), 1);
    icon.update_figures(50, QStringLiteral("50% 已完成"));
    EXPECT_EQ(icon.redraw_count(), 2);
    EXPECT_EQ(icon.bar_height(), 8u);
    EXPECT_EQ(label_text(icon.window(), "tip"), QStringLiteral("50% 已完成"));
    int restores = 0, cancels = 0;
    QObject::connect(&icon, &BackgroundIcon::restoreRequested, [&] { ++restores; });
    QObject::connect(&icon, &BackgroundIcon::cancelRequested, [&] { ++cancels; });
    auto* restore = icon.window()->findChild<QPushButton*>(QStringLiteral("124"));
    auto* cancel = icon.window()->findChild<QPushButton*>(QStringLiteral("125"));
    ASSERT_NE(restore, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(restore->text(), QStringLiteral("还原"));
    EXPECT_EQ(cancel->text(), QStringLiteral("中断操作"));
    restore->click();
    cancel->click();
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(cancels, 1);
}

TEST(ErrorListDialog, NumbersRowsAndCopiesThemToTheClipboard)
{
    ErrorListDialog list(strings());
    EXPECT_EQ(list.objectName(), "ERRORLISTDLG");
    EXPECT_EQ(list.windowTitle(), QStringLiteral("Kelpak：诊断信息"));
    list.add_message(QStringLiteral("d.qza: CRC 失败于 big.txt。文件被破坏"));
    list.add_detail(QStringLiteral("Input/output error"));
    list.add_message(QStringLiteral("d.qza: 没有文件被释放"));
    auto* tree = list.findChild<QTreeWidget*>(QStringLiteral("101"));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->headerItem()->text(0), QStringLiteral("序号"));
    EXPECT_EQ(tree->headerItem()->text(1), QStringLiteral("错误讯息"));
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("1"));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QString());
    EXPECT_EQ(tree->topLevelItem(2)->text(0), QStringLiteral("2"));
    auto* copy = list.findChild<QPushButton*>(QStringLiteral("102"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("复制到剪贴板(&L)"));
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("   1   d.qza: CRC 失败于 big.txt。文件被破坏\r\n"
                             "       Input/output error\r\n"
                             "   2   d.qza: 没有文件被释放\r\n"));
    list.show();
    auto* close = list.findChild<QPushButton*>(QStringLiteral("1"));
    EXPECT_EQ(close->text(), QStringLiteral("关闭(&C)"));
    close->click();
    EXPECT_FALSE(list.isVisible());
}

TEST(Dialogs, ReplaceFileDialogGivesEveryAnswer)
{
    using archive::ReplaceAnswer;
    const std::pair<const char*, ReplaceAnswer> cases[] = {
        {"yes", ReplaceAnswer::kYes},         {"no", ReplaceAnswer::kNo},
        {"yesToAll", ReplaceAnswer::kYesToAll}, {"noToAll", ReplaceAnswer::kNoToAll},
        {"rename", ReplaceAnswer::kRename},   {"cancel", ReplaceAnswer::kCancel},
    };
    for (const auto& [button, answer] : cases) {
        SCOPED_TRACE(button);
        ReplaceFileDialog dialog(strings(), "/tmp/ZNACHENIE.DB", 1234, 0x5A2B6000u);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("确认文件替换"));
        EXPECT_TRUE(label_text(&dialog, "text").contains(QStringLiteral("1234 字节")));
        press_when_shown(QStringLiteral("REPLACEFILEDLG"), QString::fromLatin1(button));
        EXPECT_EQ(dialog.ask_answer(), answer);
    }
    ReplaceFileDialog closed(strings(), "/tmp/x", 1, 0);
    QTimer::singleShot(0, &closed, &QDialog::reject);
    EXPECT_EQ(closed.ask_answer(), ReplaceAnswer::kCancel);
}

TEST(Dialogs, ChoiceDialogsOverwriteCreateVolumeAndSuspiciousHeader)
{
    for (const auto& [button, answer] : {std::pair{"yes", OverwriteAnswer::kYes}, std::pair{"no", OverwriteAnswer::kNo},
                                         std::pair{"all", OverwriteAnswer::kAll},
                                         std::pair{"rename", OverwriteAnswer::kRename},
                                         std::pair{"cancel", OverwriteAnswer::kCancel}}) {
        SCOPED_TRACE(button);
        OverwriteDialog dialog(strings(), "c.txt");
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("确认文件覆盖"));
        press_when_shown(QStringLiteral("OVERWRITEDLG"), QString::fromLatin1(button));
        EXPECT_EQ(dialog.ask_answer(), answer);
    }
    for (const auto& [button, answer] : {std::pair{"yes", CreateVolumeAnswer::kYes},
                                         std::pair{"no", CreateVolumeAnswer::kNo},
                                         std::pair{"createAll", CreateVolumeAnswer::kCreateAll}}) {
        SCOPED_TRACE(button);
        CreateVolumeDialog dialog(strings(), "arc.q01");
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("下一压缩卷"));
        press_when_shown(QStringLiteral("CREATEVOLDLG"), QString::fromLatin1(button));
        EXPECT_EQ(dialog.ask_answer(), answer);
    }
    EXPECT_EQ(CreateVolumeDialog(strings(), "a").findChild<QPushButton*>(QStringLiteral("createAll"))->text(),
              QStringLiteral("创建所有(&A)"));
    for (const auto& [button, answer] : {std::pair{"ok", true}, std::pair{"cancel", false}}) {
        SCOPED_TRACE(button);
        DiskFullDialog dialog(strings());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("磁盘已满"));
        press_when_shown(QStringLiteral("DISKFULLDLG"), QString::fromLatin1(button));
        EXPECT_EQ(dialog.ask_answer(), answer);
    }
    for (const auto& [button, answer] : {std::pair{"ok", SuspiciousAnswer::kAccept},
                                         std::pair{"all", SuspiciousAnswer::kAcceptAll},
                                         std::pair{"cancel", SuspiciousAnswer::kReject}}) {
        SCOPED_TRACE(button);
        SuspiciousHeaderDialog dialog(strings(), "x.db");
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("修复"));
        press_when_shown(QStringLiteral("REPAIRSUSPDLG"), QString::fromLatin1(button));
        EXPECT_EQ(dialog.ask_answer(), answer);
    }
}

void type_into(QWidget* w, const char* edit, const QString& text)
{
    w->findChild<QLineEdit*>(QString::fromLatin1(edit))->setText(text);
}

TEST(Dialogs, InputDialogsReturnWhatWasTypedOrNothingOnCancel)
{
    press_when_shown(QStringLiteral("RENAMEDLG"), QStringLiteral("ok"),
                     [](QWidget* w) { type_into(w, "name", QStringLiteral("/tmp/新名.db")); });
    EXPECT_EQ(ask_new_name(strings(), "/tmp/old.db"), std::optional<std::string>("/tmp/新名.db"));
    press_when_shown(QStringLiteral("RENAMEDLG"), QStringLiteral("cancel"));
    EXPECT_EQ(ask_new_name(strings(), "/tmp/old.db"), std::nullopt);

    bool echo_hidden = false;
    press_when_shown(QStringLiteral("GETPASSWORD1"), QStringLiteral("ok"), [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("输入口令"));
        echo_hidden = w->findChild<QLineEdit*>(QStringLiteral("password"))->echoMode() == QLineEdit::Password;
        type_into(w, "password", QStringLiteral("s3cret口令"));
    });
    const std::optional<archive::Secret> password = ask_password(strings());
    ASSERT_TRUE(password);
    EXPECT_EQ(std::string(password->view()), "s3cret口令");
    EXPECT_TRUE(echo_hidden);
    press_when_shown(QStringLiteral("GETPASSWORD1"), QStringLiteral("cancel"));
    EXPECT_FALSE(ask_password(strings()));

    press_when_shown(QStringLiteral("ASKNEXTVOL"), QStringLiteral("ok"), [](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("下一压缩卷必需"));
        EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("name"))->text(), QStringLiteral("/media/a.q01"));
    });
    EXPECT_EQ(ask_next_volume(strings(), "/media/a.q01"), std::optional<std::string>("/media/a.q01"));
    press_when_shown(QStringLiteral("ASKNEXTVOL"), QStringLiteral("cancel"));
    EXPECT_EQ(ask_next_volume(strings(), "/media/a.q01"), std::nullopt);

    press_when_shown(QStringLiteral("REPAIRDLG"), QStringLiteral("ok"),
                     [](QWidget* w) { type_into(w, "name", QStringLiteral("/tmp/fixed")); });
    EXPECT_EQ(ask_repair_folder(strings(), "/tmp"), std::optional<std::string>("/tmp/fixed"));
    press_when_shown(QStringLiteral("REPAIRDLG"), QStringLiteral("cancel"));
    EXPECT_EQ(ask_repair_folder(strings(), "/tmp"), std::nullopt);

    CommentDialog comment(strings());
    EXPECT_EQ(comment.objectName(), "COMMENTDLG");
    press_when_shown(QStringLiteral("COMMENTDLG"), QStringLiteral("ok"), [](QWidget* w) {
        w->findChild<QPlainTextEdit*>(QStringLiteral("comment"))->setPlainText(QStringLiteral("季度报表\n第二行"));
    });
    EXPECT_EQ(comment.ask(), std::optional<std::string>("季度报表\n第二行"));
}

// A command on the worker thread: the window opens, the title and figures arrive, a question is
// answered in its dialog, a message reaches the error list, and (without a visible display)
// the run ends without waiting and returns the command's result.
TEST(WindowSession, RunsTheCommandOffTheWindowThreadAndAsksThroughDialogs)
{
    WindowSession session({/*visible_display=*/false, /*tray_available=*/false, {}});
    std::atomic<bool> window_seen{false};
    archive::ReplaceAnswer answer = archive::ReplaceAnswer::kNo;
    press_when_shown(QStringLiteral("REPLACEFILEDLG"), QStringLiteral("yesToAll"), [&](QWidget*) {
        window_seen = session.command_window() != nullptr && session.command_window()->isVisible() &&
                      session.command_window()->objectName() == QStringLiteral("CMDWNDEXTRACT");
    });
    const int result = session.run([&](const command::FrontEndFactory& factory) {
        command::FrontEndOptions options;
        const command::StringTable table;
        auto host = factory(table, options);
        host->begin_command("X", 1);
        host->show_status(522, "/data/in/arc.qza");
        host->show_status(545, "sub/ZNACHENIE.DB");
        host->show_progress(10, 20);
        host->show_overall(30, 60);
        answer = host->ask_replace("/tmp/ZNACHENIE.DB", 20, 0);
        host->report("arc.qza", 505, {"ZNACHENIE.DB"});
        host->raise(archive::ErrorLevel::kCrc);
        return static_cast<int>(host->level());
    });
    EXPECT_EQ(result, 3);
    EXPECT_EQ(answer, archive::ReplaceAnswer::kYesToAll);
    EXPECT_TRUE(window_seen);
    EXPECT_EQ(session.command_window(), nullptr);        // gone with the command
    ASSERT_NE(session.error_list(), nullptr);
    EXPECT_EQ(session.error_list()->rows().text(), "   1   arc.qza: CRC 失败于 ZNACHENIE.DB。文件被破坏\r\n");
    const ProgressSnapshot s = session.progress().snapshot();
    EXPECT_EQ(s.title, "正在从 arc.qza 中释放");
    EXPECT_EQ(s.name, "ZNACHENIE.DB");
}

// The command line's boxes wait for their OK where a person sees them, and are list rows where
// nobody does.
TEST(WindowSession, CommandLineMessagesAreBoxesOfTheirOwn)
{
    WindowSession session({/*visible_display=*/true, /*tray_available=*/false, {}});
    QString error_caption, warning_text;
    press_when_shown(QStringLiteral("ERRORBOX"), QString(), [&](QWidget* w) {
        error_caption = w->windowTitle();
        qobject_cast<QDialog*>(w)->accept();
        press_when_shown(QStringLiteral("WARNINGBOX"), QString(), [&](QWidget* b) {
            warning_text = b->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
            qobject_cast<QDialog*>(b)->accept();
        });
    });
    const int result = session.run([](const command::FrontEndFactory& factory) {
        const command::StringTable table;
        auto host = factory(table, {});
        host->report({}, 881, {"Q"});
        host->report("/in/missing.qza", 880);
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(error_caption, QStringLiteral("错误"));
    EXPECT_EQ(warning_text, QStringLiteral("/in/missing.qza\n没有档案文件被发现"));
    EXPECT_EQ(session.error_list(), nullptr);

    WindowSession unseen({/*visible_display=*/false, /*tray_available=*/false, {}});
    unseen.run([](const command::FrontEndFactory& factory) {
        const command::StringTable table;
        factory(table, {})->report({}, 882, {"-zz"});
        return 0;
    });
    ASSERT_NE(unseen.error_list(), nullptr);
    EXPECT_EQ(unseen.error_list()->rows().text(), "   1   未知选项“-zz”\r\n");
}

// With a visible display the run waits until the error list is closed.
TEST(WindowSession, WaitsForTheErrorListWhereAPersonCanSeeIt)
{
    WindowSession session({/*visible_display=*/true, /*tray_available=*/false, {}});
    bool closed_after_command = false;
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&] {
        // The command has ended (its window is gone) and the list still waits: close it.
        if (session.error_list() != nullptr && session.command_window() == nullptr &&
            session.error_list()->isVisible()) {
            closed_after_command = true;
            session.error_list()->findChild<QPushButton*>(QStringLiteral("1"))->click();
            timer->stop();
        }
    });
    timer->start();
    const int result = session.run([](const command::FrontEndFactory& factory) {
        const command::StringTable table;
        auto host = factory(table, {});
        host->begin_command("T", 1);
        host->report("a.qza", 682);
        return 0;
    });
    delete timer;
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(closed_after_command);
}

// Background mode without a notification area: the small window shows the percentage and its
// tip; its cancel ends the command at the next periodic check with level 255.
TEST(WindowSession, BackgroundWindowShowsProgressAndItsCancelEndsTheCommand)
{
    WindowSession session({/*visible_display=*/false, /*tray_available=*/false, {}});
    std::atomic<bool> saw_figures{false};
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&] {
        BackgroundIcon* icon = session.background_icon();
        if (icon == nullptr || icon->window() == nullptr || !icon->window()->isVisible())
            return;
        EXPECT_TRUE(session.command_window() == nullptr || !session.command_window()->isVisible());
        if (icon->tip() == QStringLiteral("50% 已完成") && icon->bar_height() == 8u) {
            saw_figures = true;
            icon->window()->findChild<QPushButton*>(QStringLiteral("125"))->click();
            timer->stop();
        }
    });
    timer->start();
    const int result = session.run([](const command::FrontEndFactory& factory) {
        const command::StringTable table;
        command::FrontEndOptions options;
        options.background = true;
        auto host = factory(table, options);
        host->begin_command("A", 0);
        host->show_status(520, "/out/new.qza");
        host->show_overall(500, 1000);
        try {
            for (;;)                        // the periodic check of a long command
                host->check_cancel();
        } catch (const archive::ErrorExit& e) {
            host->raise(e.level);
        }
        host->report({}, 682);              // no message while a cancel is pending
        return static_cast<int>(host->level());
    });
    delete timer;
    EXPECT_EQ(result, 255);
    EXPECT_TRUE(saw_figures);
    EXPECT_EQ(session.error_list(), nullptr);
}

// The volume and repair questions reach their dialogs from the command's thread, and a repair
// window stays, finished, with its log until it is closed.
TEST(WindowSession, VolumeAndRepairQuestionsAndTheFinishedRepairWindow)
{
    WindowSession session({/*visible_display=*/true, /*tray_available=*/false, {}});
    press_when_shown(QStringLiteral("REPAIRDLG"), QStringLiteral("ok"), [](QWidget*) {
        press_when_shown(QStringLiteral("REPAIRSUSPDLG"), QStringLiteral("all"), [](QWidget*) {
            press_when_shown(QStringLiteral("CREATEVOLDLG"), QStringLiteral("createAll"), [](QWidget*) {
                press_when_shown(QStringLiteral("ASKNEXTVOL"), QStringLiteral("cancel"));
            });
        });
    });
    QStringList log;
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&] {
        CommandWindow* w = session.command_window();
        if (w == nullptr || w->findChild<QPushButton*>(QStringLiteral("2"))->text() != QStringLiteral("关闭"))
            return;
        auto* list = w->findChild<QListWidget*>(QStringLiteral("101"));
        for (int i = 0; i < list->count(); ++i)
            log << list->item(i)->text();
        w->findChild<QPushButton*>(QStringLiteral("2"))->click();
        timer->stop();
    });
    timer->start();
    std::optional<std::string> folder, next_volume = std::string("unset");
    command::VolumeAnswer volume = command::VolumeAnswer::kNo;
    command::HeaderAnswer header = command::HeaderAnswer::kReject;
    const int result = session.run([&](const command::FrontEndFactory& factory) {
        const command::StringTable table;
        auto host = factory(table, {});
        host->begin_command("R", 1);
        folder = host->ask_repair_folder("/tmp");
        host->add_repair_log("构造 _reconst.qza");
        header = host->ask_suspicious_header("x.db");
        host->add_repair_log("发现 x.db");
        volume = host->ask_create_volume("arc.q01");
        next_volume = host->ask_next_volume("arc.q02");
        return 0;
    });
    delete timer;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(folder, std::optional<std::string>("/tmp"));
    EXPECT_EQ(header, command::HeaderAnswer::kAcceptAll);
    EXPECT_EQ(volume, command::VolumeAnswer::kCreateAll);
    EXPECT_EQ(next_volume, std::nullopt);
    EXPECT_EQ(log, (QStringList{QStringLiteral("构造 _reconst.qza"), QStringLiteral("发现 x.db")}));
}

// An encrypted entry met without a password asks in GETPASSWORD1, once for the command: the
// answer decrypts every entry, Cancel stops the archive as Ctrl+D does on the console, and in
// background mode nobody is asked and the entry is skipped with 1185.
TEST(WindowSession, EncryptedEntryAsksForThePasswordInItsDialog)
{
    const testing::TempDir dir;
    testing::write_file(dir / "ZNACHENIE.DB", "values");
    testing::write_file(dir / "SORG.DB", "organisation");
    const std::string arc = (dir / "e.qza").string();
    std::vector<std::string> add = {"a", "-ibck", "-ep", "-pkey1", arc, (dir / "ZNACHENIE.DB").string(),
                                    (dir / "SORG.DB").string()};
    ASSERT_EQ(command::run_kelpak(add, dir.path()), 0);

    // Answers every GETPASSWORD1 that shows, counting them, until the command ends.
    auto extract_answering = [&](std::vector<std::string> args, const QString& button,
                                 WindowSession& session, int& asked) {
        bool echo_hidden = true;
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() != QStringLiteral("GETPASSWORD1") || !w->isVisible())
                    continue;
                ++asked;
                auto* edit = w->findChild<QLineEdit*>(QStringLiteral("password"));
                echo_hidden = echo_hidden && edit->echoMode() == QLineEdit::Password;
                edit->setText(QStringLiteral("key1"));
                w->findChild<QPushButton*>(button)->click();
            }
        });
        timer->start();
        const int result = session.run([&](const command::FrontEndFactory& factory) {
            return command::run_kelpak(args, dir.path(), factory);
        });
        delete timer;
        EXPECT_TRUE(echo_hidden);
        return result;
    };
    {
        WindowSession session({/*visible_display=*/false, /*tray_available=*/false, {}});
        int asked = 0;
        EXPECT_EQ(extract_answering({"x", arc, (dir / "o1").string() + "/"}, QStringLiteral("ok"), session, asked), 0);
        EXPECT_EQ(asked, 1);                             // once for both entries
        EXPECT_EQ(testing::read_file(dir / "o1" / "ZNACHENIE.DB"), "values");
        EXPECT_EQ(testing::read_file(dir / "o1" / "SORG.DB"), "organisation");
    }
    {
        WindowSession session({/*visible_display=*/false, /*tray_available=*/false, {}});
        int asked = 0;
        EXPECT_EQ(extract_answering({"x", arc, (dir / "o2").string() + "/"}, QStringLiteral("cancel"), session, asked), 1);
        EXPECT_EQ(asked, 1);                             // the archive stopped at the first entry
        EXPECT_FALSE(std::filesystem::exists(dir / "o2" / "ZNACHENIE.DB"));
        EXPECT_FALSE(std::filesystem::exists(dir / "o2" / "SORG.DB"));
    }
    {
        WindowSession session({/*visible_display=*/false, /*tray_available=*/false, {}});
        int asked = 0;
        EXPECT_EQ(extract_answering({"x", "-ibck", arc, (dir / "o3").string() + "/"}, QStringLiteral("ok"), session, asked), 1);
        EXPECT_EQ(asked, 0);
        EXPECT_FALSE(std::filesystem::exists(dir / "o3" / "ZNACHENIE.DB"));
        ASSERT_NE(session.error_list(), nullptr);
        EXPECT_NE(session.error_list()->rows().text().find("ZNACHENIE.DB 已加密：需要口令 (-p)"), std::string::npos)
            << session.error_list()->rows().text();
    }
}

// "后台处理(&B)" hides the window behind the icon (here the small window); "还原" brings it back.
TEST(WindowSession, BackgroundButtonAndRestore)
{
    WindowSession session({/*visible_display=*/false, /*tray_available=*/false, {}});
    int step = 0;
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&] {
        CommandWindow* w = session.command_window();
        BackgroundIcon* icon = session.background_icon();
        if (step == 0 && w != nullptr && w->isVisible()) {
            w->findChild<QPushButton*>(QStringLiteral("110"))->click();
            step = 1;
        } else if (step == 1 && icon != nullptr && icon->window()->isVisible() && !w->isVisible()) {
            icon->window()->findChild<QPushButton*>(QStringLiteral("124"))->click();
            step = 2;
        } else if (step == 2 && session.background_icon() == nullptr && w != nullptr && w->isVisible()) {
            w->findChild<QPushButton*>(QStringLiteral("2"))->click();     // cancel
            step = 3;
            timer->stop();
        }
    });
    timer->start();
    const int result = session.run([](const command::FrontEndFactory& factory) {
        const command::StringTable table;
        auto host = factory(table, {});
        host->begin_command("A", 0);
        try {
            for (;;)
                host->check_cancel();
        } catch (const archive::ErrorExit& e) {
            host->raise(e.level);
        }
        return static_cast<int>(host->level());
    });
    delete timer;
    EXPECT_EQ(step, 3);
    EXPECT_EQ(result, 255);
}

}  // namespace
}  // namespace archiver::gui
