#pragma once
// Runs a program with arguments and collects its exit status, standard output and standard
// error, for end-to-end tests of the command-line tool. RunAs::OrdinaryUser runs it as
// "nobody" when the tests run as root, so that file permissions hold for it; prepare runs in
// the child before the program starts (a limit on its memory, for example). On Windows a
// program runs as the caller and nothing can run in the child before it starts.
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <thread>
#include <windows.h>
#include <psapi.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    // The largest resident size the system saw for the program (wait4's ru_maxrss, the peak
    // working set on Windows). On Linux the child starts out with the caller's resident size,
    // so it tells of the program only where the caller's own is smaller.
    std::size_t peakBytes = 0;
};

enum class RunAs { Caller, OrdinaryUser };

#ifdef _WIN32

namespace runprocess_detail {

inline std::wstring wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

// One argument as the C runtime and CommandLineToArgvW read it back: quoted when it holds
// blanks or quotes, with the backslashes before a quote doubled.
inline std::wstring quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

inline void drain(HANDLE pipe, std::string* sink)
{
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0)
        sink->append(buf, n);
    ::CloseHandle(pipe);
}

} // namespace runprocess_detail

inline ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                                RunAs = RunAs::Caller, const std::function<void()>& prepare = {})
{
    using namespace runprocess_detail;
    if (prepare)
        throw std::logic_error("runProcess: nothing runs in a Windows child before it starts");
    std::wstring commandLine = quoted(wide(program));
    for (const auto& a : args)
        commandLine += L" " + quoted(wide(a));

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!::CreatePipe(&outRead, &outWrite, &inherit, 0) || !::CreatePipe(&errRead, &errWrite, &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION child{};
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child);
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    if (input != INVALID_HANDLE_VALUE)
        ::CloseHandle(input);
    ProcessResult result;
    if (!started) {
        ::CloseHandle(outRead);
        ::CloseHandle(errRead);
        result.exitCode = 127;
        return result;
    }
    // Both pipes at once, so that neither fills up while the other is read.
    std::thread errReader(drain, errRead, &result.err);
    drain(outRead, &result.out);
    errReader.join();
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(child.hProcess, &code);
    result.exitCode = static_cast<int>(code);
    PROCESS_MEMORY_COUNTERS memory{};
    if (::K32GetProcessMemoryInfo(child.hProcess, &memory, sizeof memory))
        result.peakBytes = memory.PeakWorkingSetSize;
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    return result;
}

#else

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

#endif
