#include "tags/LiedTags_ID3v2.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Notice.h"

namespace {

// Tag header flag bits per version.
constexpr std::uint8_t FlagUnsynch = 0x80;
constexpr std::uint8_t FlagCompressionV22 = 0x40;
constexpr std::uint8_t FlagExtended = 0x40;
constexpr std::uint8_t FlagExperimental = 0x20;
constexpr std::uint8_t FlagFooter = 0x10;
constexpr std::uint8_t UnknownFlagsV22 = 0x3F;
constexpr std::uint8_t UnknownFlagsV23 = 0x1F;
constexpr std::uint8_t UnknownFlagsV24 = 0x0F;

constexpr char ErrorCaption[] = "Error";

// The tag body as a read-only stream of its own, whose positions count from the body's first
// byte and whose reads end at the tag's end, whatever follows it.
class TagBody : public platform::Stream {
public:
    explicit TagBody(std::int64_t length) : m_length(length) {}

    std::size_t write(const void*, std::size_t) override { return 0; }
    std::int64_t seek(std::int64_t offset, platform::SeekOrigin origin) override
    {
        std::int64_t base = 0;
        if (origin == platform::SeekOrigin::Current)
            base = m_pos;
        else if (origin == platform::SeekOrigin::End)
            base = m_length;
        if (base + offset < 0)
            throw platform::StreamError("Seek before the start of the ID3v2 tag");
        m_pos = base + offset;
        return m_pos;
    }
    std::int64_t size() override { return m_length; }
    void setSize(std::int64_t) override { throw platform::WriteError("The ID3v2 tag is read-only"); }
    bool canSetSize() const override { return false; }

protected:
    // How many of count bytes a read at the position may move.
    std::size_t readable(std::size_t count) const
    {
        return m_pos >= m_length ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), m_length - m_pos));
    }

    const std::int64_t m_length;
    std::int64_t m_pos = 0;
};

// The body where it already stands in memory (a memory stream, a buffer): frames are parsed
// without another copy of it.
class ByteView final : public TagBody {
public:
    ByteView(const std::uint8_t* data, std::size_t size) : TagBody(static_cast<std::int64_t>(size)), m_data(data) {}

    std::size_t read(void* buffer, std::size_t count) override
    {
        const std::size_t n = readable(count);
        if (n != 0)
            std::memcpy(buffer, m_data + m_pos, n);
        m_pos += static_cast<std::int64_t>(n);
        return n;
    }
    std::string name() const override { return "ID3v2 tag"; }

private:
    const std::uint8_t* m_data;
};

// The body where it stands in another stream (a file): frames are parsed from there, through
// that stream's read buffer, so that the body is never held beside its frames.
class StreamWindow final : public TagBody {
public:
    StreamWindow(platform::Stream& base, std::int64_t offset, std::int64_t length)
        : TagBody(length), m_base(base), m_offset(offset)
    {
    }

    std::size_t read(void* buffer, std::size_t count) override
    {
        const std::size_t n = readable(count);
        if (n == 0)
            return 0;
        m_base.seek(m_offset + m_pos, platform::SeekOrigin::Begin);
        const std::size_t got = m_base.read(buffer, n);
        m_pos += static_cast<std::int64_t>(got);
        return got;
    }
    std::string name() const override { return m_base.name(); }

private:
    platform::Stream& m_base;
    std::int64_t m_offset;
};

std::int64_t bytesLeft(platform::Stream& stream)
{
    return std::max<std::int64_t>(0, stream.size() - stream.position());
}

// ---- walking the frame headers ------------------------------------------------------------
// Before the frames are read their headers are walked once, each skipped by its size: to
// know how many frames follow, so that the list is sized once, and for v2.4 how the sizes
// are written. Some writers stored v2.4 frame sizes as plain 32-bit numbers. Read as
// synchsafe, a size of 256 or more then ends inside the frame's data, and the frames behind
// it would be taken for padding. Both readings are tried; the plain one is used only where
// the synchsafe one goes out of step and the plain one does not.

constexpr std::int64_t FooterSize = 10;

bool isIdentifierByte(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool zerosFrom(platform::Stream& stream, std::int64_t position, std::int64_t end)
{
    std::uint8_t chunk[4096];
    stream.seek(position, platform::SeekOrigin::Begin);
    while (position < end) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(sizeof chunk, end - position));
        const std::size_t got = stream.readUpTo(chunk, want);
        if (got == 0)
            return true;
        if (std::any_of(chunk, chunk + got, [](std::uint8_t b) { return b != 0; }))
            return false;
        position += static_cast<std::int64_t>(got);
    }
    return true;
}

