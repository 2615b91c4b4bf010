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

    void report(std::string_view archive, int id, std::initializer_list<std::string_view> args) override
    {
        Recorded r{std::string(archive), id, {}};
        for (std::string_view a : args)
            r.args.emplace_back(a);
        messages.push_back(std::move(r));
    }
    void report_detail(std::string_view) override {}
    void raise(archive::ErrorLevel level) override
    {
        using archive::ErrorLevel;
        if (level == ErrorLevel::kWarning) {
            if (level_ == ErrorLevel::kSuccess)
                level_ = level;
        } else if (level == ErrorLevel::kFatal) {
            if (level_ == ErrorLevel::kSuccess || level_ == ErrorLevel::kWarning)
                level_ = level;
        } else if (level != ErrorLevel::kSuccess) {
            level_ = level;
        }
    }
    archive::ErrorLevel level() const override { return level_; }
    void check_cancel() override
    {
        ++checks;
        if (cancelled_ || (cancel_after_checks >= 0 && checks > cancel_after_checks))
            archive::error_exit(archive::ErrorLevel::kCancelled);
    }
    void request_cancel() override { cancelled_ = true; }
    archive::ReplaceAnswer ask_replace(const std::string&, std::uint64_t, std::uint32_t) override
    {
        ++replace_questions;
        if (answers.empty())
            return archive::ReplaceAnswer::kNo;
        const archive::ReplaceAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<std::string> ask_new_name(const std::string&) override
    {
        if (new_names.empty())
            return std::nullopt;
        std::string n = new_names.front();
        new_names.pop_front();
        return n;
    }

    bool has(int id) const
    {
        for (const Recorded& r : messages)
            if (r.id == id)
                return true;
        return false;
    }
    int count(int id) const
    {
        int n = 0;
        for (const Recorded& r : messages)
            n += r.id == id;
        return n;
    }
    std::vector<int> ids() const
    {
        std::vector<int> out;
        for (const Recorded& r : messages)
            out.push_back(r.id);
        return out;
    }

private:
    archive::ErrorLevel level_ = archive::ErrorLevel::kSuccess;
    bool cancelled_ = false;
};

}  // namespace archiver::testing
