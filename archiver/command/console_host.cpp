#include "archiver/command/console_host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "archiver/archive/extract.h"
#include "archiver/archive/names.h"
#include "archiver/command/command_record.h"
#include "archiver/command/window_texts.h"

namespace archiver::command {

using archive::ErrorLevel;
using archive::ReplaceAnswer;
namespace msg = archive::msg;
namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t g_cancel = 0;

extern "C" void on_cancel_signal(int) { g_cancel = 1; }

std::string dos_time_text(std::uint32_t dos_time)
{
    const std::time_t t = static_cast<std::time_t>(archive::dos_time_to_unix(dos_time));
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

}  // namespace

void install_cancel_handlers()
{
    struct sigaction sa{};
    sa.sa_handler = on_cancel_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);       // the terminal was closed under a running command
    // A file size limit must fail the write (EFBIG, reported as a full disk) rather than kill
    // the process, so the clean-up still deletes the unfinished output.
    ::signal(SIGXFSZ, SIG_IGN);
    // Messages and listings into a pipe whose reader has gone are lost, not fatal: the command
    // still ends through its clean-up with its own error level.
    ::signal(SIGPIPE, SIG_IGN);
}

bool cancel_signalled() { return g_cancel != 0; }

std::optional<archive::Secret> read_password_no_echo(const std::string& prompt)
{
    // Echo goes off, and what was typed ahead is dropped, before the prompt shows: an answer
    // typed after the prompt (by a person or a test) must never be flushed away with it.
    termios old_mode{};
    const bool is_tty = ::tcgetattr(STDIN_FILENO, &old_mode) == 0;
    if (is_tty) {
        termios quiet = old_mode;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        quiet.c_lflag |= ICANON;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    char line[kMaxPasswordLength + 2] = {};
    std::size_t size = 0;
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n <= 0) {
            ended = size == 0;
            break;
        }
        if (c == '\n' || c == '\r')
            break;
        if (size < kMaxPasswordLength)
            line[size++] = c;
    }
    if (is_tty)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_mode);
    std::fprintf(stderr, "\n");
    std::optional<archive::Secret> result;
    if (!ended)
        result = archive::Secret(std::string_view(line, size));
    volatile char* p = line;
    for (std::size_t i = 0; i < sizeof line; ++i)
        p[i] = 0;
    return result;
}

