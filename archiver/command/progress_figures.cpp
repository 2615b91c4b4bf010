#include "archiver/command/progress_figures.h"

#include <cstdint>
#include <cstdio>

namespace archiver::command {

unsigned progress_percent(std::uint64_t done, std::uint64_t total)
{
    if (total == 0)
        total = 1;
    if (done >= total)
        return 100;
    // done × 100 would overflow past 184 PB; there the total is large enough to divide first.
    if (done > UINT64_MAX / 100)
        return static_cast<unsigned>(done / (total / 100));
    return static_cast<unsigned>(done * 100 / total);
}

std::string clock_text(std::uint64_t seconds)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    return buf;
}

std::uint64_t estimated_seconds(std::uint64_t done, std::uint64_t total, std::uint64_t elapsed_ms)
{
    std::uint64_t rate = 0;
    if (elapsed_ms != 0)
        rate = done > UINT64_MAX / 1000 ? done / elapsed_ms * 1000 : done * 1000 / elapsed_ms;
    if (rate == 0)
        rate = 100;
    const std::uint64_t left = total > done ? total - done : 0;
    return elapsed_ms / 1000 + left / rate;
}

unsigned tray_bar_height(unsigned percent)
{
    return (percent > 100 ? 100 : percent) * kTrayIconSize / 100;
}

bool BeepLimiter::allow(Clock::time_point now)
{
    if (!sound_on_)
        return false;
    if (beeped_ && now - last_ < std::chrono::seconds(5))
        return false;
    beeped_ = true;
    last_ = now;
    return true;
}

bool wants_completion_beep(bool sound_on, std::uint64_t elapsed_ms, bool cancelled)
{
    return sound_on && !cancelled && elapsed_ms > 10000;
}

void ErrorRows::add_message(const std::string& text)
{
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        rows_.push_back({first ? std::to_string(++numbered_) : std::string(), line});
        first = false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

void ErrorRows::add_detail(const std::string& text)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        rows_.push_back({std::string(), text.substr(start, end == std::string::npos ? end : end - start)});
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

std::string ErrorRows::text() const
{
    std::string out;
    for (const ErrorRow& row : rows_) {
        char number[24];
        std::snprintf(number, sizeof number, "%4s   ", row.number.c_str());
        out += number;
        out += row.text;
        out += "\r\n";
    }
    return out;
}

}  // namespace archiver::command