struct FrameWalk {
    std::size_t frames = 0;  // the frames the reading loop will meet
    bool inStep = false;     // the last one ends at the end, at zero padding or at a footer
};

// Walks the frame headers from position on as the reading loop meets them; whether they
// stay in step is only found out for v2.4 (it reads the padding).
FrameWalk walkFrames(platform::Stream& stream, std::int64_t position, std::int64_t end, std::uint8_t major,
                     bool plainSizes)
{
    const std::size_t headerLength = major == 2 ? 6 : 10;
    const std::size_t idLength = major == 2 ? 3 : 4;
    FrameWalk walk;
    while (position < end) {
        std::uint8_t h[10] = {};
        stream.seek(position, platform::SeekOrigin::Begin);
        const std::size_t got = stream.readUpTo(h, headerLength);
        if (got >= idLength && std::all_of(h, h + idLength, isIdentifierByte)) {
            ++walk.frames;
            if (got < headerLength)
                return walk;  // a header cut short at the end
            const std::uint32_t plain = (std::uint32_t{h[4]} << 24) | (std::uint32_t{h[5]} << 16) |
                                        (std::uint32_t{h[6]} << 8) | h[7];
            std::int64_t size = plain;
            if (major == 2)
                size = (std::int64_t{h[3]} << 16) | (std::int64_t{h[4]} << 8) | h[5];
            else if (major == 4 && !plainSizes)
                size = (std::int64_t{h[4]} << 21) + (std::int64_t{h[5]} << 14) + (std::int64_t{h[6]} << 7) + h[7];
            else if (plain > INT32_MAX)
                return walk;  // a size the frame refuses; the loop ends there
            position += static_cast<std::int64_t>(headerLength) + size;
            continue;
        }
        walk.inStep = major == 4 && ((got >= 3 && std::memcmp(h, "3DI", 3) == 0 && end - position == FooterSize) ||
                                     zerosFrom(stream, position, end));
        return walk;
    }
    walk.inStep = position == end;
    return walk;
}

TMP3Error unclassified(const std::exception& e)
{
    platform::showNotice(ErrorCaption, e.what());
    return ID3ERR_Unclassified;
}

} // namespace

// ---- unit helpers ------------------------------------------------------------------------

std::uint32_t Int28ToInt32(const TInt28& Value)
{
    return (std::uint32_t{Value[0]} << 21) | (std::uint32_t{Value[1]} << 14) |
           (std::uint32_t{Value[2]} << 7) | std::uint32_t{Value[3]};
}

TInt28 Int32ToInt28(std::uint32_t Value)
{
    return {static_cast<std::uint8_t>((Value >> 21) & 0x7F),
            static_cast<std::uint8_t>((Value >> 14) & 0x7F),
            static_cast<std::uint8_t>((Value >> 7) & 0x7F), static_cast<std::uint8_t>(Value & 0x7F)};
}

