// The rules under the windows, without a display: which front end runs, which window a
// command gets, the figures the windows show and the rows of the error list.
#include <gtest/gtest.h>

#include "archiver/command/front_end.h"
#include "archiver/command/progress_figures.h"

namespace archiver::command {
namespace {

struct ChoiceCase {
    const char* what;
    FrontEndEnvironment env;
    FrontEndKind expected;
    bool visible;
};

FrontEndEnvironment env_of(bool tty, const char* display, const char* wayland, const char* qpa,
                           const char* variable = "", std::optional<FrontEndKind> sw = {})
{
    FrontEndEnvironment e;
    e.stderr_is_terminal = tty;
    e.display = display;
    e.wayland_display = wayland;
    e.qpa_platform = qpa;
    e.forced_by_variable = variable;
    e.forced_by_switch = sw;
    return e;
}

TEST(FrontEndChoice, FollowsTerminalDisplayAndForcing)
{
    using K = FrontEndKind;
    const ChoiceCase cases[] = {
        {"desktop, started by a program", env_of(false, ":0", "", ""), K::kWindows, true},
        {"wayland desktop", env_of(false, "", "wayland-0", ""), K::kWindows, true},
        {"terminal on a desktop", env_of(true, ":0", "", ""), K::kConsole, true},
        {"no display", env_of(false, "", "", ""), K::kConsole, false},
        {"offscreen platform (the client's tests)", env_of(false, ":0", "", "offscreen"), K::kConsole, false},
        {"minimal platform", env_of(false, ":0", "", "minimal"), K::kConsole, false},
        {"xcb without DISPLAY", env_of(false, "", "wayland-0", "xcb"), K::kConsole, false},
        {"platform list, first one counts", env_of(false, ":0", "", "xcb;offscreen"), K::kWindows, true},
        {"variable forces windows on a terminal", env_of(true, ":0", "", "", "windows"), K::kWindows, true},
        {"variable forces the console", env_of(false, ":0", "", "", "CONSOLE"), K::kConsole, true},
        {"unknown variable value is ignored", env_of(false, ":0", "", "", "tv"), K::kWindows, true},
        {"switch beats the variable", env_of(false, ":0", "", "", "console", K::kWindows), K::kWindows, true},
        {"forced windows offscreen still never waits",
         env_of(false, "", "", "offscreen", "windows"), K::kWindows, false},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(choose_front_end(c.env), c.expected);
        EXPECT_EQ(has_visible_display(c.env), c.visible);
    }
}

TEST(FrontEndChoice, SwitchesAreTakenOutBeforeDoubleDashOnly)
{
    std::vector<std::string> args = {"x", "--windows", "-y", "--CONSOLE", "a.qza", "--", "--windows"};
    EXPECT_EQ(take_front_end_switch(args), FrontEndKind::kConsole);
    EXPECT_EQ(args, (std::vector<std::string>{"x", "-y", "a.qza", "--", "--windows"}));
    std::vector<std::string> none = {"x", "-ibck", "a.qza"};
    EXPECT_FALSE(take_front_end_switch(none));
    EXPECT_EQ(none.size(), 3u);
}

TEST(CommandShape, KindAndEstimatePerCommand)
{
    struct Case { const char* command; std::size_t archives; bool window; CommandWindowKind kind; bool estimate; };
    const Case cases[] = {
        {"A", 0, true, CommandWindowKind::kAdd, true},   {"M", 1, true, CommandWindowKind::kAdd, true},
        {"X", 1, true, CommandWindowKind::kExtract, false}, {"T", 1, true, CommandWindowKind::kExtract, false},
        {"X", 3, true, CommandWindowKind::kAdd, true},   {"R", 1, true, CommandWindowKind::kRepair, false},
        {"D", 1, true, CommandWindowKind::kOther, false}, {"K", 1, true, CommandWindowKind::kOther, false},
        {"L", 1, false, CommandWindowKind::kOther, false}, {"CW", 1, false, CommandWindowKind::kOther, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.archives));
        const CommandShape s = command_shape(c.command, c.archives);
        EXPECT_EQ(s.has_window, c.window);
        if (c.window) {
            EXPECT_EQ(s.kind, c.kind);
        }
        EXPECT_EQ(s.shows_estimate, c.estimate);
    }
}

TEST(ProgressFigures, PercentTimesAndIconBar)
{
    EXPECT_EQ(progress_percent(0, 0), 0u);            // a total of 0 counts as 1
    EXPECT_EQ(progress_percent(1, 3), 33u);
    EXPECT_EQ(progress_percent(5, 4), 100u);
    EXPECT_EQ(progress_percent(UINT64_MAX / 2, UINT64_MAX), 50u);   // no overflow past 184 PB
    EXPECT_EQ(clock_text(0), "00:00:00");
    EXPECT_EQ(clock_text(3 * 3600 + 25 * 60 + 7), "03:25:07");
    EXPECT_EQ(clock_text(100 * 3600), "100:00:00");
    // 1,000 of 4,000 bytes in 2 s: 500 bytes/s, 3,000 left -> 2 + 6 s.
    EXPECT_EQ(estimated_seconds(1000, 4000, 2000), 8u);
    // Nothing done yet: the rate counts as 100 bytes/s.
    EXPECT_EQ(estimated_seconds(0, 1000, 0), 10u);
    EXPECT_EQ(estimated_seconds(4000, 4000, 3500), 3u);
    EXPECT_EQ(tray_bar_height(0), 0u);
    EXPECT_EQ(tray_bar_height(6), 0u);
    EXPECT_EQ(tray_bar_height(7), 1u);
    EXPECT_EQ(tray_bar_height(50), 8u);
    EXPECT_EQ(tray_bar_height(100), 16u);
}

TEST(ProgressFigures, BeepsAtMostEveryFiveSecondsAndCompletionAfterTen)
{
    using Clock = BeepLimiter::Clock;
    const Clock::time_point t0{};
    BeepLimiter on(true);
    EXPECT_TRUE(on.allow(t0));
    EXPECT_FALSE(on.allow(t0 + std::chrono::seconds(4)));
    EXPECT_TRUE(on.allow(t0 + std::chrono::seconds(5)));
    BeepLimiter off(false);
    EXPECT_FALSE(off.allow(t0));
    EXPECT_FALSE(wants_completion_beep(true, 9000, false));
    EXPECT_FALSE(wants_completion_beep(true, 10000, false));
    EXPECT_TRUE(wants_completion_beep(true, 11000, false));
    EXPECT_FALSE(wants_completion_beep(true, 11000, true));
    EXPECT_FALSE(wants_completion_beep(false, 11000, false));
}

TEST(ErrorRows, NumbersMessagesAndLeavesContinuationRowsBare)
{
    ErrorRows rows;
    rows.add_message("a.qza: CRC 失败于 x.db。文件被破坏");
    rows.add_detail("No space left on device");
    rows.add_message("first line\nsecond line");
    ASSERT_EQ(rows.rows().size(), 4u);
    EXPECT_EQ(rows.rows()[0].number, "1");
    EXPECT_EQ(rows.rows()[1].number, "");
    EXPECT_EQ(rows.rows()[2].number, "2");
    EXPECT_EQ(rows.rows()[3].number, "");
    EXPECT_EQ(rows.rows()[3].text, "second line");
    EXPECT_EQ(rows.message_count(), 2u);
    EXPECT_EQ(rows.text(), "   1   a.qza: CRC 失败于 x.db。文件被破坏\r\n"
                           "       No space left on device\r\n"
                           "   2   first line\r\n"
                           "       second line\r\n");
}

TEST(ErrorLevel, CombinesAsTheCommandRules)
{
    using L = archive::ErrorLevel;
    EXPECT_EQ(combined_level(L::kSuccess, L::kWarning), L::kWarning);
    EXPECT_EQ(combined_level(L::kCrc, L::kWarning), L::kCrc);
    EXPECT_EQ(combined_level(L::kWarning, L::kFatal), L::kFatal);
    EXPECT_EQ(combined_level(L::kCrc, L::kFatal), L::kCrc);
    EXPECT_EQ(combined_level(L::kCrc, L::kWrite), L::kWrite);
    EXPECT_EQ(combined_level(L::kFatal, L::kSuccess), L::kFatal);
}

}  // namespace
}  // namespace archiver::command
