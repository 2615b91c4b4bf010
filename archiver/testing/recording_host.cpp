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

std::optional<std::string> RecordingHost::ask_next_volume(const std::string& name)
{
    next_volume_questions.push_back(name);
    if (next_volume_answers.empty())
        return std::nullopt;
    std::optional<std::string> a = next_volume_answers.front();
    next_volume_answers.pop_front();
    return a;
}

archive::VolumeAnswer RecordingHost::ask_create_volume(const std::string& name)
{
    create_volume_questions.push_back(name);
    if (create_volume_answers.empty())
        return archive::VolumeAnswer::kYes;
    const archive::VolumeAnswer a = create_volume_answers.front();
    create_volume_answers.pop_front();
    return a;
}

std::optional<bool> RecordingHost::ask_disk_full()
{
    ++disk_full_questions;
    if (disk_full_answers.empty())
        return std::nullopt;
    const std::optional<bool> a = disk_full_answers.front();
    disk_full_answers.pop_front();
    return a;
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