bool ValidFrame(const std::string& ID)
{
    return std::all_of(ID.begin(), ID.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool ValidTextFrame(const std::string& ID)
{
    return ID.size() >= 3 && ID[0] == 'T';
}

bool WideFileExists(const std::u16string& Name)
{
    return platform::fileExists(Name);
}

// ---- the tag -----------------------------------------------------------------------------

TID3v2Tag::TID3v2Tag() : fCharCode(DefaultCharCode) {}

TID3v2Tag::~TID3v2Tag() = default;

void TID3v2Tag::Clear()
{
    fVersion = {3, 0};
    fTagSize = 0;
    fDataSize = 0;
    fPaddingSize = 0;
    fExists = false;
    fUsePadding = true;
    fFlgUnsynch = fFlgCompression = fFlgExtended = false;
    fFlgExperimental = fFlgFooterPresent = fFlgUnknown = false;
    fUseClusteredPadding = true;
    fBodyStart = 0;
    fReadError.clear();
    Frames.clear();
}

TMP3Error TID3v2Tag::ReadHeader(platform::Stream& Stream)
{
    try {
        TID3v2Header header;
        std::uint8_t raw[ID3v2HeaderSize];
        Stream.seek(0, platform::SeekOrigin::Begin);
        Stream.readBuffer(raw, sizeof raw);
        std::memcpy(header.ID.data(), raw, 3);
        header.Version = raw[3];
        header.Revision = raw[4];
        header.Flags = raw[5];
        std::memcpy(header.TagSize.data(), raw + 6, 4);

        if (std::memcmp(header.ID.data(), "ID3", 3) != 0)
            return ID3ERR_NoTag;
        if (header.Version < 2 || header.Version > 4)
            return ID3ERR_Invalid_Header;

        TMP3Error result = MP3ERR_None;
        fTagSize = Int28ToInt32(header.TagSize) + ID3v2HeaderSize;
        fExists = true;

        // A flag that this version does not define is false, whatever a tag read before set.
        fFlgCompression = fFlgExtended = fFlgExperimental = fFlgFooterPresent = false;
        const std::uint8_t f = header.Flags;
        fFlgUnsynch = (f & FlagUnsynch) != 0;
        switch (header.Version) {
        case 2:
            fFlgCompression = (f & FlagCompressionV22) != 0;
            fFlgUnknown = (f & UnknownFlagsV22) != 0;
            if (fFlgCompression)
                result = ID3ERR_Compression;
            break;
        case 3:
            fFlgExtended = (f & FlagExtended) != 0;
            fFlgExperimental = (f & FlagExperimental) != 0;
            fFlgUnknown = (f & UnknownFlagsV23) != 0;
            break;
        default:
            fFlgExtended = (f & FlagExtended) != 0;
            fFlgExperimental = (f & FlagExperimental) != 0;
            fFlgFooterPresent = (f & FlagFooter) != 0;
            fFlgUnknown = (f & UnknownFlagsV24) != 0;
            if (fFlgFooterPresent)
                fTagSize += ID3v2FooterSize;
            break;
        }
        fVersion = {header.Version, header.Revision};

        if (fFlgExtended) {
            std::uint8_t s[4];
            Stream.readBuffer(s, 4);
            std::int64_t skip = 0;
            if (header.Version == 4) {
                // Synchsafe, and counting its own four bytes.
                const std::int64_t size = (std::int64_t{s[0]} << 21) + (std::int64_t{s[1]} << 14) +
                                          (std::int64_t{s[2]} << 7) + s[3];
                skip = std::max<std::int64_t>(0, size - 4);
            } else {
                // Plain 32 bits, counting the bytes after the size field.
                skip = (std::int64_t{s[0]} << 24) | (std::int64_t{s[1]} << 16) |
                       (std::int64_t{s[2]} << 8) | s[3];
            }
            Stream.seek(skip, platform::SeekOrigin::Current);
        }
        fBodyStart = static_cast<std::uint32_t>(
            std::min<std::int64_t>(Stream.position(), UINT32_MAX));
        return result;
    } catch (const platform::ReadError&) {
        if (fExists)
            fReadError = "the extended header of the ID3v2 tag is cut short";
        return MP3ERR_SRead;
    } catch (const std::exception& e) {
        fReadError = e.what();
        return unclassified(e);
    }
}

TMP3Error TID3v2Tag::ReadFrames(std::int64_t From, platform::Stream& Stream)
{
    TMP3Error result = MP3ERR_None;
    fUsePadding = false;
    fReadError.clear();
    const std::size_t idLen = fVersion.Major == 2 ? 3 : 4;
    const auto frameVersion = static_cast<TID3v2FrameVersions>(fVersion.Major);
    try {
        Frames.clear();
        const std::int64_t streamSize = Stream.size();
        FrameWalk walk = walkFrames(Stream, From, streamSize, fVersion.Major, false);
        bool plainSizes = false;
        if (fVersion.Major == 4 && !walk.inStep) {
            const FrameWalk plain = walkFrames(Stream, From, streamSize, 4, true);
            if (plain.inStep) {
                plainSizes = true;
                walk = plain;
            }
        }
        Frames.reserveBlock(walk.frames);
        Stream.seek(From, platform::SeekOrigin::Begin);
        for (;;) {
            const std::int64_t pos = Stream.position();
            if (pos >= std::int64_t{fTagSize} - std::int64_t{fPaddingSize} || pos >= streamSize)
                break;
            char id[4] = {};
            const std::size_t got = Stream.readUpTo(id, idLen);
            const std::string_view identifier(id, got);
            if (got == idLen && std::all_of(identifier.begin(), identifier.end(), isIdentifierByte)) {
                TID3v2Frame& frame = Frames.emplace_back(identifier, frameVersion);
                try {
                    frame.ReadFromStream(Stream, plainSizes);
                } catch (...) {
                    Frames.pop_back();  // a frame that could not be read is not part of the tag
                    throw;
                }
                frame.SetAlwaysWriteUnicode(fAlwaysWriteUnicode);
                frame.SetCharCode(fCharCode);
                frame.SetAutoCorrectCodepage(fAutoCorrectCodepage);
            } else {
                // Padding (or a footer, whose "3DI" is followed by a version byte) begins at
                // the first byte that does not start a frame.
                const std::int64_t framesBytes = pos - From;
                fPaddingSize = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
                    std::int64_t{fTagSize} - fBodyStart - framesBytes, 0, UINT32_MAX));
                fUsePadding = true;
                break;
            }
        }
    } catch (const platform::ReadError& e) {
        // The device failing under a tag read from its file is no fault of the tag: it
        // reaches the caller, as when the body was read in one piece.
        if (e.systemError() != 0)
            throw;
        fReadError = e.what();
        result = MP3ERR_SRead;
    } catch (const std::bad_alloc&) {
        throw;  // no fault of the file: the caller decides what a file too big to hold means
    } catch (const std::exception& e) {
        fReadError = e.what();
        result = unclassified(e);
    }
    return result;
}

