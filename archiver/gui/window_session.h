// The window thread's side of a command run with windows. run() starts the command on a worker
// thread and keeps the event loop going; the command's host (WindowHost) hands texts and
// figures over through SharedProgress, posts messages to the error list, and asks questions
// with a blocking call into this thread, so a dialog is modal here while the command waits.
// When the command has ended the command window goes; the process then waits until the error
// list is closed, but only where a person can see it: without a visible display the list is
// printed to standard error and nothing waits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>

#include "archiver/archive/command_host.h"
#include "archiver/archive/secret.h"
#include "archiver/command/front_end.h"
#include "archiver/command/string_table.h"
#include "archiver/gui/background_icon.h"
#include "archiver/gui/command_window.h"
#include "archiver/gui/error_list_dialog.h"
#include "archiver/gui/shared_progress.h"

class QEventLoop;
class QTimer;

namespace archiver::gui {

struct SessionOptions {
    bool visible_display = true;     // may the process wait for a person to close a window?
    bool tray_available = true;      // QSystemTrayIcon::isSystemTrayAvailable()
    std::string trace_path;          // KELPAK_TEST_TRACE: events for the end-to-end tests
};

class WindowSession : public QObject {
    Q_OBJECT
public:
    explicit WindowSession(SessionOptions options, QObject* parent = nullptr);
    ~WindowSession() override;

    // Runs `command` on a worker thread with a factory for this session's host, and returns
    // its result once the command has ended and the error list (if any) is closed.
    int run(const std::function<int(const command::FrontEndFactory&)>& command);
    command::FrontEndFactory factory();

    // --- called on the window thread (directly, or from the host through the event queue) ---
    void set_strings(const command::StringTable& strings) { strings_ = strings; }
    const command::StringTable& strings() const { return strings_; }
    void add_repair_log(const QString& line);
    void open_command(command::CommandShape shape, bool background, int priority);
    void add_message(const QString& text);
    void add_detail(const QString& text);
    // The message boxes of the command line (880 warning, 881/882 error): they wait for the
    // person, in background mode too; where nobody sees them they are rows of the list.
    void show_box(bool is_error, const QString& caption, const QString& text);
    void beep();
    void enter_background();
    void restore_from_background();
    archive::ReplaceAnswer ask_replace(const std::string& name, std::uint64_t size, std::uint32_t dos_time);
    std::optional<std::string> ask_new_name(const std::string& name);
    bool ask_overwrite(const std::string& name);
    std::optional<archive::Secret> ask_password();
    command::CommentAnswer ask_comment();
    // The repeated refresh: at most 20 times a second.
    void refresh();

    // --- any thread ---
    SharedProgress& progress() { return progress_; }
    void request_cancel() { cancel_requested_ = true; }
    bool cancel_requested() const { return cancel_requested_; }
    void set_worker_thread_id(int tid) { worker_tid_ = tid; }

    // For tests.
    CommandWindow* command_window() const { return command_window_; }
    ErrorListDialog* error_list() const { return error_list_; }
    BackgroundIcon* background_icon() const { return icon_.get(); }
    bool is_background() const { return icon_ != nullptr; }

private:
    void command_finished();
    void watch_signals();
    void window_closed();
    void trace(const QString& line) const;
    void set_worker_nice(int nice) const;
    QWidget* dialog_parent() const;

    SessionOptions options_;
    command::StringTable strings_;
    SharedProgress progress_;
    std::atomic<bool> cancel_requested_{false};
    std::atomic<int> worker_tid_{0};
    QPointer<CommandWindow> command_window_;
    QPointer<ErrorListDialog> error_list_;
    std::unique_ptr<BackgroundIcon> icon_;
    QTimer* refresh_timer_ = nullptr;
    QTimer* signal_watch_ = nullptr;
    QEventLoop* loop_ = nullptr;
    bool command_running_ = false;
    int waiting_windows_ = 0;        // the error list and a finished repair window
    int priority_ = 1;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::uint64_t seen_stamp_ = 0;
    QString tip_;
};

}  // namespace archiver::gui
