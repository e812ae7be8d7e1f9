/*
 * Writes and checks the rollback journals laid out in JournalFormat.h: a 64-bit checksum, fixed
 * little-endian fields, header encoding and decoding, and the hexadecimal journal names. It also
 * validates a whole journal, compares a file against its journal after an interrupted rewrite, and
 * puts the old bytes back. Only a Header that readJournal accepted should drive inspect or
 * restore: decode checks the plan's ranges, and the body checksum covers the saved bytes and block
 * hashes those two read. The body checksum is chained over PieceSize pieces from HeaderSize, the
 * same cut as BodyWriter, so both give the same value.
 */
#include "platform/JournalFormat.h"

#include "platform/FileSystem.h"

#include <charconv>
#include <cstring>

namespace platform::journalformat {

namespace {

// Eight bytes with no terminator; encode and decode use sizeof Magic.
constexpr char Magic[8] = {'L', 'W', 'J', 'R', 'N', 'L', '0', '1'};

constexpr std::uint64_t Prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t Prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t Prime3 = 0x165667B19E3779F9ULL;

// Every caller passes r between 1 and 31; an r of 0 would shift by 64, which is undefined.
std::uint64_t rotl(std::uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

// memcpy reads the word in host byte order, so checksums of the same bytes differ between little-
// and big-endian hosts.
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
    // The length is kept because the loops consume n.
    const std::uint64_t length = n;
    std::uint64_t h = seed + Prime3;
    // Inputs under 32 bytes skip the lanes and start from seed + Prime3.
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
    // Adding the total length makes inputs that differ only in length hash apart.
    h += length;
    while (n >= 8) {
        h ^= mixIn(0, load64(p));
        h = rotl(h, 27) * Prime1 + Prime3;
        p += 8;
        n -= 8;
    }
    // The last 0 to 7 bytes go in one at a time.
    while (n > 0) {
        h ^= static_cast<std::uint64_t>(*p) * Prime3;
        h = rotl(h, 11) * Prime1;
        ++p;
        --n;
    }
    // The closing shifts and multiplications spread the high bits over the low ones.
    h ^= h >> 33;
    h *= Prime2;
    h ^= h >> 29;
    h *= Prime3;
    h ^= h >> 32;
    return h;
}

// Low byte first whatever the host, as the header layout requires.
void putU64(unsigned char* at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t getU64(const unsigned char* at)
{
    std::uint64_t v = 0;
    // Walking from byte 7 down leaves byte 0 as the least significant, the inverse of putU64.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | at[i];
    return v;
}

void Header::encode(unsigned char* out) const
{
    // Zeroing first leaves bytes 80..87 zero, as the layout asks.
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
    // The header checksum covers bytes 0..87 with seed 0, the body checksum at 72 included.
    putU64(out + 88, checksum(out, 88, 0));
}

bool Header::decode(const unsigned char* in)
{
    // Magic and header checksum are tested before any field is trusted.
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
    // Sizes below 2^50 stay far from the int64 range, so offset sums like savedAt() + begin remain
    // representable.
    constexpr std::int64_t Limit = std::int64_t{1} << 50;
    // Unsigned fields above the int64 range turn negative in the casts and fail the >= 0 tests.
    return plan.oldSize >= 0 && plan.newSize >= 0 && plan.oldSize < Limit && plan.newSize < Limit &&
           plan.begin >= 0 && plan.begin <= plan.end && plan.end <= std::max(plan.oldSize, plan.newSize) &&
           pathBytes <= MaxPathBytes;
}

std::string hex(std::uint64_t v)
{
    // Sixteen characters hold any 64-bit value; to_chars writes lower-case digits without prefix,
    // so 255 gives "ff".
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, v, 16).ptr;
    return std::string(text, end);
}

std::uint64_t fromHex(std::string_view text)
{
    std::uint64_t v = 0;
    // A failed parse leaves v at 0; isBesideName checks the text with isHexName first.
    std::from_chars(text.data(), text.data() + text.size(), v, 16);
    return v;
}

bool isHexName(std::string_view text)
{
    // At most 16 digits, so fromHex cannot overflow, and lower-case only, matching what hex
    // writes.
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
    // Inode before device: inode 0x1a on device 0x803 gives StatePrefix + "1a-803".
    return StatePrefix + hex(inode) + "-" + hex(device);
}


std::string stateFolderNative()
{
    const std::u16string folder = journalStateFolder();
    // An empty folder stays "" instead of becoming "." through withoutTrailingDelimiters.
    return folder.empty() ? std::string() : withoutTrailingDelimiters(toNativePath(folder));
}

// ---- checks of a journal and its file ------------------------------------------------------

bool readJournal(NativeFile fd, Header& header, std::string& filePath)
{
    unsigned char raw[HeaderSize];
    // The file's size must equal journalSize() exactly, so a cut or extended journal is rejected.
    if (!nativefile::readAt(fd, raw, sizeof raw, 0) || !header.decode(raw) ||
        nativefile::size(fd) != header.journalSize())
        return false;
    std::vector<unsigned char> piece(PieceSize);
    std::uint64_t sum = 0;
    // The checksum runs from HeaderSize to the end: path with padding, saved old bytes and block
    // hashes, seeded piece by piece.
    for (std::int64_t at = HeaderSize; at < header.journalSize();) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(PieceSize, header.journalSize() - at));
        if (!nativefile::readAt(fd, piece.data(), n, at))
            return false;
        sum = checksum(piece.data(), n, sum);
        at += static_cast<std::int64_t>(n);
    }
    if (sum != header.bodyChecksum)
        return false;
    // Only pathBytes bytes are read; the zero padding stays out of the path.
    filePath.resize(header.pathBytes);
    return nativefile::readAt(fd, filePath.data(), filePath.size(), HeaderSize);
}

