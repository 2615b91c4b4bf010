#include "archiver/command/console_host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "archiver/archive/extract.h"
#include "archiver/archive/names.h"
#include "archiver/command/command_record.h"

namespace archiver::command {

using archive::ErrorLevel;
using archive::ReplaceAnswer;
namespace msg = archive::msg;
namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t g_cancel = 0;

extern "C" void on_cancel_signal(int) { g_cancel = 1; }

std::string now_text()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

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
    : strings_(strings), options_(std::move(options))
{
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
    std::string text = strings_.format(id, args);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!archive.empty())
        text = std::string(archive) + ": " + text;
    text = printable(text, /*keep_line_breaks=*/true);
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
    if (options_.sound && options_.show_progress) {
        const auto now = Clock::now();
        if (last_beep_ == Clock::time_point{} || now - last_beep_ >= std::chrono::seconds(5)) {
            last_beep_ = now;
            std::fputc('\a', stderr);
        }
    }
}

void ConsoleHost::report_detail(std::string_view text)
{
    if (cancel_signalled())
        return;
    write_log({}, std::string(text));
    write_line("       " + printable(text));
}

void ConsoleHost::raise(ErrorLevel level)
{
    switch (level) {
    case ErrorLevel::kSuccess:
        break;
    case ErrorLevel::kWarning:
        if (level_ == ErrorLevel::kSuccess)
            level_ = level;
        break;
    case ErrorLevel::kFatal:
        if (level_ == ErrorLevel::kSuccess || level_ == ErrorLevel::kWarning)
            level_ = level;
        break;
    default:
        level_ = level;
        break;
    }
}

void ConsoleHost::check_cancel()
{
    if (cancel_signalled())
        archive::error_exit(ErrorLevel::kCancelled);
}

void ConsoleHost::request_cancel() { g_cancel = 1; }

void ConsoleHost::write_log(std::string_view archive, const std::string& text)
{
    if (!options_.log || log_failed_)
        return;
    std::ofstream out(options_.log_path, std::ios::binary | std::ios::app);
    if (!out) {
        log_failed_ = true;
        report({}, msg::kCannotOpen, {options_.log_path.string()});
        return;
    }
    const std::string now = now_text();
    if (!have_last_log_archive_ || last_log_archive_ != archive) {
        out << "\r\n\r\n--------  " << now << ", " << strings_.text(msg::kArchiveName) << ' '
            << archive << "\r\n";
        last_log_archive_ = std::string(archive);
        have_last_log_archive_ = true;
    }
    out << "\r\n" << now << "   " << text;
    out.close();
    if (!options_.limit_log)
        return;
    std::error_code ec;
    const std::uint64_t size = fs::file_size(options_.log_path, ec);
    const std::uint64_t limit = options_.log_size_kb * 1024;
    if (ec || size <= limit)
        return;
    // Cut at the front: everything before the first line break after excess + 10,000 bytes.
    std::ifstream in(options_.log_path, std::ios::binary);
    std::vector<char> data(static_cast<std::size_t>(size));
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    std::size_t cut = static_cast<std::size_t>(std::min<std::uint64_t>(size - limit + 10000, size));
    while (cut < data.size() && data[cut] != '\n')
        ++cut;
    if (cut < data.size())
        ++cut;
    std::ofstream rewrite(options_.log_path, std::ios::binary | std::ios::trunc);
    rewrite.write(data.data() + cut, static_cast<std::streamsize>(data.size() - cut));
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
    if (!force && now - last_draw_ < std::chrono::milliseconds(100))
        return;
    last_draw_ = now;
    // A long name keeps its end, cut at whole characters and measured in cells, so the line
    // stays one terminal row and is redrawn in place.
    std::string name = printable(name_);
    if (display_width(name) > 50) {
        std::u32string text = archive::utf8_to_u32(name);
        std::size_t start = text.size();
        std::size_t width = 0;
        while (start > 0) {
            const std::size_t w = display_width(archive::u32_to_utf8(text.substr(start - 1, 1)));
            if (width + w > 47)
                break;
            width += w;
            --start;
        }
        name = "..." + archive::u32_to_utf8(text.substr(start));
    }
    std::fprintf(stderr, "\r%s %s %3u%%\x1b[K", operation_.c_str(), name.c_str(), percent_);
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
    percent_ = static_cast<unsigned>(done * 100 / (total == 0 ? 1 : total));
    draw_progress(false);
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
            strings_.format(msg::kReplacePrompt, {name, std::to_string(size), dos_time_text(dos_time)}));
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


archive::PasswordReply ConsoleHost::ask_password(const std::string& /*entry*/)
{
    if (!options_.can_ask)
        return {};
    clear_progress();
    // GETPASSWORD1 on the console: the caption as the prompt, no echo.
    std::optional<archive::Secret> typed = read_password_no_echo(strings_.text(msg::kEnterPassword) + "：");
    archive::PasswordReply reply;
    reply.asked = true;
    if (typed && !typed->empty())
        reply.password = std::move(*typed);
    return reply;
}

}  // namespace archiver::command
