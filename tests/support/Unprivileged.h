#pragma once
// File access as an ordinary user, for tests of files and folders that a user cannot read or
// write. Root passes every permission check, and the tests run as root on CI, so there the
// step under test runs as "nobody"; an ordinary user stays who they are, since the
// permissions already hold for them.
//
//   unprivileged::openToOthers(dir);              // the test's own folder, made by root 0700
//   { unprivileged::AsOrdinaryUser user; ASSERT_TRUE(user.active()); ... the step ... }
//
// Windows has no user who passes every check: the caller is an ordinary user already, and what
// a test can take away there with std::filesystem::permissions is the right to write (the
// read-only attribute), not the right to read.
#include <filesystem>

#ifdef _WIN32

namespace unprivileged {

class AsOrdinaryUser {
public:
    AsOrdinaryUser() {}
    ~AsOrdinaryUser() {}
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
    bool active() const { return true; }
    void end() {}
};

inline void openToOthers(const std::filesystem::path&, bool = false) {}

} // namespace unprivileged

#else

#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/types.h>
#include <unistd.h>

namespace unprivileged {

inline uid_t nobodyUid()
{
    const passwd* pw = ::getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}

inline gid_t nobodyGid()
{
    const passwd* pw = ::getpwnam("nobody");
    return pw ? pw->pw_gid : 65534;
}

// While it lives, the calling thread meets the file system as nobody when the process runs as
// root. A file-system identity other than 0 also takes root's file-system capabilities
// (reading, writing and searching past the permissions) out of the thread's effective set;
// switching back restores them.
class AsOrdinaryUser {
public:
    AsOrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        m_switched = true;
        ::setfsgid(nobodyGid());
        ::setfsuid(nobodyUid());
    }
    ~AsOrdinaryUser() { end(); }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

    // True when the permissions now hold: an ordinary user, or root switched to nobody.
    // (setfsuid answers with the identity in force; -1 changes nothing.)
    bool active() const
    {
        if (!m_switched)
            return ::geteuid() != 0;
        return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == nobodyUid();
    }

    void end()
    {
        if (!m_switched)
            return;
        ::setfsuid(0);
        ::setfsgid(0);
        m_switched = false;
    }

private:
    bool m_switched = false;
};

// Lets others search and read a folder the test made (mkdtemp makes it for its owner alone),
// and with writable also create files in it, so that nobody reaches what lies inside.
inline void openToOthers(const std::filesystem::path& folder, bool writable = false)
{
    using std::filesystem::perms;
    std::filesystem::permissions(folder,
                                 perms::owner_all | perms::group_read | perms::group_exec |
                                     perms::others_read | perms::others_exec |
                                     (writable ? perms::group_write | perms::others_write : perms::none));
}

} // namespace unprivileged

#endif