FileState inspect(NativeFile file, NativeFile journal, const Header& h, std::int64_t size)
{
    const RewritePlan& p = h.plan;
    // A size outside the old and new sizes matches no stage of the rewrite.
    if (size < std::min(p.oldSize, p.newSize) || size > std::max(p.oldSize, p.newSize))
        return FileState::Foreign;
    // allOld can hold only at the old size, allNew only at the new one.
    bool allOld = size == p.oldSize;
    bool allNew = size == p.newSize;
    bool frontierSeen = false;
    // 65536 / 512 gives 128 blocks per read.
    constexpr std::int64_t SpanBlocks = static_cast<std::int64_t>(PieceSize) / BlockSize;
    std::vector<unsigned char> now(PieceSize);
    std::vector<unsigned char> old(PieceSize);
    std::vector<unsigned char> hashes(8 * SpanBlocks);
    const std::int64_t blocks = h.blockCount();
    for (std::int64_t first = 0; first < blocks; first += SpanBlocks) {
        const std::int64_t count = std::min(SpanBlocks, blocks - first);
        // Example: begin 1000, end 5000 gives firstBlock 1 and 9 blocks; the span is [max(1000,
        // 512), min(5000, 5120)) = [1000, 5000).
        const std::int64_t spanBegin = std::max(p.begin, (h.firstBlock() + first) * BlockSize);
        const std::int64_t spanEnd = std::min(p.end, (h.firstBlock() + first + count) * BlockSize);
        // The file is read only up to its present size and the saved bytes only up to the old
        // size; with old size 3000 and size 4000, nowEnd is 4000 and oldEnd 3000.
        const std::int64_t nowEnd = std::clamp(size, spanBegin, spanEnd);
        const std::int64_t oldEnd = std::clamp(p.oldSize, spanBegin, spanEnd);
        // Old bytes lie at savedAt() plus the offset from begin, hashes at 8 bytes per block from
        // hashesAt().
        if (!nativefile::readAt(file, now.data(), static_cast<std::size_t>(nowEnd - spanBegin), spanBegin) ||
            !nativefile::readAt(journal, old.data(), static_cast<std::size_t>(oldEnd - spanBegin),
                      h.savedAt() + spanBegin - p.begin) ||
            !nativefile::readAt(journal, hashes.data(), static_cast<std::size_t>(8 * count), h.hashesAt() + 8 * first))
            return FileState::Foreign;
        for (std::int64_t k = 0; k < count; ++k) {
            const std::int64_t index = first + k;
            // Blocks are clipped to [begin, end), so the first and last may be partial; extent
            // gives the block's bytes below a limit.
            const std::int64_t blockBegin = std::max(p.begin, (h.firstBlock() + index) * BlockSize);
            const std::int64_t blockEnd = std::min(p.end, (h.firstBlock() + index + 1) * BlockSize);
            const auto extent = [&](std::int64_t until) { return std::clamp(until, blockBegin, blockEnd) - blockBegin; };
            const std::int64_t nowBytes = extent(size);
            const unsigned char* bytes = now.data() + (blockBegin - spanBegin);
            // Old means the same count of bytes as the old file had there, all equal to the saved
            // ones.
            const bool isOld = nowBytes == extent(p.oldSize) &&
                               std::memcmp(bytes, old.data() + (blockBegin - spanBegin), static_cast<std::size_t>(nowBytes)) == 0;
            // A file that gets shorter keeps its old bytes behind the new end until it is cut.
            const std::int64_t newBytes = extent(p.newSize);
            const unsigned char* oldBytes = old.data() + (blockBegin - spanBegin);
            // The hash is seeded with the block's index in the plan; any bytes past the new end
            // must still be the old ones.
            const bool isNew =
                nowBytes >= newBytes &&
                checksum(bytes, static_cast<std::size_t>(newBytes), static_cast<std::uint64_t>(index)) ==
                    getU64(hashes.data() + 8 * k) &&
                (nowBytes == newBytes ||
                 (nowBytes <= extent(p.oldSize) &&
                  std::memcmp(bytes + newBytes, oldBytes + newBytes, static_cast<std::size_t>(nowBytes - newBytes)) == 0));
            // One block that matches neither state clears both flags, though the block itself is
            // still accepted as old or new.
            allOld = allOld && isOld;
            allNew = allNew && isNew;
            if (isOld || isNew)
                continue;
            // The one block that the file's end cuts may hold a part of anything being written.
            if (blockBegin < size && size < blockEnd && !frontierSeen) {
                frontierSeen = true;
                continue;
            }
            return FileState::Foreign;
        }
    }
    // A block range that the rewrite left equal counts as Untouched before Complete.
    if (allOld)
        return FileState::Untouched;
    if (allNew)
        return FileState::Complete;
    return FileState::Mixed;
}

