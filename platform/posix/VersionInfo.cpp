/*
 * Finds the version record that a program stores as an ELF note and returns it as FixedFileInfo,
 * or nothing for a file that is not a readable ELF file with such a note. readFileVersionInfo
 * opens the file and hands the stream to readFrom. readFrom reads the ELF header, loads the
 * section header table, and passes each note section of bounded size, read into memory, to
 * findVersionNote. ElfBytes decodes fixed-width integers in the file's byte order from these
 * in-memory copies. The first matching note found wins.
 */
#include "platform/VersionInfo.h"

#include "platform/Errors.h"
#include "platform/Stream.h"

#include <cstring>
#include <vector>

namespace platform {

namespace {

// The sh_type value that marks an ELF note section (SHT_NOTE).
constexpr std::uint32_t SHT_NOTE_TYPE = 7;
// No program's note sections come near this; a larger one is not ours to read.
constexpr std::uint64_t MaxNoteSectionSize = 64 * 1024;
constexpr std::uint32_t MaxSectionCount = 65535;

// Reads the little- or big-endian fields of an ELF file out of bytes already in memory.
struct ElfBytes {
    const std::vector<unsigned char>& data;
    bool bigEndian;

    // True when count bytes from offset lie inside data; it is written as a subtraction so that
    // offset + count cannot overflow.
    bool has(std::uint64_t offset, std::uint64_t count) const
    {
        return offset <= data.size() && count <= data.size() - offset;
    }
    // Assembles width bytes from offset in the chosen byte order: bytes 01 02 at width 2 give
    // 0x0102 big-endian and 0x0201 little-endian. It checks no bounds, so callers check with has
    // or by the sizes they read.
    std::uint64_t get(std::uint64_t offset, int width) const
    {
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            const std::uint64_t byte = data[offset + static_cast<std::uint64_t>(i)];
            v |= bigEndian ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
        }
        return v;
    }
};

std::vector<unsigned char> readRange(Stream& file, std::uint64_t offset, std::uint64_t count)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count));
    file.setPosition(static_cast<std::int64_t>(offset));
    file.readBuffer(bytes.data(), bytes.size());
    return bytes;
}

// Looks through the notes of one note section for the version note.
std::optional<FixedFileInfo> findVersionNote(const std::vector<unsigned char>& notes, bool bigEndian)
{
    const ElfBytes in{notes, bigEndian};
    // Names and descriptors are padded to a multiple of 4 bytes: 5 becomes 8, and 8 stays 8.
    auto align4 = [](std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; };
    std::uint64_t pos = 0;
    // Each note begins with a 12-byte header holding namesz, descsz and type, in that order.
    while (in.has(pos, 12)) {
        const std::uint64_t namesz = in.get(pos, 4);
        const std::uint64_t descsz = in.get(pos + 4, 4);
        const std::uint64_t type = in.get(pos + 8, 4);
        const std::uint64_t nameAt = pos + 12;
        // For example, namesz 5 at pos 0 puts the name at 12 and the descriptor at 12 + 8 = 20.
        const std::uint64_t descAt = nameAt + align4(namesz);
        // A note that runs past the section ends the search, because nothing after it can be
        // located.
        if (!in.has(nameAt, align4(namesz)) || !in.has(descAt, descsz))
            return std::nullopt;
        const VersionNote model;
        // The note must match VersionNote's type, name length and name bytes, and be large enough
        // for FixedFileInfo; any other note is stepped over.
        if (type == VersionNoteType && namesz == model.namesz && descsz >= sizeof(FixedFileInfo) &&
            std::memcmp(notes.data() + nameAt, model.name, model.namesz) == 0) {
            // Each field is read on its own in the file's byte order at a fixed descriptor offset
            // from 0 to 18, so the struct's own layout does not matter.
            FixedFileInfo info;
            info.fileVersionMS = static_cast<std::uint32_t>(in.get(descAt, 4));
            info.fileVersionLS = static_cast<std::uint32_t>(in.get(descAt + 4, 4));
            info.productVersionMS = static_cast<std::uint32_t>(in.get(descAt + 8, 4));
            info.productVersionLS = static_cast<std::uint32_t>(in.get(descAt + 12, 4));
            info.language = static_cast<std::uint16_t>(in.get(descAt + 16, 2));
            info.codePage = static_cast<std::uint16_t>(in.get(descAt + 18, 2));
            return info;
        }
        pos = descAt + align4(descsz);
    }
    return std::nullopt;
}