void TID3v2Tag::SyncStream(platform::Stream& Source, platform::Stream& Target)
{
    // The frames' own rule, over the rest of the tag. It reads only what the stream really
    // holds; what the tag claims beyond that counts as padding.
    const std::int64_t claimed = std::int64_t{fTagSize} - Source.position();
    if (claimed > 0)
        TID3v2Frame::SyncStream(Source, Target, claimed);
}

TMP3Error TID3v2Tag::ReadFromStream(platform::Stream& Stream)
{
    Clear();
    const TMP3Error header = ReadHeader(Stream);
    if (!fExists || header != MP3ERR_None)
        return header;

    const std::int64_t start = Stream.position();
    const std::int64_t bodySize = std::int64_t{fTagSize} - start;
    if (bodySize <= 0)
        return MP3ERR_None;

    if (fVersion.Major <= 3 && fFlgUnsynch) {
        // The same as SyncStream into a memory stream, with the bytes synchronised where they
        // were read, so that the body is held once.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(bodySize, bytesLeft(Stream))));
        const std::size_t got = Stream.readUpTo(bytes.data(), bytes.size());
        const bool cutShort = start + static_cast<std::int64_t>(got) < std::int64_t{fTagSize};
        ByteView body(bytes.data(), RemoveUnsyncBytes(bytes.data(), got));
        const TMP3Error result = ReadFrames(0, body);
        // Bytes the tag claims but the stream does not hold read as zeros, that is padding.
        if (result == MP3ERR_None && cutShort && !fUsePadding) {
            fPaddingSize = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
                std::int64_t{fTagSize} - fBodyStart - body.size(), 0, UINT32_MAX));
            fUsePadding = true;
        }
        return result;
    }

    // The body is read whole or not at all; checking first means a size field that claims
    // more than the stream holds costs no memory. This error reaches the caller.
    if (bodySize > bytesLeft(Stream)) {
        fReadError = "the ID3v2 tag claims " + std::to_string(fTagSize) + " bytes, more than the file holds";
        throw platform::ReadError("Stream read error in " + Stream.name() +
                                  ": the ID3v2 tag claims more bytes than the stream holds");
    }

    if (auto* memory = dynamic_cast<platform::MemoryStream*>(&Stream)) {
        // The bytes are in memory already: parse them where they are.
        ByteView body(memory->data().data() + start, static_cast<std::size_t>(bodySize));
        Stream.seek(bodySize, platform::SeekOrigin::Current);
        return ReadFrames(0, body);
    }
    StreamWindow body(Stream, start, bodySize);
    const TMP3Error result = ReadFrames(0, body);
    Stream.seek(start + bodySize, platform::SeekOrigin::Begin);
    return result;
}

TMP3Error TID3v2Tag::ReadFromFile(const std::u16string& Filename)
{
    platform::clearLastFileFault();
    if (!WideFileExists(Filename)) {
        platform::probeFile(Filename);  // the cause, for the caller: missing, or no file
        return MP3ERR_NoFile;
    }
    fFilename = Filename;
    try {
        platform::FileStream file(Filename, platform::FileStream::Mode::Read);
        return ReadFromStream(file);
    } catch (const std::bad_alloc&) {
        // The file may be sound; this process cannot hold its tag.
        platform::recordFileFault(platform::FileFault::OutOfMemory,
                                  std::make_error_code(std::errc::not_enough_memory),
                                  platform::toNativePath(Filename));
        return MP3ERR_FOpenR;
    } catch (const std::exception&) {
        return MP3ERR_FOpenR;
    }
}
