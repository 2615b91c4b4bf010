// The console front end of a command: the error list written to stderr as numbered lines as
// messages arrive, the log `qza.log`, the error level, progress on stderr refreshed in place
// (only when stderr is a terminal and not in background mode), questions on the terminal, and
// Ctrl+C / SIGTERM as a cancel request. Without a terminal, and always in background mode,
// no question waits for a person: each takes its documented default (replace: no).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "archiver/archive/command_host.h"
#include "archiver/command/front_end.h"
#include "archiver/command/message_log.h"
#include "archiver/command/progress_figures.h"
#include "archiver/command/string_table.h"

namespace archiver::command {

struct ConsoleOptions {
    bool background = false;
    bool show_progress = false;     // stderr is a terminal and not background
    bool can_ask = false;           // stdin is a terminal and not background
    bool sound = false;
    bool log = false;
    std::filesystem::path log_path;
    bool limit_log = false;
    std::uint64_t log_size_kb = 1000;
    // Short commands draw no progress at all, long ones redraw at most ten times a second.
    // Tests of the progress line set both to 0 so that they need not wait for time to pass.
    std::chrono::milliseconds progress_delay{500};
    std::chrono::milliseconds progress_interval{100};
};

// SIGINT, SIGTERM and SIGHUP set the cancel request (without restarting interrupted reads, so a
// question on the terminal ends too). SIGXFSZ and SIGPIPE are ignored: a size limit is a write
// error and a closed message pipe loses the messages, and neither kills a command half-way.
void install_cancel_handlers();
bool cancel_signalled();

// One line from the terminal with echo off; the line buffer is wiped after use.
std::optional<archive::Secret> read_password_no_echo(const std::string& prompt);

// Width of UTF-8 text in terminal cells: CJK characters take two.
std::size_t display_width(std::string_view text);

// Text for the terminal: control characters (C0, DEL and C1) become "?", so a name from an
// archive cannot move the cursor, recolour the screen or start a line; line breaks are kept
// when asked for (the layout of a message's own continuation lines).
std::string printable(std::string_view text, bool keep_line_breaks = false);

class ConsoleHost : public FrontEnd {
public:
    ConsoleHost(const StringTable& strings, ConsoleOptions options);

    void report(std::string_view archive, int id,
                std::initializer_list<std::string_view> args = {}) override;
    void report_detail(std::string_view text) override;
    void raise(archive::ErrorLevel level) override;
    archive::ErrorLevel level() const override { return level_; }
    void check_cancel() override;
    void request_cancel() override;
    void show_status(int operation, std::string_view name) override;
    void show_progress(std::uint64_t done, std::uint64_t total) override;
    void show_overall(std::uint64_t done, std::uint64_t total) override;
    archive::ReplaceAnswer ask_replace(const std::string& name, std::uint64_t size,
                                       std::uint32_t dos_time) override;
    std::optional<std::string> ask_new_name(const std::string& name) override;
    archive::PasswordReply ask_entry_password(const std::string& entry) override;
    std::optional<std::string> ask_next_volume(const std::string& name) override;
    archive::VolumeAnswer ask_create_volume(const std::string& name) override;
    std::optional<bool> ask_disk_full() override;

    void begin_command(const std::string& command, std::size_t archive_count) override;
    void end_command(std::uint64_t elapsed_ms) override;
    // A yes/no question on the terminal (OVERWRITEDLG); no when nobody can answer.
    bool ask_overwrite(const std::string& name) override;
    bool can_ask_password() const override { return options_.can_ask; }
    // The repair: its log on standard output line by line (not in background mode), its
    // questions on the terminal; without one, the documented defaults.
    HeaderAnswer ask_suspicious_header(const std::string& name) override;
    void add_repair_log(const std::string& line) override;
    bool ask_repair_question(int text_id, bool default_answer) override;
    std::optional<archive::Secret> ask_password() override;
    // Clears the progress line before other output.
    void clear_progress();
    std::size_t message_count() const { return numbered_; }
    const StringTable& strings() const { return strings_; }

private:
    void write_line(const std::string& text);
    void write_log(std::string_view archive, const std::string& text);
    bool ask_yes_no(const std::string& prompt);
    std::optional<std::string> read_answer(const std::string& prompt);
    void draw_progress(bool force);

    const StringTable& strings_;
    ConsoleOptions options_;
    archive::ErrorLevel level_ = archive::ErrorLevel::kSuccess;
    std::size_t numbered_ = 0;
    MessageLog log_;
    BeepLimiter beeps_;

    using Clock = std::chrono::steady_clock;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_draw_{};
    bool progress_visible_ = false;
    std::string operation_;
    std::string name_;
    unsigned percent_ = 0;
    std::uint64_t overall_done_ = 0;
    std::uint64_t overall_total_ = 0;
    bool shows_estimate_ = false;
};

}  // namespace archiver::command
