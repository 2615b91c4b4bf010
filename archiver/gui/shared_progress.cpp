#include "archiver/gui/shared_progress.h"

namespace archiver::gui {

void SharedProgress::set_title(std::string title)
{
    const std::lock_guard lock(mutex_);
    state_.title = std::move(title);
    state_.title_stamp = ++stamp_;
}

void SharedProgress::set_status(std::string operation, std::string name)
{
    const std::lock_guard lock(mutex_);
    state_.operation = std::move(operation);
    state_.name = std::move(name);
    state_.entry_done = 0;
    state_.entry_total = 0;
}

void SharedProgress::set_entry(std::uint64_t done, std::uint64_t total)
{
    const std::lock_guard lock(mutex_);
    state_.entry_done = done;
    state_.entry_total = total;
}

void SharedProgress::set_overall(std::uint64_t done, std::uint64_t total)
{
    const std::lock_guard lock(mutex_);
    state_.overall_done = done;
    state_.overall_total = total;
    state_.overall_stamp = ++stamp_;
}

ProgressSnapshot SharedProgress::snapshot() const
{
    const std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace archiver::gui
