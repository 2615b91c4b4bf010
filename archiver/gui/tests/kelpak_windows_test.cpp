// The client's own road through the real program under a real X server (Xvfb, started here
// with -displayfd, so the test learns its display without waiting on a timer): background
// packing and unpacking end by themselves; a damaged archive keeps the process waiting on the
// error list, which shows the CRC message, until a person (xdotool here) closes it. Kelpak's
// test trace (KELPAK_TEST_TRACE) goes into a pipe, so the test waits for the events themselves.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path kKelpak = fs::path(ZVIT_BIN_DIR) / "Kelpak";
constexpr int kBoundMs = 60000;

std::optional<fs::path> find_program(const char* name)
{
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const fs::path p = fs::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0)
            return p;
    }
    return std::nullopt;
}

std::vector<char*> c_strings(std::vector<std::string>& v)
{
    std::vector<char*> out;
    for (std::string& s : v)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Reads from `fd` until `done(text)` holds, the writer closes it, or the bound passes.
std::string read_until(int fd, const std::function<bool(const std::string&)>& done, std::string text = {})
{
    for (int waited = 0; waited < kBoundMs && !done(text);) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 1000);
        if (ready == 0) {
            waited += 1000;
            continue;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

class XServer {
public:
    bool start()
    {
        const std::optional<fs::path> xvfb = find_program("Xvfb");
        if (!xvfb)
            return false;
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<std::string> args = {xvfb->string(), "-displayfd", std::to_string(fds[1]),
                                             "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
            ::execv(xvfb->c_str(), c_strings(args).data());
            ::_exit(127);
        }
        ::close(fds[1]);
        const std::string number =
            read_until(fds[0], [](const std::string& t) { return t.find('\n') != std::string::npos; });
        ::close(fds[0]);
        if (number.empty() || number.find('\n') == std::string::npos)
            return false;
        display_ = ":";
        display_.append(number, 0, number.find('\n'));
        return true;
    }
    ~XServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A Kelpak process whose trace arrives on a pipe.
class Kelpak {
public:
    Kelpak(const std::vector<std::string>& args, const fs::path& cwd, const std::vector<std::string>& extra_env)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            ::dup2(fds[1], 3);
            if (fds[1] != 3)
                ::close(fds[1]);
            if (::chdir(cwd.c_str()) != 0)
                ::_exit(126);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            const int err = ::open((cwd / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            ::dup2(null, 1);
            std::vector<std::string> env = {"HOME=" + cwd.string(), "XDG_CONFIG_HOME=" + (cwd / "cfg").string(),
                                            "XDG_RUNTIME_DIR=" + cwd.string(), "PATH=/usr/bin:/bin",
                                            "LANG=C.UTF-8", "TZ=UTC", "KELPAK_TEST_TRACE=/dev/fd/3"};
            env.insert(env.end(), extra_env.begin(), extra_env.end());
            std::vector<std::string> argv = {kKelpak.string()};
            argv.insert(argv.end(), args.begin(), args.end());
            ::execve(kKelpak.c_str(), c_strings(argv).data(), c_strings(env).data());
            ::_exit(127);
        }
        ::close(fds[1]);
        trace_fd_ = fds[0];
    }
    ~Kelpak()
    {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (trace_fd_ >= 0)
            ::close(trace_fd_);
    }
    // The trace up to the line `marker` (and what came with it).
    std::string wait_for(const std::string& marker)
    {
        trace_ = read_until(trace_fd_, [&](const std::string& t) { return t.find(marker) != std::string::npos; },
                            trace_);
        return trace_;
    }
    void terminate() { ::kill(pid_, SIGTERM); }
    bool running() { return !ended_ && ::waitpid(pid_, &status_, WNOHANG) == 0; }
    // Waits for the end: the trace pipe closes when the process goes.
    int exit_code()
    {
        trace_ = read_until(trace_fd_, [](const std::string&) { return false; }, trace_);
        if (!ended_ && ::waitpid(pid_, &status_, 0) == pid_)
            ended_ = true;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    const std::string& trace() const { return trace_; }

private:
    pid_t pid_ = -1;
    int trace_fd_ = -1;
    int status_ = 0;
    bool ended_ = false;
    std::string trace_;
};

int run_xdotool(const fs::path& xdotool, const std::string& display, std::vector<std::string> args,
                std::string* out = nullptr)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], 1);
        ::setenv("DISPLAY", display.c_str(), 1);
        args.insert(args.begin(), xdotool.string());
        ::execv(xdotool.c_str(), c_strings(args).data());
        ::_exit(127);
    }
    ::close(fds[1]);
    const std::string text = read_until(fds[0], [](const std::string&) { return false; });
    ::close(fds[0]);
    if (out != nullptr)
        *out = text;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);                // past the bound: a window that never came
        ::waitpid(pid, &status, 0);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class KelpakWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kKelpak))
            GTEST_SKIP() << "Kelpak not built";
        if (!x_.start())
            GTEST_SKIP() << "Xvfb is not installed";
        dir_ = fs::temp_directory_path() / ("kelpak_windows_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "DB");
        // Random text: large enough that a flipped byte in the middle lands in packed data.
        std::mt19937 rng(17);
        std::string data;
        for (int i = 0; i < 300000; ++i)
            data.push_back(static_cast<char>('a' + rng() % 26));
        std::ofstream(dir_ / "DB" / "ZNACHENIE.DB", std::ios::binary) << data;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // bad.qza: the table packed on the console, one byte in the middle of its data flipped.
    bool make_damaged_archive()
    {
        Kelpak pack({"--console", "a", "-ep", "bad.qza", "DB/ZNACHENIE.DB"}, dir_, {});
        if (pack.exit_code() != 0)
            return false;
        std::fstream f(dir_ / "bad.qza", std::ios::in | std::ios::out | std::ios::binary);
        const auto middle = static_cast<std::streamoff>(fs::file_size(dir_ / "bad.qza")) / 2;
        f.seekg(middle);
        const char c = static_cast<char>(f.get() ^ 0x55);
        f.seekp(middle);
        f.put(c);
        return static_cast<bool>(f);
    }

    std::vector<std::string> display_env() const { return {"DISPLAY=" + x_.display()}; }

    XServer x_;
    fs::path dir_;
};