std::size_t display_width(std::string_view text)
{
    std::size_t width = 0;
    for (char32_t c : archive::utf8_to_u32(text))
        width += (c >= 0x1100 && (c <= 0x115F || (c >= 0x2E80 && c <= 0xA4CF) ||
                                  (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                                  (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                                  (c >= 0xFFE0 && c <= 0xFFE6)))
                     ? 2
                     : 1;
    return width;
}

std::string printable(std::string_view text, bool keep_line_breaks)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' && keep_line_breaks) {
            out.push_back('\n');
        } else if (c < 0x20 || c == 0x7F) {
            out.push_back('?');
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out.push_back('?');                 // U+0080..U+009F
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

ConsoleHost::ConsoleHost(const StringTable& strings, ConsoleOptions options)
    : strings_(strings), options_(std::move(options)),
      log_(strings, options_.log, options_.log_path, options_.limit_log, options_.log_size_kb),
      beeps_(options_.sound && options_.show_progress)
{
}

std::unique_ptr<FrontEnd> make_console_front_end(const StringTable& strings,
                                                 const FrontEndOptions& front)
{
    ConsoleOptions options;
    options.background = front.background;
    options.show_progress = !front.background && ::isatty(STDERR_FILENO) == 1;
    options.can_ask = !front.background && ::isatty(STDIN_FILENO) == 1;
    options.sound = front.sound;
    options.log = front.log;
    options.log_path = front.log_path;
    options.limit_log = front.limit_log;
    options.log_size_kb = front.log_size_kb;
    if (const char* ms = std::getenv("KELPAK_TEST_PROGRESS_MS")) {
        options.progress_delay = std::chrono::milliseconds(std::strtol(ms, nullptr, 10));
        options.progress_interval = options.progress_delay;
    }
    return std::make_unique<ConsoleHost>(strings, std::move(options));
}

void ConsoleHost::write_line(const std::string& text)
{
    clear_progress();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void ConsoleHost::report(std::string_view archive, int id,
                         std::initializer_list<std::string_view> args)
{
    if (cancel_signalled())
        return;                              // no message while a cancel is pending
    const std::string text = printable(message_text(strings_, archive, id, args), /*keep_line_breaks=*/true);
    write_log(archive, text);
    // Continuation lines of a message line up under its text.
    std::string shown;
    for (char c : text) {
        shown.push_back(c);
        if (c == '\n')
            shown += "       ";
    }
    char number[16];
    std::snprintf(number, sizeof number, "%4zu   ", ++numbered_);
    write_line(number + shown);
    if (beeps_.allow())
        std::fputc('\a', stderr);
}

void ConsoleHost::report_detail(std::string_view text)
{
    if (cancel_signalled())
        return;
    write_log({}, printable(text));
    write_line("       " + printable(text));
}

void ConsoleHost::raise(ErrorLevel level) { level_ = combined_level(level_, level); }

void ConsoleHost::check_cancel()
{
    if (cancel_signalled())
        archive::error_exit(ErrorLevel::kCancelled);
}

void ConsoleHost::request_cancel() { g_cancel = 1; }

void ConsoleHost::write_log(std::string_view archive, const std::string& text)
{
    if (!log_.append(archive, text))
        report({}, msg::kCannotOpen, {log_.path().string()});
}

void ConsoleHost::clear_progress()
{
    if (!progress_visible_)
        return;
    std::fputs("\r\x1b[K", stderr);
    progress_visible_ = false;
}

void ConsoleHost::draw_progress(bool force)
{
    if (!options_.show_progress)
        return;
    const auto now = Clock::now();
    // Short commands draw nothing; long ones refresh ten times a second.
    if (now - start_ < options_.progress_delay)
        return;
    if (!force && now - last_draw_ < options_.progress_interval)
        return;
    last_draw_ = now;
    // A long name keeps its end, cut at whole characters and measured in cells, so the line
    // stays one terminal row and is redrawn in place.
    std::string name = printable(name_);
    const std::size_t name_cells = overall_total_ != 0 ? 30 : 50;
    if (display_width(name) > name_cells) {
        std::u32string text = archive::utf8_to_u32(name);
        std::size_t start = text.size();
        std::size_t width = 0;
        while (start > 0) {
            const std::size_t w = display_width(archive::u32_to_utf8(text.substr(start - 1, 1)));
            if (width + w > name_cells - 3)
                break;
            width += w;
            --start;
        }
        name = "..." + archive::u32_to_utf8(text.substr(start));
    }
    std::string line = operation_ + " " + name;
    char figures[96];
    std::snprintf(figures, sizeof figures, " %3u%%", percent_);
    line += figures;
    if (overall_total_ != 0) {
        // The whole command's share and its times, as the window shows them.
        const auto elapsed_ms = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count());
        std::snprintf(figures, sizeof figures, "  %s %3u%% %s", strings_.text(wnd::kOverall).c_str(),
                      progress_percent(overall_done_, overall_total_),
                      clock_text(elapsed_ms / 1000).c_str());
        line += figures;
        if (shows_estimate_)
            line += " / " + clock_text(estimated_seconds(overall_done_, overall_total_, elapsed_ms));
    }
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    progress_visible_ = true;
}

void ConsoleHost::show_status(int operation, std::string_view name)
{
    operation_ = strings_.text(operation);
    const std::size_t slash = name.find_last_of("\\/");
    name_ = std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
    // Texts with a conversion ("正在创建档案文件 %s", "%d 个文件被发现") take the name inside.
    if (operation_.find('%') != std::string::npos) {
        operation_ = format_text(operation_, {name_});
        name_.clear();
    }
    percent_ = 0;
    draw_progress(false);
}

void ConsoleHost::show_progress(std::uint64_t done, std::uint64_t total)
{
    percent_ = progress_percent(done, total);
    draw_progress(false);
}

void ConsoleHost::show_overall(std::uint64_t done, std::uint64_t total)
{
    overall_done_ = done;
    overall_total_ = total;
    draw_progress(false);
}

void ConsoleHost::begin_command(const std::string& command, std::size_t archive_count)
{
    shows_estimate_ = command_shape(command, archive_count).shows_estimate;
}

void ConsoleHost::end_command(std::uint64_t elapsed_ms)
{
    clear_progress();
    const bool cancelled = level_ == ErrorLevel::kCancelled;
    if (cancelled)
        std::fprintf(stderr, "%s\n", strings_.text(msg::kUserBreak).c_str());
    else if (wants_completion_beep(options_.sound && options_.show_progress, elapsed_ms, cancelled))
        std::fputc('\a', stderr);             // the completion beep of a long command
}

bool ConsoleHost::ask_overwrite(const std::string& name)
{
    return ask_yes_no(strings_.text(msg::kOverwriteCaption) + ": " +
                      strings_.format(msg::kOverwritePrompt, {printable(name)}));
}

std::optional<archive::Secret> ConsoleHost::ask_password()
{
    if (!options_.can_ask)
        return std::nullopt;
    clear_progress();
    // The prompt text is fixed: the password itself never reaches a message or the log.
    return read_password_no_echo("口令：");
}

archive::PasswordReply ConsoleHost::ask_entry_password(const std::string& /*entry*/)
{
    if (!options_.can_ask)
        return {};
    clear_progress();
    // GETPASSWORD1 on the console: its caption as the prompt, no echo.
    std::optional<archive::Secret> typed = read_password_no_echo(strings_.text(msg::kEnterPassword) + "：");
    archive::PasswordReply reply;
    reply.asked = true;
    if (typed && !typed->empty())
        reply.password = std::move(*typed);
    return reply;
}

std::optional<std::string> ConsoleHost::read_answer(const std::string& prompt)
{
    if (!options_.can_ask)
        return std::nullopt;
    clear_progress();
    std::fputs(printable(prompt, /*keep_line_breaks=*/true).c_str(), stderr);
    std::fflush(stderr);
    std::string line;
    for (;;) {
        // A cancel that arrives between the prompt and the read must not leave the read
        // waiting: look at the request between short waits.
        if (cancel_signalled()) {
            std::fputc('\n', stderr);
            check_cancel();
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, 1, 200);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        char c = 0;
        const ssize_t n = ready > 0 ? ::read(STDIN_FILENO, &c, 1) : -1;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

ReplaceAnswer ConsoleHost::ask_replace(const std::string& name, std::uint64_t size,
                                       std::uint32_t dos_time)
{
    for (;;) {
        const std::optional<std::string> answer = read_answer(
            strings_.format(msg::kReplacePrompt, {printable(name), std::to_string(size), dos_time_text(dos_time)}));
        if (!answer)
            return ReplaceAnswer::kNo;
        const char c = answer->empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>((*answer)[0])));
        switch (c) {
        case 'y': return ReplaceAnswer::kYes;
        case 'n': return ReplaceAnswer::kNo;
        case 'a': return ReplaceAnswer::kYesToAll;
        case 's': return ReplaceAnswer::kNoToAll;
        case 'r': return ReplaceAnswer::kRename;
        case 'c': return ReplaceAnswer::kCancel;
        default: break;
        }
    }
}

std::optional<std::string> ConsoleHost::ask_new_name(const std::string&)
{
    std::optional<std::string> answer = read_answer(strings_.text(msg::kRenamePrompt));
    if (answer && answer->empty())
        return std::nullopt;
    return answer;
}

std::optional<std::string> ConsoleHost::ask_next_volume(const std::string& name)
{
    // ASKNEXTVOL on the terminal: Enter looks again (a disk may have been changed), a path
    // names the volume, end of input cancels.
    return read_answer(strings_.text(wnd::kNextVolumeCaption) + ": " +
                       strings_.format(wnd::kNextVolumeText, {printable(name)}) + "\n" +
                       strings_.text(msg::kNextVolumePrompt));
}

archive::VolumeAnswer ConsoleHost::ask_create_volume(const std::string& name)
{
    if (!options_.can_ask)
        return archive::VolumeAnswer::kYes;
    for (;;) {
        const std::optional<std::string> answer =
            read_answer(strings_.format(msg::kCreateVolumePrompt, {printable(name)}));
        if (!answer)
            return archive::VolumeAnswer::kNo;
        const char c = answer->empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>((*answer)[0])));
        if (c == 'y')
            return archive::VolumeAnswer::kYes;
        if (c == 'n')
            return archive::VolumeAnswer::kNo;
        if (c == 'a')
            return archive::VolumeAnswer::kCreateAll;
    }
}

