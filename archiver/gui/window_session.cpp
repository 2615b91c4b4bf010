#include "archiver/gui/window_session.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "archiver/command/console_host.h"
#include "archiver/command/progress_figures.h"
#include "archiver/command/window_texts.h"
#include "archiver/gui/background_icon.h"
#include "archiver/gui/command_window.h"
#include "archiver/gui/dialogs.h"
#include "archiver/gui/error_list_dialog.h"
#include "archiver/gui/gui_text.h"
#include "archiver/gui/window_host.h"

namespace archiver::gui {

namespace wnd = command::wnd;
using command::CommandWindowKind;

namespace {

constexpr int kRefreshMs = 50;       // 20 refreshes a second at most

void center_on_screen(QWidget* w)
{
    w->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}

}  // namespace

WindowSession::WindowSession(SessionOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options))
{
    refresh_timer_ = new QTimer(this);
    refresh_timer_->setInterval(kRefreshMs);
    connect(refresh_timer_, &QTimer::timeout, this, &WindowSession::refresh);
    signal_watch_ = new QTimer(this);
    signal_watch_->setInterval(200);
    connect(signal_watch_, &QTimer::timeout, this, &WindowSession::watch_signals);
}

void WindowSession::watch_signals()
{
    // SIGTERM, SIGINT or SIGHUP: the command is cancelled at its next check, a question that
    // holds it is closed with its cancel answer, and a process that only waits on the error
    // list ends; nothing keeps a terminated archiver alive.
    if (!command::cancel_signalled())
        return;
    request_cancel();
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
    if (!command_running_ && loop_ != nullptr)
        loop_->quit();
}

WindowSession::~WindowSession()
{
    delete command_window_;
    delete error_list_;
}

command::FrontEndFactory WindowSession::factory()
{
    return [this](const command::StringTable& strings, const command::FrontEndOptions& options) {
        strings_ = strings;          // the window thread waits in its loop: nothing reads it yet
        return std::unique_ptr<command::FrontEnd>(std::make_unique<WindowHost>(*this, strings, options));
    };
}

int WindowSession::run(const std::function<int(const command::FrontEndFactory&)>& command)
{
    int result = 0;
    const command::FrontEndFactory make_host = factory();
    std::unique_ptr<QThread> worker(QThread::create([&] { result = command(make_host); }));
    // Queued: the worker's last messages and questions reach this thread before the end does.
    connect(worker.get(), &QThread::finished, this, &WindowSession::command_finished, Qt::QueuedConnection);
    QEventLoop loop;
    loop_ = &loop;
    command_running_ = true;
    started_ = std::chrono::steady_clock::now();
    worker->start();
    signal_watch_->start();
    loop.exec();
    signal_watch_->stop();
    worker->wait();
    loop_ = nullptr;
    return result;
}

void WindowSession::open_command(command::CommandShape shape, bool background, int priority)
{
    priority_ = priority;
    started_ = std::chrono::steady_clock::now();
    if (!shape.has_window)
        return;
    delete command_window_;
    command_window_ = new CommandWindow(strings_, shape);
    connect(command_window_, &CommandWindow::cancelRequested, this, &WindowSession::request_cancel);
    connect(command_window_, &CommandWindow::backgroundRequested, this, &WindowSession::enter_background);
    if (shape.kind == CommandWindowKind::kAdd)
        tip_ = qformat(strings_, wnd::kTrayDone, {"0"});
    refresh_timer_->start();
    if (background) {
        enter_background();
        return;
    }
    center_on_screen(command_window_);
    command_window_->show();
    trace(QStringLiteral("shown ") + command_window_->objectName());
}

void WindowSession::enter_background()
{
    if (icon_ != nullptr)
        return;
    icon_ = std::make_unique<BackgroundIcon>(strings_, options_.tray_available);
    connect(icon_.get(), &BackgroundIcon::restoreRequested, this, &WindowSession::restore_from_background);
    connect(icon_.get(), &BackgroundIcon::cancelRequested, this, &WindowSession::request_cancel);
    const ProgressSnapshot state = progress_.snapshot();
    if (tip_.isEmpty())
        tip_ = qstr(state.title);
    seen_stamp_ = std::max(seen_stamp_, state.title_stamp);
    icon_->show(tip_.isEmpty() ? QStringLiteral("Kelpak") : tip_);
    if (command_window_ != nullptr)
        command_window_->hide();
    set_worker_nice(command::nice_of_priority(0));
    trace(icon_->uses_tray() ? QStringLiteral("background tray") : QStringLiteral("background window"));
}

void WindowSession::restore_from_background()
{
    if (icon_ == nullptr)
        return;
    icon_.reset();
    // Raising the priority back needs a right an ordinary user may not have; then the command
    // simply goes on at the idle one.
    set_worker_nice(command::nice_of_priority(priority_));
    if (command_window_ != nullptr) {
        center_on_screen(command_window_);
        command_window_->show();
        command_window_->raise();
        command_window_->activateWindow();
    }
    trace(QStringLiteral("restored"));
}

void WindowSession::set_worker_nice(int nice) const
{
    if (worker_tid_ != 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(worker_tid_.load()), nice);
}

