#pragma once
// Tests of files and folders that cannot be read need a user whom permissions stop; root reads
// everything. Called first thing in a test program's main: when it runs as root, the process
// becomes "nobody" for good, so mode-000 files and folders fail for it as for any user.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace droproot {

inline void becomeNobodyIfRoot()
{
    if (::geteuid() != 0)
        return;
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || ::setgroups(0, nullptr) != 0 ||
        ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
        ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
        std::fputs("cannot drop root privileges for the test\n", stderr);
        std::exit(1);
    }
    // Root's home is closed to nobody; files the test programs keep go to the temporary folder.
    ::setenv("HOME", "/tmp", 1);
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace droproot
