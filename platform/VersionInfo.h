#pragma once
// The version information of a program file: GetFileVersionInfoW and VerQueryValueW(..., "\",
// ...) on Windows, where the build links a version resource into the program. On Linux a program
// carries it as an ELF note, written into the program file when it is built (a
// `[[gnu::used, gnu::section(VersionNoteSection)]]` VersionNote in one of its sources), and
// readers find it again by the note's owner and type, whatever the section is called in the
// end. "readelf -n program" shows it.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

constexpr const char* VersionNoteSection = ".note.liedwerk.version";
constexpr std::uint32_t VersionNoteType = 1;

// The fixed file information: each version in two 32-bit halves, major << 16 | minor and
// release << 16 | build, as Windows keeps it.
struct FixedFileInfo {
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
    std::uint32_t productVersionMS = 0;
    std::uint32_t productVersionLS = 0;
    std::uint16_t language = 0;    // Windows language identifier, 0x0407 for German
    std::uint16_t codePage = 0;    // 1252
};
static_assert(sizeof(FixedFileInfo) == 20);

// One ELF note in memory: header, owner name padded to 4 bytes, then the information.
struct VersionNote {
    std::uint32_t namesz = 9;                      // "Liedwerk" and its zero
    std::uint32_t descsz = sizeof(FixedFileInfo);
    std::uint32_t type = VersionNoteType;
    char name[12] = {'L', 'i', 'e', 'd', 'w', 'e', 'r', 'k', 0, 0, 0, 0};
    FixedFileInfo desc;
};
static_assert(sizeof(VersionNote) == 44);

constexpr std::uint32_t versionHalf(std::uint32_t high, std::uint32_t low)
{
    return (high & 0xFFFFu) << 16 | (low & 0xFFFFu);
}

constexpr VersionNote makeVersionNote(std::uint32_t major, std::uint32_t minor,
                                      std::uint32_t release, std::uint32_t build,
                                      std::uint32_t productMajor, std::uint32_t productMinor,
                                      std::uint32_t productRelease, std::uint32_t productBuild,
                                      std::uint16_t language, std::uint16_t codePage)
{
    VersionNote note;
    note.desc = {versionHalf(major, minor), versionHalf(release, build),
                 versionHalf(productMajor, productMinor), versionHalf(productRelease, productBuild),
                 language, codePage};
    return note;
}

// The fixed file information of the program file at path; nothing when the file cannot be
// read or carries no version information (no version resource, no ELF version note).
std::optional<FixedFileInfo> readFileVersionInfo(const std::u16string& path);

// The file version of the program file at path as major.minor.release.build, each number in
// decimal without leading zeros; "" when the file carries no version information.
std::u16string fileVersionText(const std::u16string& path);
// The running program's version as fileVersionText gives it, or, for a program file without
// version information, the version it was built as.
std::u16string programVersionText();

} // namespace platform
