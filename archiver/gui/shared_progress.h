// What the command thread tells the windows: texts and byte counts, written on every transfer
// and read by the window thread's refresh timer. Writing costs a short lock and no repaint, so
// the command runs at the same speed whatever the windows do; the timer repaints at most 20
// times a second.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace archiver::gui {

struct ProgressSnapshot {
    std::string title;
    std::string operation;           // control 106
    std::string name;                // control 105: the name part only
    std::uint64_t entry_done = 0;
    std::uint64_t entry_total = 0;
    std::uint64_t overall_done = 0;
    std::uint64_t overall_total = 0;
    // When the title and the overall figures last changed, on one counter, so the refresh finds
    // out what changed, and which came last, without comparing texts.
    std::uint64_t title_stamp = 0;
    std::uint64_t overall_stamp = 0;
};

class SharedProgress {
public:
    void set_title(std::string title);
    void set_status(std::string operation, std::string name);
    void set_entry(std::uint64_t done, std::uint64_t total);
    void set_overall(std::uint64_t done, std::uint64_t total);
    ProgressSnapshot snapshot() const;

private:
    mutable std::mutex mutex_;
    ProgressSnapshot state_;
    std::uint64_t stamp_ = 0;
};

}  // namespace archiver::gui
