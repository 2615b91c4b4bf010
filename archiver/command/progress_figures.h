// The figures a command window, the notification icon and the console's progress line show:
// percentages, elapsed and estimated times and the icon's bar. Plain arithmetic, so the rules
// are tested without a display.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace archiver::command {

// done × 100 / total; a total of 0 counts as 1, and a `done` past the total shows 100.
unsigned progress_percent(std::uint64_t done, std::uint64_t total);

// "%02u:%02u:%02u": hours, minutes, seconds (hours go past 99 rather than wrap).
std::string clock_text(std::uint64_t seconds);

// The whole command's expected time: elapsed seconds + (total − done) ÷ rate, with rate the
// bytes per second so far (100 when it is still 0).
std::uint64_t estimated_seconds(std::uint64_t done, std::uint64_t total, std::uint64_t elapsed_ms);

// Height in pixels of the yellow bar of the 16-pixel notification icon.
inline constexpr unsigned kTrayIconSize = 16;
unsigned tray_bar_height(unsigned percent);

// One message per call; at most one beep in five seconds, and none when sounds are off.
class BeepLimiter {
public:
    using Clock = std::chrono::steady_clock;
    explicit BeepLimiter(bool sound_on) : sound_on_(sound_on) {}
    bool allow(Clock::time_point now = Clock::now());

private:
    bool sound_on_;
    bool beeped_ = false;
    Clock::time_point last_{};
};

// The completion beep: a command that ran longer than ten seconds and was not cancelled.
bool wants_completion_beep(bool sound_on, std::uint64_t elapsed_ms, bool cancelled);

// The rows of the error list: each message gets the next number, its further lines and the
// system's texts are continuation rows without one.
struct ErrorRow {
    std::string number;              // empty on a continuation row
    std::string text;
};

class ErrorRows {
public:
    // Adds a numbered message (a text with line breaks adds continuation rows).
    void add_message(const std::string& text);
    // Adds unnumbered rows, one per line.
    void add_detail(const std::string& text);

    const std::vector<ErrorRow>& rows() const { return rows_; }
    std::size_t message_count() const { return numbered_; }
    bool empty() const { return rows_.empty(); }
    // Every row as "%4s   %s\r\n": what the clipboard receives and what is printed when nobody
    // can see the window.
    std::string text() const;

private:
    std::vector<ErrorRow> rows_;
    std::size_t numbered_ = 0;
};

}  // namespace archiver::command
