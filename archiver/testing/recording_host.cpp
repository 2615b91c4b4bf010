#include "archiver/testing/recording_host.h"

namespace archiver::testing {

void RecordingHost::report(std::string_view archive, int id, std::initializer_list<std::string_view> args)
{
    Recorded r{std::string(archive), id, {}};
    for (std::string_view a : args)
        r.args.emplace_back(a);
    messages.push_back(std::move(r));
}

void RecordingHost::raise(archive::ErrorLevel level)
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

void RecordingHost::check_cancel()
{
    ++checks;
    if (cancelled_ || (cancel_after_checks >= 0 && checks > cancel_after_checks))
        archive::error_exit(archive::ErrorLevel::kCancelled);
}

archive::ReplaceAnswer RecordingHost::ask_replace(const std::string&, std::uint64_t, std::uint32_t)
{
    ++replace_questions;
    if (answers.empty())
        return archive::ReplaceAnswer::kNo;
    const archive::ReplaceAnswer a = answers.front();
    answers.pop_front();
    return a;
}

std::optional<std::string> RecordingHost::ask_new_name(const std::string&)
{
    if (new_names.empty())
        return std::nullopt;
    std::string n = new_names.front();
    new_names.pop_front();
    return n;
}

bool RecordingHost::has(int id) const
{
    for (const Recorded& r : messages)
        if (r.id == id)
            return true;
    return false;
}

int RecordingHost::count(int id) const
{
    int n = 0;
    for (const Recorded& r : messages)
        n += r.id == id;
    return n;
}

std::vector<int> RecordingHost::ids() const
{
    std::vector<int> out;
    for (const Recorded& r : messages)
        out.push_back(r.id);
    return out;
}

}  // namespace archiver::testing
