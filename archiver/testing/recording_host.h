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
    long checks = 0;

    void report(std::string_view archive, int id, std::initializer_list<std::string_view> args) override;
    void report_detail(std::string_view) override {}
    void raise(archive::ErrorLevel level) override;
    archive::ErrorLevel level() const override { return level_; }
    void check_cancel() override;
    void request_cancel() override { cancelled_ = true; }
    archive::ReplaceAnswer ask_replace(const std::string&, std::uint64_t, std::uint32_t) override;
    std::optional<std::string> ask_new_name(const std::string&) override;

    bool has(int id) const;
    int count(int id) const;
    std::vector<int> ids() const;

private:
    archive::ErrorLevel level_ = archive::ErrorLevel::kSuccess;
    bool cancelled_ = false;
};

}  // namespace archiver::testing
