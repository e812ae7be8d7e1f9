// Version information read back from program files: ELF files built byte by byte here, which
// carry it on Linux, and the test program's own version resource on Windows.
#include "platform/FileSystem.h"
#include "platform/VersionInfo.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Builds a byte image: numbers of a given width are written in little-endian order, or big-endian
// when big is set.
struct Writer {
    Bytes bytes;
    bool big = false;
    void at(std::size_t offset, std::uint64_t value, int width)
    {
        // Writing past the end first grows the buffer with zero bytes, so sections can be placed
        // at any offset.
        if (bytes.size() < offset + static_cast<std::size_t>(width))
            bytes.resize(offset + static_cast<std::size_t>(width), 0);
        for (int i = 0; i < width; ++i) {
            // For width 4, big-endian puts bits 24 to 31 at the first byte, little-endian puts
            // bits 0 to 7 there.
            const int shift = big ? 8 * (width - 1 - i) : 8 * i;
            bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> shift);
        }
    }
    void put(std::uint64_t value, int width) { at(bytes.size(), value, width); }
    // Copies s into a zero-filled field of padded bytes, so the trailing padding doubles as the
    // terminator.
    void text(const char* s, std::size_t padded)
    {
        const std::size_t start = bytes.size();
        bytes.resize(start + padded, 0);
        std::memcpy(bytes.data() + start, s, std::strlen(s));
    }
};

// One note: owner, type and descriptor words (4 bytes each), in the file's byte order.
Bytes note(bool big, const char* owner, std::uint32_t type, const std::vector<std::uint32_t>& words,
           std::uint16_t language = 0, std::uint16_t codePage = 0)
{
    Writer w{{}, big};
    const std::size_t namesz = std::strlen(owner) + 1;
    // Four words are taken as the fixed version info, whose descriptor also carries language and
    // code page: 16 + 4 = 20 bytes.
    const bool fixedInfo = words.size() == 4;
    w.put(namesz, 4);
    w.put(words.size() * 4 + (fixedInfo ? 4 : 0), 4);
    w.put(type, 4);
    // The owner name is padded to a multiple of 4: "Liedwerk" with its terminator is 9 bytes,
    // rounded to 12.
    w.text(owner, (namesz + 3) & ~std::size_t{3});
    for (auto word : words)
        w.put(word, 4);
    if (fixedInfo) {
        w.put(language, 2);
        w.put(codePage, 2);
    }
    return w.bytes;
}

// An ELF file with a header, the given note sections and a section header table (a null
// section, then one note section for each entry; a section with type 1 for a non-note).
Bytes elf(bool is64, bool big, const std::vector<Bytes>& sections, std::uint32_t type = 7)
{
    Writer w{{}, big};
    const std::size_t headerSize = is64 ? 64 : 52;
    w.bytes.resize(headerSize, 0);
    w.bytes[0] = 0x7F; w.bytes[1] = 'E'; w.bytes[2] = 'L'; w.bytes[3] = 'F';
    // ELF identification: class 2 means 64-bit and 1 32-bit, data 2 big-endian and 1
    // little-endian, then version 1.
    w.bytes[4] = is64 ? 2 : 1;
    w.bytes[5] = big ? 2 : 1;
    w.bytes[6] = 1;
    std::vector<std::size_t> offsets;
    for (const auto& s : sections) {
        offsets.push_back(w.bytes.size());
        w.bytes.insert(w.bytes.end(), s.begin(), s.end());
    }
    // The section header table starts on an 8-byte boundary behind the section contents.
    while (w.bytes.size() % 8)
        w.bytes.push_back(0);
    const std::size_t shoff = w.bytes.size();
    const std::size_t entry = is64 ? 64 : 40;
    w.bytes.resize(shoff + entry * (sections.size() + 1), 0);   // entry 0 is the null section
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::size_t e = shoff + entry * (i + 1);
        // sh_type sits at offset 4 of each entry; the default 7 is the ELF note type, then
        // sh_offset and sh_size follow at layout-specific offsets.
        w.at(e + 4, type, 4);
        w.at(e + (is64 ? 0x18 : 0x10), offsets[i], is64 ? 8 : 4);
        w.at(e + (is64 ? 0x20 : 0x14), sections[i].size(), is64 ? 8 : 4);
    }
    // e_shoff, e_shentsize and e_shnum are filled in last, once the table's position and count are
    // known.
    w.at(is64 ? 0x28 : 0x20, shoff, is64 ? 8 : 4);
    w.at(is64 ? 0x3A : 0x2E, entry, 2);
    w.at(is64 ? 0x3C : 0x30, sections.size() + 1, 2);
    return w.bytes;
}

// Each test gets a fresh temporary folder, removed again after the test.
class VersionInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempFolder("version");
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::u16string write(const std::string& name, const Bytes& bytes)
    {
        std::ofstream(m_dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return platform::fromNativePath((m_dir / name).string());
    }

    fs::path m_dir;
};

