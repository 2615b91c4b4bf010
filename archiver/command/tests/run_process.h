// Runs the built Kelpak in a folder with a clean environment (HOME and XDG_CONFIG_HOME inside
// that folder, no QZA unless given) and collects its exit code, stdout and stderr.
#pragma once

#include <cerrno>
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

struct TerminalResult {
    bool ended = false;   // the program ended by itself within the time allowed
    int status = 0;       // its waitpid status when it ended
    std::string seen;     // everything it wrote to the terminal
};

// Runs the built Kelpak on a pseudo-terminal in `cwd` with the given environment. After each
// look at the terminal, `react` sees the output so far and may write to `master` (an answer,
// Ctrl+D). Gives up after about `rounds` x 10 ms and kills the program then.
inline TerminalResult run_on_terminal(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                      const std::vector<std::string>& env,
                                      const std::function<void(const std::string& seen, int master)>& react = {},
                                      int rounds = 1000)
{
    TerminalResult r;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return r;
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        exec_with(kKelpak, args, env);
    }
    for (int i = 0; i < rounds && !r.ended; ++i) {
        pollfd p{master, POLLIN, 0};
        bool got = false;
        if (::poll(&p, 1, 10) > 0) {
            char buf[512];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                r.seen.append(buf, static_cast<std::size_t>(n));
                got = true;
            }
        }
        if (react)
            react(r.seen, master);
        r.ended = ::waitpid(pid, &r.status, WNOHANG) == pid;
        if (!got && !r.ended)
            ::usleep(10000);
    }
    if (!r.ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &r.status, 0);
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