bool restore(NativeFile file, NativeFile journal, const Header& h)
{
    std::vector<unsigned char> piece(PieceSize);
    const std::int64_t count = h.savedCount();
    // Old bytes go back in pieces to begin + done; the first failed read or write returns false
    // with the file partly restored.
    for (std::int64_t done = 0; done < count;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(PieceSize, count - done));
        if (!nativefile::readAt(journal, piece.data(), n, h.savedAt() + done) ||
            !nativefile::writeAt(file, piece.data(), n, h.plan.begin + done))
            return false;
        done += static_cast<std::int64_t>(n);
    }
    // Cutting to the old size also drops any bytes the rewrite appended.
    return nativefile::cutAndSync(file, h.plan.oldSize);
}

} // namespace platform::journalformat

namespace platform::journals {

using namespace journalformat;

namespace {

// Scratch files that a killed writer may leave under a name, each locked by its writer.
constexpr std::string_view LeftoverPrefixes[] = {".liedwerk-new.t", ".playlist.m3u.t"};

} // namespace

bool concerns(std::string_view name)
{
    // strlen, because BesidePrefix is a character array; names with StatePrefix are not matched
    // here.
    if (name.substr(0, std::strlen(BesidePrefix)) == BesidePrefix)
        return true;
    return std::any_of(std::begin(LeftoverPrefixes), std::end(LeftoverPrefixes),
                       [&](std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; });
}

} // namespace platform::journals
