// A CommandHost for tests: records every message by number with its arguments, keeps the
// error level as the console does, answers questions from a script, and can request a cancel
// after a given number of periodic checks.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "archiver/archive/command_host.h"

namespace archiver::testing {

struct Recorded {
    std::string archive;
    int id;
    std::vector<std::string> args;
};

class RecordingHost : public archive::CommandHost {
public:
    std::vector<Recorded> messages;
    std::deque<archive::ReplaceAnswer> answers;      // empty: kNo, as without a terminal
    std::deque<std::string> new_names;
    int replace_questions = 0;
    long cancel_after_checks = -1;                   // -1: never
    // Volumes: the names asked for, the answers given (empty: cancel, as without a terminal).
    std::vector<std::string> next_volume_questions;
    std::deque<std::optional<std::string>> next_volume_answers;
    std::vector<std::string> create_volume_questions;
    std::deque<archive::VolumeAnswer> create_volume_answers;   // empty: yes
    int disk_full_questions = 0;
    std::deque<std::optional<bool>> disk_full_answers;          // empty: nobody to ask
    long checks = 0;

    void report(std::string_view archive, int id, std::initializer_list<std::string_view> args) override;
    void report_detail(std::string_view) override {}
    void raise(archive::ErrorLevel level) override;
    archive::ErrorLevel level() const override { return level_; }
    void check_cancel() override;
    void request_cancel() override { cancelled_ = true; }
    archive::ReplaceAnswer ask_replace(const std::string&, std::uint64_t, std::uint32_t) override;
    std::optional<std::string> ask_new_name(const std::string&) override;
    std::optional<std::string> ask_next_volume(const std::string& name) override;
    archive::VolumeAnswer ask_create_volume(const std::string& name) override;
    std::optional<bool> ask_disk_full() override;

    bool has(int id) const;
    int count(int id) const;
    std::vector<int> ids() const;

private:
    archive::ErrorLevel level_ = archive::ErrorLevel::kSuccess;
    bool cancelled_ = false;
};

}  // namespace archiver::testing
