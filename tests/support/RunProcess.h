#pragma once
// Runs a program with arguments and collects its exit status, standard output and standard
// error, for end-to-end tests of the command-line tool. RunAs::OrdinaryUser runs it as
// "nobody" when the tests run as root, so that file permissions hold for it; prepare runs in
// the child before the program starts (a limit on its memory, for example).
#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    // The largest resident size the kernel saw for the program (wait4's ru_maxrss). The child
    // starts out with the caller's resident size, so it tells of the program only where the
    // caller's own is smaller.
    std::size_t peakBytes = 0;
};

enum class RunAs { Caller, OrdinaryUser };

inline ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                                RunAs as = RunAs::Caller, const std::function<void()>& prepare = {})
{
    const bool dropRoot = as == RunAs::OrdinaryUser && ::geteuid() == 0;
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd* pw = ::getpwnam("nobody")) {
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    int outPipe[2];
    int errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (prepare)
            prepare();
        if (dropRoot) {
            // Opened while still root: nobody need not reach the build folder by its path.
            const int exe = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
            if (exe < 0 || ::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                ::setresuid(uid, uid, uid) != 0)
                ::_exit(126);
            ::fexecve(exe, argv.data(), environ);
            ::_exit(127);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ProcessResult result;
    // Read both pipes without letting either fill up.
    std::array<int, 2> fds{outPipe[0], errPipe[0]};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    std::array<bool, 2> open{true, true};
    char buf[4096];
    while (open[0] || open[1]) {
        fd_set set;
        FD_ZERO(&set);
        int maxFd = -1;
        for (int i = 0; i < 2; ++i)
            if (open[i]) {
                FD_SET(fds[i], &set);
                maxFd = std::max(maxFd, fds[i]);
            }
        if (::select(maxFd + 1, &set, nullptr, nullptr, nullptr) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (!open[i] || !FD_ISSET(fds[i], &set))
                continue;
            const ssize_t n = ::read(fds[i], buf, sizeof buf);
            if (n <= 0) {
                open[i] = false;
                ::close(fds[i]);
            } else {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peakBytes = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
    return result;
}