std::optional<FixedFileInfo> readFrom(Stream& file)
{
    const std::int64_t fileSize = file.size();
    std::vector<unsigned char> ident(64, 0);
    file.setPosition(0);
    // Up to 64 bytes are read, which is a whole 64-bit header; 52 bytes is the size of a 32-bit
    // one.
    const std::size_t got = file.read(ident.data(), ident.size());
    if (got < 52 || std::memcmp(ident.data(), "\x7F" "ELF", 4) != 0)
        return std::nullopt;
    // ident[4] is the class (1 = 32-bit, 2 = 64-bit) and ident[5] the byte order (1 = little, 2 =
    // big); any other value is rejected.
    const bool is64 = ident[4] == 2;
    if ((ident[4] != 1 && !is64) || (ident[5] != 1 && ident[5] != 2))
        return std::nullopt;
    if (is64 && got < 64)
        return std::nullopt;
    const ElfBytes header{ident, ident[5] == 2};
    const int word = is64 ? 8 : 4;
    // e_shoff, e_shentsize and e_shnum sit at different offsets in the two classes, and e_shoff is
    // word-sized.
    const std::uint64_t shoff = header.get(is64 ? 0x28 : 0x20, word);
    const std::uint64_t shentsize = header.get(is64 ? 0x3A : 0x2E, 2);
    const std::uint64_t shnum = header.get(is64 ? 0x3C : 0x30, 2);
    // Entries smaller than the standard section header could not hold the offset and size fields
    // read below.
    const std::uint64_t minEntry = is64 ? 64 : 40;
    if (shoff == 0 || shnum == 0 || shnum > MaxSectionCount || shentsize < minEntry)
        return std::nullopt;
    const auto size = static_cast<std::uint64_t>(fileSize);
    // The whole table must lie inside the file. Both factors come from 16-bit fields, so the
    // product cannot overflow; for example, 30 entries × 64 bytes = 1920.
    if (shoff > size || shnum * shentsize > size - shoff)
        return std::nullopt;

    const std::vector<unsigned char> table = readRange(file, shoff, shnum * shentsize);
    const ElfBytes sections{table, header.bigEndian};
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::uint64_t entry = i * shentsize;
        // sh_type sits at entry + 4, and only note sections are searched.
        if (sections.get(entry + 4, 4) != SHT_NOTE_TYPE)
            continue;
        const std::uint64_t offset = sections.get(entry + (is64 ? 0x18 : 0x10), word);
        const std::uint64_t length = sections.get(entry + (is64 ? 0x20 : 0x14), word);
        // A note section that is too large or lies outside the file is skipped rather than ending
        // the search.
        if (length > MaxNoteSectionSize || offset > size || length > size - offset)
            continue;
        if (auto info = findVersionNote(readRange(file, offset, length), header.bigEndian))
            return info;
    }
    return std::nullopt;
}

} // namespace

std::optional<FixedFileInfo> readFileVersionInfo(const std::u16string& path)
{
    // An empty path gives nothing without opening anything.
    if (path.empty())
        return std::nullopt;
    try {
        FileStream file(path, FileStream::Mode::Read);
        return readFrom(file);
    } catch (const StreamError&) {
        return std::nullopt;   // unreadable: no version information, as for any foreign file
    }
}

} // namespace platform
