// Runs the built Kelpak in a folder with a clean environment (HOME and XDG_CONFIG_HOME inside
// that folder, no QZA unless given) and collects its exit code, stdout and stderr.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace archiver::testing {

inline const std::filesystem::path kKelpak = std::filesystem::path(ZVIT_BIN_DIR) / "Kelpak";

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

inline std::vector<std::string> test_environment(const std::filesystem::path& cwd,
                                                 const std::vector<std::string>& extra)
{
    std::vector<std::string> env = {"HOME=" + cwd.string(), "XDG_CONFIG_HOME=" + (cwd / "cfg").string(),
                                    "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TZ=UTC"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

inline void exec_with(const std::filesystem::path& binary, const std::vector<std::string>& args,
                      const std::vector<std::string>& env)
{
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

inline ProcessResult run_program(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                 const std::vector<std::string>& extra_env = {},
                                 const std::filesystem::path& binary = kKelpak)
{
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        return {};
    const std::vector<std::string> env = test_environment(cwd, extra_env);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        exec_with(binary, args, env);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ProcessResult r;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(fds, 2, 60000) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        for (pollfd& f : fds) {
            if (f.fd < 0 || (f.revents & (POLLIN | POLLHUP)) == 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(f.fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(f.fd);
                f.fd = -1;
                --open_count;
            } else {
                (&f == &fds[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return r;
}

// Starts the built Kelpak in `cwd` with the given environment and standard streams inherited,
// standard error sent to `stderr_fd` when it is given; returns its pid, or -1.
inline pid_t start_program(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                           const std::vector<std::string>& env, int stderr_fd = -1)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        if (stderr_fd >= 0)
            ::dup2(stderr_fd, 2);
        exec_with(kKelpak, args, env);
    }
    return pid;
}

struct TerminalResult {
    bool ended = false;   // the program ended by itself within the time allowed
    int status = 0;       // its waitpid status when it ended
    std::string seen;     // everything it wrote to the terminal
};

// One look at the terminal's master side: waits up to 100 ms for output and appends it.
// kClosed once every writer has closed the terminal, that is, the program has ended.
enum class TerminalRead { kData, kQuiet, kClosed };
inline TerminalRead read_terminal(int master, std::string& seen)
{
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0)
        return TerminalRead::kQuiet;
    char buf[512];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0)
        return TerminalRead::kClosed;
    seen.append(buf, static_cast<std::size_t>(n));
    return TerminalRead::kData;
}

// Waits up to `limit` for the program to end; false (and the program still running) when it
// did not.
inline bool wait_for_exit(pid_t pid, int& status, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::poll(nullptr, 0, 10);
    }
}

// Sends `signal` and waits for the program to end; one that has not ended within the bound is
// killed (and false returned), so a failing test never leaves it behind.
inline bool signal_and_wait(pid_t pid, int signal, int& status)
{
    ::kill(pid, signal);
    if (wait_for_exit(pid, status))
        return true;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

// Reads what the program writes to the terminal `master` into `seen` until `text` is there, the
// terminal closes, or `limit` has passed; true when the text was seen. The bound is generous:
// the program is waited for, not timed.
inline bool wait_for_text(int master, std::string& seen, const std::string& text,
                          std::chrono::seconds limit = std::chrono::seconds(60))
{
    const std::size_t from = seen.size();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen.find(text, from) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (read_terminal(master, seen) == TerminalRead::kClosed)
            break;
    }
    return seen.find(text, from) != std::string::npos;
}

// Reads the terminal until it closes (the program has ended) or `limit` has passed.
inline void read_until_closed(int master, std::string& seen, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_terminal(master, seen) == TerminalRead::kClosed)
            return;
    }
}

// Starts the built Kelpak on a pseudo-terminal in `cwd`; returns its pid (the terminal's
// master side in `master`), or -1.
inline pid_t start_on_terminal(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                               const std::vector<std::string>& env, int& master)
{
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        exec_with(kKelpak, args, env);
    }
    return pid;
}

// Runs the built Kelpak on a pseudo-terminal in `cwd` with the given environment. Whenever
// output arrives, `react` sees all of it so far and may write to `master` (an answer, Ctrl+D).
// Kills the program when it has not ended within `limit`.
inline TerminalResult run_on_terminal(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                      const std::vector<std::string>& env,
                                      const std::function<void(const std::string& seen, int master)>& react = {},
                                      std::chrono::seconds limit = std::chrono::seconds(60))
{
    TerminalResult r;
    int master = -1;
    const pid_t pid = start_on_terminal(args, cwd, env, master);
    if (pid < 0)
        return r;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool open = true;
    while (open && std::chrono::steady_clock::now() < deadline) {
        const TerminalRead got = read_terminal(master, r.seen);
        open = got != TerminalRead::kClosed;
        if (got == TerminalRead::kData && react)
            react(r.seen, master);
    }
    if (open) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &r.status, 0);
    } else {
        r.ended = wait_for_exit(pid, r.status);
        if (!r.ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &r.status, 0);
        }
    }
    // What the program wrote just before it ended is still in the terminal: read it too, or a
    // loaded machine loses the last lines.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            break;
        char buf[512];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        r.seen.append(buf, static_cast<std::size_t>(n));
    }
    ::close(master);
    return r;
}

}  // namespace archiver::testing
