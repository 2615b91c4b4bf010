#include "archiver/gui/window_host.h"

#include <unistd.h>

#include <QMessageBox>
#include <QMetaObject>

#include "archiver/command/console_host.h"
#include "archiver/gui/dialogs.h"
#include "archiver/gui/gui_text.h"
#include "archiver/gui/window_session.h"

namespace archiver::gui {

using archive::ErrorLevel;
namespace msg = archive::msg;

namespace {

constexpr int kFirstTitle = 520;
constexpr int kLastTitle = 529;

std::string name_part(std::string_view name)
{
    const std::size_t slash = name.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// Runs `fn` on the window thread and waits for its result.
template <class Fn>
auto on_window_thread(WindowSession& session, Fn fn) -> decltype(fn())
{
    decltype(fn()) result{};
    QMetaObject::invokeMethod(&session, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace

WindowHost::WindowHost(WindowSession& session, const command::StringTable& strings,
                       const command::FrontEndOptions& options)
    : session_(session), strings_(strings), options_(options),
      log_(strings, options.log, options.log_path, options.limit_log, options.log_size_kb),
      beeps_(options.sound)
{
}

bool WindowHost::cancel_pending() const
{
    return session_.cancel_requested() || command::cancel_signalled();
}

void WindowHost::report(std::string_view archive, int id, std::initializer_list<std::string_view> args)
{
    if (cancel_pending())
        return;                              // no message while a cancel is pending
    const std::string text = command::message_text(strings_, archive, id, args);
    if (!log_.append(archive, text))
        report({}, msg::kCannotOpen, {log_.path().string()});
    if (id == msg::kNoArchives || id == msg::kUnknownCommand || id == msg::kUnknownSwitch) {
        // A box of its own: "%s\n%s" with the archive for 880, the text alone otherwise.
        const bool is_error = id != msg::kNoArchives;
        const QString caption = qtext(strings_, is_error ? msg::kErrorCaption : msg::kWarningCaption);
        const QString body = is_error ? qstr(strings_.format(id, args))
                                      : qstr(std::string(archive) + "\n" + strings_.text(id));
        on_window_thread(session_, [&] {
            session_.show_box(is_error, caption, body);
            return 0;
        });
        return;
    }
    const QString shown = qstr(text);
    const bool beep = beeps_.allow();
    QMetaObject::invokeMethod(&session_, [session = &session_, shown, beep] {
        session->add_message(shown);
        if (beep)
            session->beep();
    }, Qt::QueuedConnection);
}

void WindowHost::report_detail(std::string_view text)
{
    if (cancel_pending())
        return;
    log_.append({}, command::printable(text));
    const QString shown = qstr(std::string(text));
    QMetaObject::invokeMethod(&session_, [session = &session_, shown] { session->add_detail(shown); },
                              Qt::QueuedConnection);
}

void WindowHost::check_cancel()
{
    if (cancel_pending())
        archive::error_exit(ErrorLevel::kCancelled);
}

void WindowHost::request_cancel() { session_.request_cancel(); }

void WindowHost::show_status(int operation, std::string_view name)
{
    if (operation >= kFirstTitle && operation <= kLastTitle) {
        session_.progress().set_title(strings_.format(operation, {name_part(name)}));
        return;
    }
    std::string text = strings_.text(operation);
    std::string shown = name_part(name);
    // Texts with a conversion ("正在删除 %s", "%d 个文件被发现") take the name inside.
    if (text.find('%') != std::string::npos) {
        text = command::format_text(text, {shown});
        shown.clear();
    }
    session_.progress().set_status(std::move(text), std::move(shown));
}

void WindowHost::show_progress(std::uint64_t done, std::uint64_t total)
{
    session_.progress().set_entry(done, total);
}

void WindowHost::show_overall(std::uint64_t done, std::uint64_t total)
{
    session_.progress().set_overall(done, total);
}

void WindowHost::question_beep()
{
    if (beeps_.allow())
        QMetaObject::invokeMethod(&session_, [session = &session_] { session->beep(); },
                                  Qt::QueuedConnection);
}

archive::ReplaceAnswer WindowHost::ask_replace(const std::string& name, std::uint64_t size,
                                               std::uint32_t dos_time)
{
    question_beep();
    return on_window_thread(session_, [&] { return session_.ask_replace(name, size, dos_time); });
}

std::optional<std::string> WindowHost::ask_new_name(const std::string& name)
{
    return on_window_thread(session_, [&] { return session_.ask_new_name(name); });
}

archive::PasswordReply WindowHost::ask_entry_password(const std::string& /*entry*/)
{
    // In background mode nobody is asked, as on the console: the entry is skipped with 1185.
    if (options_.background)
        return {};
    question_beep();
    std::optional<archive::Secret> typed = on_window_thread(session_, [&] { return session_.ask_password(); });
    archive::PasswordReply reply;
    reply.asked = true;
    // Cancel, or OK on an empty line, stops this archive as Ctrl+D does on the console.
    if (typed && !typed->empty())
        reply.password = std::move(*typed);
    return reply;
}

void WindowHost::begin_command(const std::string& command, std::size_t archive_count)
{
    session_.set_worker_thread_id(static_cast<int>(::gettid()));
    const command::CommandShape shape = command::command_shape(command, archive_count);
    const bool background = options_.background;
    const int priority = options_.priority;
    QMetaObject::invokeMethod(&session_, [session = &session_, shape, background, priority] {
        session->open_command(shape, background, priority);
    }, Qt::QueuedConnection);
}

void WindowHost::end_command(std::uint64_t elapsed_ms)
{
    if (command::wants_completion_beep(options_.sound, elapsed_ms, level_ == ErrorLevel::kCancelled))
        QMetaObject::invokeMethod(&session_, [session = &session_] { session->beep(); },
                                  Qt::QueuedConnection);
}

bool WindowHost::ask_overwrite(const std::string& name)
{
    question_beep();
    return on_window_thread(session_, [&] { return session_.ask_overwrite(name); });
}

std::optional<archive::Secret> WindowHost::ask_password()
{
    return on_window_thread(session_, [&] { return session_.ask_password(); });
}

command::CommentAnswer WindowHost::ask_comment()
{
    return on_window_thread(session_, [&] { return session_.ask_comment(); });
}

std::optional<std::string> WindowHost::ask_next_volume(const std::string& name)
{
    question_beep();
    return on_window_thread(session_, [&] { return gui::ask_next_volume(session_.strings(), name, nullptr); });
}

command::VolumeAnswer WindowHost::ask_create_volume(const std::string& name)
{
    question_beep();
    return on_window_thread(session_, [&] {
        CreateVolumeDialog dialog(session_.strings(), name);
        return dialog.ask_answer();
    });
}

std::optional<bool> WindowHost::ask_disk_full()
{
    question_beep();
    return on_window_thread(session_, [&] {
        DiskFullDialog dialog(session_.strings());
        return dialog.ask_answer();
    });
}

command::HeaderAnswer WindowHost::ask_suspicious_header(const std::string& name)
{
    question_beep();
    return on_window_thread(session_, [&] {
        SuspiciousHeaderDialog dialog(session_.strings(), name);
        return dialog.ask_answer();
    });
}

std::optional<std::string> WindowHost::ask_repair_folder(const std::string& folder)
{
    return on_window_thread(session_, [&] { return gui::ask_repair_folder(session_.strings(), folder, nullptr); });
}

void WindowHost::add_repair_log(const std::string& line)
{
    const QString shown = qstr(line);
    QMetaObject::invokeMethod(&session_, [session = &session_, shown] { session->add_repair_log(shown); },
                              Qt::QueuedConnection);
}

}  // namespace archiver::gui

namespace archiver::gui {

bool WindowHost::ask_repair_question(int text_id, bool /*default_answer*/)
{
    question_beep();
    return on_window_thread(session_, [&] {
        return QMessageBox::question(nullptr, qstr(session_.strings().text(archive::msg::kRepairCaption)),
                                     qstr(session_.strings().text(text_id))) == QMessageBox::Yes;
    });
}

}  // namespace archiver::gui