TEST_F(KelpakWindows, BackgroundPackAndUnpackShowProgressAndEndByThemselves)
{
    Kelpak pack({"a", "-ibck", "-ep", "out.qza", "DB/Znachenie.*"}, dir_, display_env());
    EXPECT_EQ(pack.exit_code(), 0) << read_file(dir_ / "stderr.txt");
    // No notification area under a bare X server: the small progress window stands in.
    EXPECT_NE(pack.trace().find("background window"), std::string::npos) << pack.trace();
    EXPECT_NE(pack.trace().find("ended"), std::string::npos) << pack.trace();
    Kelpak unpack({"x", "-ibck", "-y", "out.qza", "*.*", "dest/"}, dir_, display_env());
    EXPECT_EQ(unpack.exit_code(), 0) << read_file(dir_ / "stderr.txt");
    EXPECT_NE(unpack.trace().find("background window"), std::string::npos) << unpack.trace();
    EXPECT_EQ(read_file(dir_ / "dest" / "ZNACHENIE.DB"), read_file(dir_ / "DB" / "ZNACHENIE.DB"));
}

TEST_F(KelpakWindows, DamagedArchiveWaitsOnTheErrorListUntilItIsClosed)
{
    ASSERT_TRUE(make_damaged_archive());
    Kelpak unpack({"x", "-ibck", "-y", "bad.qza", "*.*", "dest/"}, dir_, display_env());
    const std::string trace = unpack.wait_for("waiting ERRORLISTDLG");
    ASSERT_NE(trace.find("waiting ERRORLISTDLG"), std::string::npos) << trace;
    EXPECT_NE(trace.find("bad.qza: CRC 失败于 ZNACHENIE.DB。文件被破坏"), std::string::npos) << trace;
    EXPECT_TRUE(unpack.running());            // the list holds the process
    const std::optional<fs::path> xdotool = find_program("xdotool");
    if (!xdotool)
        GTEST_SKIP() << "xdotool is not installed: the list cannot be closed from here";
    std::string ids;
    ASSERT_EQ(run_xdotool(*xdotool, x_.display(), {"search", "--sync", "--name", "Kelpak：诊断信息"}, &ids), 0);
    const std::string window = ids.substr(0, ids.find('\n'));
    ASSERT_EQ(run_xdotool(*xdotool, x_.display(), {"windowfocus", "--sync", window}), 0);
    ASSERT_EQ(run_xdotool(*xdotool, x_.display(), {"key", "Escape"}), 0);
    EXPECT_EQ(unpack.exit_code(), 3);         // the command's level: a CRC error
    EXPECT_FALSE(fs::exists(dir_ / "dest" / "ZNACHENIE.DB"));
}

// A terminated archiver ends even while its error list waits for a person.
TEST_F(KelpakWindows, TerminationEndsTheWaitOnTheErrorList)
{
    ASSERT_TRUE(make_damaged_archive());
    Kelpak unpack({"x", "-ibck", "-y", "bad.qza", "*.*", "dest/"}, dir_, display_env());
    ASSERT_NE(unpack.wait_for("waiting ERRORLISTDLG").find("waiting ERRORLISTDLG"), std::string::npos);
    ASSERT_TRUE(unpack.running());
    unpack.terminate();
    EXPECT_EQ(unpack.exit_code(), 3);
}

// Where nobody sees windows (the offscreen platform the client's tests use) nothing waits: the
// console runs, and windows forced there print the list and end.
TEST_F(KelpakWindows, OffscreenNeverWaits)
{
    ASSERT_TRUE(make_damaged_archive());
    for (const char* forced : {"", "KELPAK_FRONTEND=windows"}) {
        SCOPED_TRACE(forced);
        std::vector<std::string> env = display_env();
        env.push_back("QT_QPA_PLATFORM=offscreen");
        if (*forced != '\0')
            env.push_back(forced);
        Kelpak unpack({"x", "-ibck", "-y", "bad.qza", "*.*", "dest/"}, dir_, env);
        EXPECT_EQ(unpack.exit_code(), 3);
        EXPECT_NE(read_file(dir_ / "stderr.txt").find("CRC 失败于 ZNACHENIE.DB"), std::string::npos)
            << read_file(dir_ / "stderr.txt");
    }
}

}  // namespace
