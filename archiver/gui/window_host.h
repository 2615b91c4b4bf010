// The host of a command run with windows. Its methods run on the command's worker thread:
// figures go into the session's SharedProgress (no repaint from here), messages are posted
// to the error list, and questions wait for the window thread's dialog. The error level, the
// log and the beeps' rules are the console's.
#pragma once

#include "archiver/command/front_end.h"
#include "archiver/command/message_log.h"
#include "archiver/command/progress_figures.h"
#include "archiver/command/string_table.h"

namespace archiver::gui {

class WindowSession;

class WindowHost : public command::FrontEnd {
public:
    WindowHost(WindowSession& session, const command::StringTable& strings,
               const command::FrontEndOptions& options);

    void report(std::string_view archive, int id,
                std::initializer_list<std::string_view> args = {}) override;
    void report_detail(std::string_view text) override;
    void raise(archive::ErrorLevel level) override { level_ = command::combined_level(level_, level); }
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

    void begin_command(const std::string& command, std::size_t archive_count) override;
    void end_command(std::uint64_t elapsed_ms) override;
    bool ask_overwrite(const std::string& name) override;
    bool can_ask_password() const override { return true; }
    std::optional<archive::Secret> ask_password() override;
    command::CommentAnswer ask_comment() override;
    std::optional<std::string> ask_next_volume(const std::string& name) override;
    command::VolumeAnswer ask_create_volume(const std::string& name) override;
    std::optional<bool> ask_disk_full() override;
    command::HeaderAnswer ask_suspicious_header(const std::string& name) override;
    std::optional<std::string> ask_repair_folder(const std::string& folder) override;
    void add_repair_log(const std::string& line) override;
    bool ask_repair_question(int text_id, bool default_answer) override;

private:
    bool cancel_pending() const;
    void question_beep();

    WindowSession& session_;
    const command::StringTable& strings_;
    command::FrontEndOptions options_;
    archive::ErrorLevel level_ = archive::ErrorLevel::kSuccess;
    command::MessageLog log_;
    command::BeepLimiter beeps_;
};

}  // namespace archiver::gui