std::optional<bool> ConsoleHost::ask_disk_full()
{
    if (!options_.can_ask)
        return std::nullopt;
    // 837 with its caption; Enter is OK, end of input Cancel.
    return read_answer(strings_.text(wnd::kDiskFullCaption) + ": " + strings_.text(wnd::kDiskFull) + " " +
                       strings_.text(msg::kDiskFullPrompt))
        .has_value();
}

HeaderAnswer ConsoleHost::ask_suspicious_header(const std::string& name)
{
    if (!options_.can_ask)
        return HeaderAnswer::kReject;
    for (;;) {
        const std::optional<std::string> answer =
            read_answer(strings_.format(wnd::kSuspiciousHeader, {printable(name)}) + " [Y]是 [N]否 [A]全部：");
        if (!answer)
            return HeaderAnswer::kReject;
        const char c = answer->empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>((*answer)[0])));
        if (c == 'y')
            return HeaderAnswer::kAccept;
        if (c == 'a')
            return HeaderAnswer::kAcceptAll;
        if (c == 'n')
            return HeaderAnswer::kReject;
    }
}

void ConsoleHost::add_repair_log(const std::string& line)
{
    if (options_.background)
        return;
    clear_progress();
    std::printf("%s\n", printable(line).c_str());
    std::fflush(stdout);
}

bool ConsoleHost::ask_repair_question(int text_id, bool default_answer)
{
    if (!options_.can_ask)
        return default_answer;
    return ask_yes_no(strings_.text(text_id) + " [Y]是 [N]否：");
}

bool ConsoleHost::ask_yes_no(const std::string& prompt)
{
    for (;;) {
        const std::optional<std::string> answer = read_answer(prompt);
        if (!answer)
            return false;
        const char c = answer->empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>((*answer)[0])));
        if (c == 'y')
            return true;
        if (c == 'n')
            return false;
    }
}

}  // namespace archiver::command
