#include "platform/JournalFormat.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform::journalformat {

namespace {

constexpr char Magic[8] = {'L', 'W', 'J', 'R', 'N', 'L', '0', '1'};

constexpr std::uint64_t Prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t Prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t Prime3 = 0x165667B19E3779F9ULL;

std::uint64_t rotl(std::uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

std::uint64_t load64(const unsigned char* p)
{
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    return w;
}

std::uint64_t mixIn(std::uint64_t acc, std::uint64_t word)
{
    return rotl(acc + word * Prime2, 31) * Prime1;
}

} // namespace

// Four independent lanes over 32-byte stripes, so that a journal of a whole file costs little
// beside reading it, then the rest eight bytes and one byte at a time.
std::uint64_t checksum(const unsigned char* p, std::size_t n, std::uint64_t seed)
{
    const std::uint64_t length = n;
    std::uint64_t h = seed + Prime3;
    if (n >= 32) {
        std::uint64_t lanes[4] = {seed + Prime1 + Prime2, seed + Prime2, seed, seed - Prime1};
        do {
            for (int i = 0; i < 4; ++i)
                lanes[i] = mixIn(lanes[i], load64(p + 8 * i));
            p += 32;
            n -= 32;
        } while (n >= 32);
        h = rotl(lanes[0], 1) + rotl(lanes[1], 7) + rotl(lanes[2], 12) + rotl(lanes[3], 18);
        for (const std::uint64_t lane : lanes)
            h = (h ^ mixIn(0, lane)) * Prime1 + Prime3;
    }
    h += length;
    while (n >= 8) {
        h ^= mixIn(0, load64(p));
        h = rotl(h, 27) * Prime1 + Prime3;
        p += 8;
        n -= 8;
    }
    while (n > 0) {
        h ^= static_cast<std::uint64_t>(*p) * Prime3;
        h = rotl(h, 11) * Prime1;
        ++p;
        --n;
    }
    h ^= h >> 33;
    h *= Prime2;
    h ^= h >> 29;
    h *= Prime3;
    h ^= h >> 32;
    return h;
}

void putU64(unsigned char* at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t getU64(const unsigned char* at)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | at[i];
    return v;
}

void Header::encode(unsigned char* out) const
{
    std::memset(out, 0, HeaderSize);
    std::memcpy(out, Magic, sizeof Magic);
    putU64(out + 8, inode);
    putU64(out + 16, device);
    putU64(out + 24, static_cast<std::uint64_t>(plan.oldSize));
    putU64(out + 32, static_cast<std::uint64_t>(plan.newSize));
    putU64(out + 40, static_cast<std::uint64_t>(plan.begin));
    putU64(out + 48, static_cast<std::uint64_t>(plan.end));
    putU64(out + 56, pathBytes);
    putU64(out + 64, static_cast<std::uint64_t>(modifiedNs));
    putU64(out + 72, bodyChecksum);
    putU64(out + 88, checksum(out, 88, 0));
}

bool Header::decode(const unsigned char* in)
{
    if (std::memcmp(in, Magic, sizeof Magic) != 0 || getU64(in + 88) != checksum(in, 88, 0))
        return false;
    inode = getU64(in + 8);
    device = getU64(in + 16);
    plan.oldSize = static_cast<std::int64_t>(getU64(in + 24));
    plan.newSize = static_cast<std::int64_t>(getU64(in + 32));
    plan.begin = static_cast<std::int64_t>(getU64(in + 40));
    plan.end = static_cast<std::int64_t>(getU64(in + 48));
    pathBytes = getU64(in + 56);
    modifiedNs = static_cast<std::int64_t>(getU64(in + 64));
    bodyChecksum = getU64(in + 72);
    constexpr std::int64_t Limit = std::int64_t{1} << 50;
    return plan.oldSize >= 0 && plan.newSize >= 0 && plan.oldSize < Limit && plan.newSize < Limit &&
           plan.begin >= 0 && plan.begin <= plan.end && plan.end <= std::max(plan.oldSize, plan.newSize) &&
           pathBytes <= MaxPathBytes;
}

std::string hex(std::uint64_t v)
{
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, v, 16).ptr;
    return std::string(text, end);
}

std::uint64_t fromHex(std::string_view text)
{
    std::uint64_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v, 16);
    return v;
}

bool isHexName(std::string_view text)
{
    return !text.empty() && text.size() <= 16 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string besideName(std::uint64_t inode)
{
    return BesidePrefix + hex(inode);
}

bool isBesideName(std::string_view name, std::uint64_t& inode)
{
    const std::string_view prefix(BesidePrefix);
    if (name.substr(0, prefix.size()) != prefix || !isHexName(name.substr(prefix.size())))
        return false;
    inode = fromHex(name.substr(prefix.size()));
    return true;
}

std::string stateName(std::uint64_t device, std::uint64_t inode)
{
    return StatePrefix + hex(inode) + "-" + hex(device);
}


bool inMemory(std::string folder)
{
    struct statfs fs {};
    while (::statfs(folder.c_str(), &fs) != 0) {
        if (errno != ENOENT || folder == "/" || folder == ".")
            return false;
        folder = folderOf(folder);
    }
    return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}

bool makeStateFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    const std::string parent = folderOf(folder);
    if (parent == folder || !makeStateFolder(parent))
        return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string stateFolderNative()
{
    const std::u16string folder = journalStateFolder();
    return folder.empty() ? std::string() : withoutTrailingDelimiters(toNativePath(folder));
}

// A file with names in other folders than its journal's is found again through the journal
// folder: a symbolic link there, named as a journal of the file would be, points to the journal.
std::string leavePointer(const std::string& journal, std::uint64_t device, std::uint64_t inode)
{
    const std::string folder = stateFolderNative();
    if (folder.empty() || inMemory(folder) || !makeStateFolder(folder))
        return {};
    const std::string pointer = folder + "/" + stateName(device, inode);
    if (::symlink(journal.c_str(), pointer.c_str()) != 0)
        return {};
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool durable = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!durable) {
        ::unlink(pointer.c_str());
        return {};
    }
    return pointer;
}

void dropPointer(std::uint64_t device, std::uint64_t inode, const std::string& journal)
{
    const std::string folder = stateFolderNative();
    if (folder.empty())
        return;
    const std::string pointer = folder + "/" + stateName(device, inode);
    char target[4096];
    const ssize_t n = ::readlink(pointer.c_str(), target, sizeof target);
    if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == journal)
        ::unlink(pointer.c_str());
}

} // namespace platform::journalformat