#ifndef _WIN32
TEST_F(VersionInfoTest, ReadsTheFileVersionOfAProgramWithTheNote)
{
    // The in-memory note is written to the file byte for byte, so the reader sees the same layout
    // a built program has.
    const platform::VersionNote built = platform::makeVersionNote(0, 2, 0, 0, 1, 0, 0, 0, 0x0407, 1252);
    Bytes noteBytes(sizeof built);
    std::memcpy(noteBytes.data(), &built, sizeof built);   // exactly what a program carries

    const auto path = write("program", elf(true, false, {noteBytes}));
    EXPECT_EQ(platform::fileVersionText(path), u"0.2.0.0");
    const auto info = platform::readFileVersionInfo(path);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->productVersionMS, 0x00010000u);
    EXPECT_EQ(info->productVersionLS, 0u);
    EXPECT_EQ(info->language, 0x0407);
    EXPECT_EQ(info->codePage, 1252);
}

TEST_F(VersionInfoTest, WritesEachOfTheFourNumbersInDecimal)
{
    struct Case {
        bool is64;
        bool big;
        std::uint32_t ms, ls;
        std::u16string expected;
    };
    // Each 32-bit word holds two 16-bit numbers, high half first: 0xFFFF0000 gives 65535.0 and
    // 0x000A0007 gives 10.7.
    const Case cases[] = {
        {true, false, 0x00010002, 0x00030004, u"1.2.3.4"},
        {false, false, 0xFFFF0000, 0x000A0007, u"65535.0.10.7"},
        {true, true, 0x00000002, 0x00640000, u"0.2.100.0"},
        {false, true, 0x0001000C, 0x00000309, u"1.12.0.777"},
    };
    for (const auto& c : cases) {
        const auto path = write("p", elf(c.is64, c.big, {note(c.big, "Liedwerk", 1, {c.ms, c.ls, 0, 0})}));
        EXPECT_EQ(platform::fileVersionText(path), c.expected);
    }
}

TEST_F(VersionInfoTest, FindsTheNoteAmongOtherNotesAndSections)
{
    // The reader must skip the GNU note preceding ours in the same section and the earlier section
    // whose note has type 2, yielding 4.5.6.7.
    Bytes section = note(false, "GNU", 3, {0xdeadbeef, 1, 2, 3, 4});
    const Bytes ours = note(false, "Liedwerk", 1, {0x00040005, 0x00060007, 0, 0});
    section.insert(section.end(), ours.begin(), ours.end());
    const Bytes wrongType = note(false, "Liedwerk", 2, {0x00090009, 0, 0, 0});
    EXPECT_EQ(platform::fileVersionText(write("a", elf(true, false, {wrongType, section}))), u"4.5.6.7");
}

#endif

TEST_F(VersionInfoTest, FilesWithoutTheNoteGiveAnEmptyVersion)
{
    const Bytes ours = note(false, "Liedwerk", 1, {0x00010000, 0, 0, 0});
    Bytes truncated = elf(true, false, {ours});
    truncated.resize(truncated.size() - 10);            // the section table runs past the end
    Bytes badNote = ours;
    // In little-endian order this makes namesz 240, more than the note section holds.
    badNote[0] = 0xF0;                                   // owner name longer than the section
    Bytes shortDesc = note(false, "Liedwerk", 1, {0x00010000});   // too short to hold the info
    Bytes headerOnly = elf(true, false, {ours});
    // 40 bytes is shorter than the 64-byte header of a 64-bit file.
    headerOnly.resize(40);

    const std::pair<const char*, Bytes> cases[] = {
        {"no notes", elf(true, false, {})},
        {"other owner", elf(true, false, {note(false, "Liedwerx", 1, {1, 2, 3, 4})})},
        {"not a note section", elf(true, false, {ours}, 1)},
        {"truncated", truncated},
        {"bad note", elf(true, false, {badNote})},
        {"short descriptor", elf(true, false, {shortDesc})},
        {"header only", headerOnly},
        {"text", Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}},
        {"empty", Bytes{}},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(platform::fileVersionText(write(name, bytes)), u"") << name;

    // A missing file and an empty path give an empty text rather than an exception.
    EXPECT_EQ(platform::fileVersionText(platform::fromNativePath((m_dir / "missing").string())), u"");
    EXPECT_EQ(platform::fileVersionText(u""), u"");
}

// On Windows the build links the project's version into the program as a resource; on Linux
// this test program carries none, and the program's version is the one it was built as.
TEST(ProgramVersion, ComesFromTheProgramFileElseFromTheBuild)
{
    const std::string project = LIEDWERK_VERSION_STRING;
    const std::u16string built(project.begin(), project.end());
#ifdef _WIN32
    EXPECT_EQ(platform::fileVersionText(platform::programFilePath()), built);
    const auto info = platform::readFileVersionInfo(platform::programFilePath());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->productVersionMS, info->fileVersionMS);
    EXPECT_EQ(info->language, 0x0407);
    EXPECT_EQ(info->codePage, 1252);
#else
    // The Linux test program carries no version note, so only programVersionText yields the
    // build's version.
    EXPECT_EQ(platform::fileVersionText(platform::programFilePath()), u"");
#endif
    EXPECT_EQ(platform::programVersionText(), built);
}

} // namespace