void WindowSession::refresh()
{
    const ProgressSnapshot state = progress_.snapshot();
    const auto elapsed_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_).count());
    if (icon_ != nullptr) {
        // The tip follows the title when it changes, and the percentage when the figures move:
        // whichever of the two changed last.
        if (state.overall_stamp > seen_stamp_ && state.overall_stamp > state.title_stamp)
            tip_ = qformat(strings_, wnd::kTrayDone,
                           {std::to_string(command::progress_percent(state.overall_done, state.overall_total))});
        else if (state.title_stamp > seen_stamp_)
            tip_ = qstr(state.title);
        seen_stamp_ = std::max(state.title_stamp, state.overall_stamp);
        icon_->update_figures(command::progress_percent(state.overall_done, state.overall_total), tip_);
        return;
    }
    seen_stamp_ = std::max(state.title_stamp, state.overall_stamp);
    if (command_window_ != nullptr && command_window_->isVisible())
        command_window_->refresh(state, elapsed_ms);
}

void WindowSession::add_message(const QString& text)
{
    if (error_list_ == nullptr) {
        error_list_ = new ErrorListDialog(strings_);
        if (command_window_ != nullptr && command_window_->isVisible()) {
            error_list_->move(command_window_->x(), command_window_->y() + 100);
        } else {
            center_on_screen(error_list_);
        }
        error_list_->show();
    }
    error_list_->add_message(text);
}

void WindowSession::add_detail(const QString& text)
{
    if (error_list_ == nullptr)
        add_message(QString());
    error_list_->add_detail(text);
}

void WindowSession::show_box(bool is_error, const QString& caption, const QString& text)
{
    if (!options_.visible_display) {
        add_message(text);
        return;
    }
    QMessageBox box(is_error ? QMessageBox::Critical : QMessageBox::Warning, caption, text,
                    QMessageBox::Ok, dialog_parent());
    box.setObjectName(is_error ? QStringLiteral("ERRORBOX") : QStringLiteral("WARNINGBOX"));
    box.exec();
}

void WindowSession::add_repair_log(const QString& line)
{
    if (command_window_ != nullptr)
        command_window_->add_log_line(line);
}

void WindowSession::beep()
{
    QApplication::beep();
}

QWidget* WindowSession::dialog_parent() const
{
    if (command_window_ != nullptr && command_window_->isVisible())
        return command_window_;
    return nullptr;
}

archive::ReplaceAnswer WindowSession::ask_replace(const std::string& name, std::uint64_t size,
                                                  std::uint32_t dos_time)
{
    // A question in background mode is still asked: the dialog comes up on its own.
    ReplaceFileDialog dialog(strings_, name, size, dos_time, dialog_parent());
    return dialog.ask_answer();
}

std::optional<std::string> WindowSession::ask_new_name(const std::string& name)
{
    return gui::ask_new_name(strings_, name, dialog_parent());
}

bool WindowSession::ask_overwrite(const std::string& name)
{
    OverwriteDialog dialog(strings_, name, dialog_parent());
    const OverwriteAnswer answer = dialog.ask_answer();
    return answer == OverwriteAnswer::kYes || answer == OverwriteAnswer::kAll;
}

std::optional<archive::Secret> WindowSession::ask_password()
{
    return gui::ask_password(strings_, dialog_parent());
}

command::CommentAnswer WindowSession::ask_comment()
{
    CommentDialog dialog(strings_, dialog_parent());
    const std::optional<std::string> text = dialog.ask();
    command::CommentAnswer answer;
    answer.source = text ? command::CommentAnswer::Source::kTyped : command::CommentAnswer::Source::kCancelled;
    if (text)
        answer.text = *text;
    return answer;
}

void WindowSession::command_finished()
{
    command_running_ = false;
    refresh_timer_->stop();
    icon_.reset();
    // A list the person has closed already is not brought back to be closed again.
    const bool has_list = error_list_ != nullptr && !error_list_->rows().empty() &&
                          (error_list_->isVisible() || !options_.visible_display);
    const bool keeps_repair_window = command_window_ != nullptr &&
                                     command_window_->shape().kind == CommandWindowKind::kRepair &&
                                     options_.visible_display;
    if (!keeps_repair_window)
        delete command_window_;
    if (has_list) {
        const std::string rows = error_list_->rows().text();
        trace(QStringLiteral("waiting ERRORLISTDLG\n") + qstr(rows));
        if (!options_.visible_display) {
            // Nobody can close the list: print it and end.
            std::fwrite(rows.data(), 1, rows.size(), stderr);
            std::fflush(stderr);
        }
    }
    if (!options_.visible_display || (!has_list && !keeps_repair_window)) {
        trace(QStringLiteral("ended"));
        loop_->quit();
        return;
    }
    // The process ends when the person has closed the list and the finished repair window.
    if (has_list) {
        ++waiting_windows_;
        connect(error_list_, &QDialog::finished, this, &WindowSession::window_closed);
    }
    if (keeps_repair_window) {
        ++waiting_windows_;
        command_window_->set_finished();
        connect(command_window_, &QDialog::finished, this, &WindowSession::window_closed);
        if (!command_window_->isVisible())
            command_window_->show();
    }
}

void WindowSession::window_closed()
{
    if (--waiting_windows_ == 0 && loop_ != nullptr) {
        trace(QStringLiteral("ended"));
        loop_->quit();
    }
}

void WindowSession::trace(const QString& line) const
{
    if (options_.trace_path.empty())
        return;
    std::ofstream out(options_.trace_path, std::ios::app | std::ios::binary);
    out << line.toStdString() << '\n';
}

}  // namespace archiver::gui
