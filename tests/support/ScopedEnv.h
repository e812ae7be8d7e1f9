#pragma once
// Sets an environment variable for one test (and the programs it starts) and puts the old
// value back.
//
//   ScopedEnv scratch(TempFolderVariable, folder);   // the system's temporary folder, for now
#include <cstdlib>
#include <optional>
#include <string>

// The variable that names the temporary folder: TMPDIR, or on Windows TMP, which GetTempPathW
// reads first.
#ifdef _WIN32
inline constexpr const char* TempFolderVariable = "TMP";
#else
inline constexpr const char* TempFolderVariable = "TMPDIR";
#endif

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        set(value);
    }
    ~ScopedEnv()
    {
        if (m_old)
            set(*m_old);
        else
            unset();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& value) const
    {
#ifdef _WIN32
        ::_putenv_s(m_name, value.c_str());
#else
        ::setenv(m_name, value.c_str(), 1);
#endif
    }

private:
    void unset() const
    {
#ifdef _WIN32
        ::_putenv_s(m_name, "");  // an empty value takes the variable away
#else
        ::unsetenv(m_name);
#endif
    }

    const char* m_name;
    std::optional<std::string> m_old;
};
