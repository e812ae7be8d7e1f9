#include "tags/LiedTags_ID3v2.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Notice.h"
#include "platform/TempFile.h"

namespace {

constexpr std::uint32_t DefaultClusterSize = 2048;
// A new tag goes in place only when the old one is larger by more than this.
constexpr std::int64_t InPlaceMargin = 30;
// Room kept for an ID3v1 tag added later, when the file has none yet.
constexpr std::int64_t ID3v1Allowance = 128;
constexpr std::int64_t ID3v1RecordSize = 128;
// The largest tag body (after the 10-byte header) that the synchsafe size field holds.
constexpr std::int64_t MaxTagBodySize = (std::int64_t{1} << 28) - 1;
constexpr std::uint8_t TagFlagUnsynch = 0x80;
constexpr std::size_t ZeroChunkSize = 64 * 1024;

constexpr char WriteErrorCaption[] = "Error Error";
constexpr char RemoveErrorCaption[] = "Error";

TClusterSizeQuery& clusterSizeQuery()
{
    static TClusterSizeQuery query;
    return query;
}

std::string utf8(const std::u16string& path)
{
    return platform::toNativePath(path);
}

std::u16string trimControls(const std::u16string& text)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && text[b] <= 0x20)
        ++b;
    while (e > b && text[e - 1] <= 0x20)
        --e;
    return text.substr(b, e - b);
}

// A scratch file, deleted when it goes out of scope unless it has been kept because it holds
// the only complete copy of some audio.
class ScratchFile {
public:
    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() { discardUnlessKept(); }

    // The scratch file of the new tag, in the temporary folder.
    bool create()
    {
        std::unique_ptr<platform::FileStream> file;
        m_path = GetTempFile(file);
        m_file = std::move(file);
        return m_file != nullptr;
    }
    // A scratch file for the audio of the file at near ("" for none): on its file system
    // when that takes one.
    bool createNear(const std::u16string& near)
    {
        m_file = platform::fileOps().createScratch(near, m_path);
        return m_file != nullptr;
    }
    // A new file that is to replace target, beside it, with its owner, mode and attributes.
    bool createBeside(const std::u16string& target, platform::Stream& original)
    {
        m_file = platform::fileOps().createBeside(target, &original, u".TagTemp.t", m_path);
        return m_file != nullptr;
    }
    bool created() const { return m_file != nullptr; }
    platform::Stream& stream() { return *m_file; }
    const std::u16string& path() const { return m_path; }
    void keep() { m_keep = true; }
    // The file has been renamed into place: it is no scratch file any more.
    void release()
    {
        m_file.reset();
        m_path.clear();
    }
    // Deletes the file now, kept or not.
    void discard()
    {
        m_file.reset();
        if (!m_path.empty())
            platform::fileOps().remove(m_path);
        m_path.clear();
    }

private:
    void discardUnlessKept()
    {
        if (!m_keep)
            discard();
        m_file.reset();
    }

    std::unique_ptr<platform::Stream> m_file;
    std::u16string m_path;
    bool m_keep = false;
};

// Renames newFile over path. False when the folder would not take the new name (a sticky
// folder and a file of another user, say): the file is untouched, and rewriting it in place
// still serves.
bool replaceByNewFile(ScratchFile& newFile, const std::u16string& path)
{
    try {
        platform::fileOps().replace(newFile.stream(), newFile.path(), path);
    } catch (const platform::StreamError&) {
        return false;
    }
    newFile.release();
    return true;
}

// Where the scratch copy of a stream's audio goes: beside the file the stream is open on.
std::u16string scratchPlace(platform::Stream& stream, const std::u16string& path)
{
    if (!path.empty())
        return path;
    if (dynamic_cast<platform::FileStream*>(&stream) != nullptr)
        return platform::fromNativePath(stream.name());
    return {};
}

// Room kept beyond the bytes a rewrite adds, for the blocks the file system needs to hold them.
constexpr std::int64_t SpaceMargin = 64 * 1024;

// Whether the stream can grow by growth bytes; otherwise the fault is recorded.
bool roomToGrow(platform::Stream& stream, std::int64_t growth)
{
    if (growth <= 0)
        return true;
    const std::int64_t left = stream.spaceLeft();
    if (left < 0 || left >= growth + SpaceMargin)
        return true;
    platform::recordFileFault(ENOSPC, stream.name());
    return false;
}

std::string noRoomNotice(platform::Stream& stream, std::int64_t growth)
{
    return "The ID3v2 tag of \"" + stream.name() + "\" was not written: the file would grow by " +
           std::to_string(growth) + " bytes, and its disk has no space left for them. The file is unchanged.";
}

void writeZeros(platform::Stream& stream, std::int64_t count)
{
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min<std::int64_t>(count, ZeroChunkSize)));
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(zeros.size())));
        stream.writeBuffer(zeros.data(), n);
        count -= static_cast<std::int64_t>(n);
    }
}

void writeTagHeader(platform::Stream& stream, const TID3Version& version, bool unsynch, std::uint32_t bodySize)
{
    const TInt28 size = Int32ToInt28(bodySize);
    const std::uint8_t header[ID3v2HeaderSize] = {
        'I', 'D', '3', version.Major, version.Minor, static_cast<std::uint8_t>(unsynch ? TagFlagUnsynch : 0),
        size[0], size[1], size[2], size[3]};
    stream.writeBuffer(header, sizeof header);
}

// Whether the last 128 bytes of the stream are an ID3v1 tag.
bool endsWithID3v1(platform::Stream& stream, std::int64_t streamSize)
{
    if (streamSize < ID3v1RecordSize)
        return false;
    char id[3] = {};
    stream.seek(streamSize - ID3v1RecordSize, platform::SeekOrigin::Begin);
    stream.readBuffer(id, sizeof id);
    return std::memcmp(id, "TAG", 3) == 0;
}

// ReadHeader gives MP3ERR_SRead both for a stream too short for a header and for a read that
// failed; only the first means there is no tag. Its other errors it has shown already.
bool headerUnreadable(const TID3v2Tag& old, TMP3Error result, std::int64_t streamSize)
{
    return !old.Exists() &&
           ((result == MP3ERR_SRead && streamSize >= std::int64_t{ID3v2HeaderSize}) || result == ID3ERR_Unclassified);
}

std::string headerNotice(platform::Stream& stream)
{
    return "The ID3v2 tag header of \"" + stream.name() + "\" could not be read.";
}

std::string keptCopyNotice(const std::string& what, const ScratchFile& audio)
{
    return what + " The complete audio is kept in \"" + utf8(audio.path()) +
           "\"; copy it back to restore the file.";
}

} // namespace

// ---- helpers -----------------------------------------------------------------------------

TClusterSizeQuery SetClusterSizeQuery(TClusterSizeQuery Query)
{
    TClusterSizeQuery previous = std::move(clusterSizeQuery());
    clusterSizeQuery() = std::move(Query);
    return previous;
}

std::u16string WideExtractFileDrive(const std::u16string& Path)
{
    if (Path.size() >= 2 && Path[1] == u':')
        return Path.substr(0, 2);
    if (Path.size() >= 2 && Path[0] == u'\\' && Path[1] == u'\\') {
        // "\\server\share": up to the delimiter that follows the share's name.
        std::size_t delimiters = 0;
        std::size_t i = 2;
        for (; i < Path.size(); ++i) {
            if (Path[i] == u'\\' && ++delimiters == 2)
                break;
        }
        return Path.substr(0, i);
    }
    return {};
}

std::uint32_t GetPaddingSize(std::int64_t DataSize, const std::u16string& aFilename, bool UseClusterSize)
{
    std::int64_t cluster = DefaultClusterSize;
    // On Linux a path has no drive part: the file system is found from the path itself.
    if (UseClusterSize && !trimControls(aFilename).empty()) {
        const TClusterSizeQuery& query = clusterSizeQuery();
        std::int64_t asked = 0;
        try {
            asked = query ? query(aFilename) : platform::clusterSize(aFilename);
        } catch (const std::exception&) {
            asked = 0;
        }
        if (asked > 0 && asked <= MaxTagBodySize)
            cluster = asked;
    }
    const std::int64_t data = std::max<std::int64_t>(DataSize, 0);
    return static_cast<std::uint32_t>(cluster - data % cluster);
}

std::u16string GetTempFile(std::unique_ptr<platform::FileStream>& File)
{
    File.reset();
    std::u16string folder = trimControls(platform::tempFolder());
    if (folder.empty())
        return {};
    if (folder.back() != platform::NativePathDelimiter)
        folder.push_back(platform::NativePathDelimiter);
    return platform::createNumberedTempFile(folder, File);
}

// ---- writing -----------------------------------------------------------------------------

TMP3Error TID3v2Tag::WriteToStream(platform::Stream& Stream)
{
    return writeTo(Stream, {});
}

TMP3Error TID3v2Tag::writeTo(platform::Stream& Stream, const std::u16string& path)
{
    // No tag without a frame.
    if (Frames.empty())
        SetTitle(u" ");

    ScratchFile tagFile;
    ScratchFile audioFile;
    bool destinationChanged = false;
    try {
        if (!tagFile.create())
            return MP3ERR_FOpenCrt;

        // The new tag, header and frames, is built in its scratch file.
        platform::Stream& tagStream = tagFile.stream();
        try {
            writeTagHeader(tagStream, fVersion, fFlgUnsynch, 0);
            if (fFlgUnsynch && fVersion.Major <= 3) {
                platform::MemoryStream plain;
                for (auto& frame : Frames)
                    frame->WriteToStream(plain);
                plain.setPosition(0);
                UnSyncStream(plain, tagStream);
            } else {
                for (auto& frame : Frames) {
                    if (fFlgUnsynch)
                        frame->WriteUnsyncedToStream(tagStream);
                    else
                        frame->WriteToStream(tagStream);
                }
            }
        } catch (const platform::RangeError& e) {
            // A frame larger than its size field: refused before the destination is touched.
            platform::showNotice(WriteErrorCaption, std::string("The ID3v2 tag was not written. ") + e.what());
            return MP3ERR_SWrite;
        } catch (const platform::WriteError&) {
            return MP3ERR_SWrite;
        }
        const std::int64_t dataSize = tagStream.size();
        if (dataSize - std::int64_t{ID3v2HeaderSize} > MaxTagBodySize) {
            platform::showNotice(WriteErrorCaption,
                                 "The ID3v2 tag was not written: its " + std::to_string(dataSize) +
                                     " bytes do not fit the size field of the tag header.");
            return MP3ERR_SWrite;
        }

        // The tag already in the destination. A size that reaches beyond the stream's end
        // counts only as far as the stream goes: there is no audio behind it.
        const std::int64_t streamSize = Stream.size();
        std::int64_t oldSize = 0;
        {
            TID3v2Tag old;
            const TMP3Error header = old.ReadHeader(Stream);
            if (headerUnreadable(old, header, streamSize)) {
                if (header != ID3ERR_Unclassified)
                    platform::showNotice(WriteErrorCaption, headerNotice(Stream));
                return ID3ERR_Unclassified;
            }
            oldSize = std::min<std::int64_t>(old.Size(), streamSize);
        }
        const bool inPlace = fUsePadding && oldSize > dataSize + InPlaceMargin &&
                             oldSize - std::int64_t{ID3v2HeaderSize} <= MaxTagBodySize;

        const std::int64_t audioSize = inPlace ? 0 : streamSize - oldSize;
        std::int64_t allowance = 0;
        if (!inPlace) {
            try {
                allowance = endsWithID3v1(Stream, streamSize) || streamSize < ID3v1RecordSize ? 0 : ID3v1Allowance;
            } catch (const std::exception&) {
                return ID3ERR_Cache;
            }
        }

        std::int64_t padding = 0;
        if (!fUsePadding)
            padding = 0;
        else if (!inPlace)
            padding = GetPaddingSize(dataSize + audioSize + allowance, fFilename, fUseClusteredPadding);
        else
            padding = oldSize - dataSize;
        // Padding is no content: near the limit of the size field it gives way.
        padding = std::min(padding, MaxTagBodySize + std::int64_t{ID3v2HeaderSize} - dataSize);
        const auto tagSize = static_cast<std::uint32_t>(dataSize + padding);
        try {
            tagStream.setPosition(0);
            writeTagHeader(tagStream, fVersion, fFlgUnsynch, tagSize - ID3v2HeaderSize);
        } catch (const platform::StreamError&) {
            return MP3ERR_SWrite;
        }

        // Moving the audio, the safe way: the whole new file is written beside the old one,
        // made durable and renamed over it, so that every moment leaves one complete file.
        if (!inPlace && !path.empty() && platform::fileOps().canReplace(path, Stream)) {
            ScratchFile newFile;
            if (newFile.createBeside(path, Stream)) {
                platform::Stream& out = newFile.stream();
                try {
                    tagStream.setPosition(0);
                    out.copyFrom(tagStream, dataSize);
                    writeZeros(out, padding);
                    Stream.seek(oldSize, platform::SeekOrigin::Begin);
                    out.copyFrom(Stream, audioSize);
                    out.sync();
                } catch (const platform::ReadError&) {
                    return ID3ERR_Cache;  // the old file is untouched; the new one goes
                } catch (const platform::StreamError&) {
                    return MP3ERR_SWrite;
                }
                if (replaceByNewFile(newFile, path)) {
                    fDataSize = static_cast<std::uint32_t>(dataSize);
                    fPaddingSize = static_cast<std::uint32_t>(padding);
                    fTagSize = tagSize;
                    try {
                        platform::fileOps().syncFolder(path);
                    } catch (const platform::StreamError& e) {
                        platform::showNotice(WriteErrorCaption,
                                             std::string("The new ID3v2 tag is in place, but may not have reached "
                                                         "the disk. ") + e.what());
                        return MP3ERR_SWrite;
                    }
                    return MP3ERR_None;
                }
            }
            platform::clearLastFileFault();
        }

        // Otherwise the file is rewritten in place. When the audio moves, a copy of it is made
        // first, durable and on the file's own disk where possible, and only then is the
        // first byte of the file overwritten.
        if (!inPlace) {
            try {
                if (!audioFile.createNear(scratchPlace(Stream, path)))
                    return ID3ERR_Cache;
                Stream.seek(oldSize, platform::SeekOrigin::Begin);
                audioFile.stream().copyFrom(Stream, audioSize);
                if (audioFile.stream().size() != audioSize)
                    return ID3ERR_Cache;
                audioFile.stream().sync();
                platform::fileOps().syncFolder(audioFile.path());
            } catch (const std::exception&) {
                return ID3ERR_Cache;  // the partial copy goes with the scratch file
            }
            const std::int64_t growth = tagSize + audioSize - streamSize;
            if (!roomToGrow(Stream, growth)) {
                platform::showNotice(WriteErrorCaption, noRoomNotice(Stream, growth));
                return MP3ERR_SWrite;
            }
            // From here on a failed write leaves the audio copy; only success deletes it.
            audioFile.keep();
        }

        fDataSize = static_cast<std::uint32_t>(dataSize);
        fPaddingSize = static_cast<std::uint32_t>(padding);
        fTagSize = tagSize;

        try {
            tagStream.setPosition(0);
            Stream.setPosition(0);
            destinationChanged = true;
            Stream.copyFrom(tagStream, dataSize);
            writeZeros(Stream, padding);
            if (inPlace)
                Stream.sync();
        } catch (const platform::StreamError&) {
            if (audioFile.created()) {
                platform::showNotice(WriteErrorCaption,
                                     keptCopyNotice("The ID3v2 tag could not be written into \"" +
                                                        Stream.name() + "\".",
                                                    audioFile));
            }
            return MP3ERR_SWrite;
        }

        if (!inPlace) {
            try {
                platform::Stream& audio = audioFile.stream();
                audio.setPosition(0);
                Stream.copyFrom(audio, audioSize);
                SetStreamEnd(Stream);
                Stream.sync();
            } catch (const std::exception&) {
                platform::showNotice(WriteErrorCaption,
                                     keptCopyNotice("The audio of \"" + Stream.name() +
                                                        "\" could not be written back behind its new ID3v2 tag.",
                                                    audioFile));
                return MP3ERR_FOpenR;
            }
            audioFile.discard();
        }
        return MP3ERR_None;
    } catch (const std::exception& e) {
        std::string message = e.what();
        if (destinationChanged && audioFile.created())
            message = keptCopyNotice(message, audioFile);
        platform::showNotice(WriteErrorCaption, message);
        return ID3ERR_Unclassified;
    }
}

namespace {

// Opens the file for a write or a removal, or tells why it cannot be.
std::unique_ptr<platform::Stream> openForUpdate(const std::u16string& Filename)
{
    try {
        return platform::fileOps().openForUpdate(Filename);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

TMP3Error TID3v2Tag::WriteToFile(const std::u16string& Filename)
{
    platform::clearLastFileFault();
    if (!WideFileExists(Filename)) {
        platform::probeFile(Filename);
        return MP3ERR_NoFile;
    }
    fFilename = Filename;
    const auto file = openForUpdate(Filename);
    if (!file)
        return MP3ERR_FOpenRW;
    TMP3Error result = MP3ERR_FOpenRW;
    try {
        result = writeTo(*file, Filename);
    } catch (const std::exception&) {
        return MP3ERR_FOpenRW;
    }
    if (result == MP3ERR_None)
        platform::clearLastFileFault();
    return result;
}

// ---- removal -----------------------------------------------------------------------------

TMP3Error TID3v2Tag::RemoveFromStream(platform::Stream& Stream)
{
    return removeFrom(Stream, {});
}

TMP3Error TID3v2Tag::removeFrom(platform::Stream& Stream, const std::u16string& path)
{
    ScratchFile audioFile;
    bool cut = false;
    try {
        std::int64_t oldSize = 0;
        {
            TID3v2Tag old;
            const TMP3Error header = old.ReadHeader(Stream);
            if (headerUnreadable(old, header, Stream.size())) {
                if (header != ID3ERR_Unclassified)
                    platform::showNotice(RemoveErrorCaption, headerNotice(Stream));
                return ID3ERR_Unclassified;
            }
            if (!old.Exists())
                return ID3ERR_NoTag;
            oldSize = old.Size();
        }
        if (!Stream.canSetSize())
            return MP3ERR_SWrite;  // a stream that cannot be cut cannot lose its tag
        const std::int64_t streamSize = Stream.size();
        oldSize = std::min(oldSize, streamSize);
        const std::int64_t audioSize = streamSize - oldSize;

        // The audio alone, as a new file renamed over the old one.
        if (!path.empty() && platform::fileOps().canReplace(path, Stream)) {
            ScratchFile newFile;
            if (newFile.createBeside(path, Stream)) {
                try {
                    Stream.seek(oldSize, platform::SeekOrigin::Begin);
                    newFile.stream().copyFrom(Stream, audioSize);
                    newFile.stream().sync();
                } catch (const platform::ReadError&) {
                    return ID3ERR_Cache;
                } catch (const platform::StreamError&) {
                    return MP3ERR_SWrite;
                }
                if (replaceByNewFile(newFile, path)) {
                    try {
                        platform::fileOps().syncFolder(path);
                    } catch (const platform::StreamError& e) {
                        platform::showNotice(RemoveErrorCaption,
                                             std::string("The ID3v2 tag is removed, but the change may not have "
                                                         "reached the disk. ") + e.what());
                        return MP3ERR_SWrite;
                    }
                    return MP3ERR_None;
                }
            }
            platform::clearLastFileFault();
        }

        if (!audioFile.createNear(scratchPlace(Stream, path)))
            return MP3ERR_FOpenCrt;
        platform::Stream& audio = audioFile.stream();
        try {
            Stream.seek(oldSize, platform::SeekOrigin::Begin);
            audio.copyFrom(Stream, audioSize);
        } catch (const platform::ReadError&) {
            return ID3ERR_Cache;
        } catch (const platform::WriteError&) {
            return MP3ERR_SWrite;
        }
        if (audio.size() != audioSize)
            return ID3ERR_Cache;
        audio.sync();
        platform::fileOps().syncFolder(audioFile.path());

        // The copy is durable: the file may now change.
        Stream.seek(audioSize, platform::SeekOrigin::Begin);
        SetStreamEnd(Stream);
        cut = true;
        audioFile.keep();
        try {
            audio.setPosition(0);
            Stream.setPosition(0);
            Stream.copyFrom(audio, audioSize);
            Stream.sync();
        } catch (const platform::ReadError&) {
            platform::showNotice(RemoveErrorCaption,
                                 keptCopyNotice("The audio of \"" + Stream.name() +
                                                    "\" could not be read back from its scratch copy.",
                                                audioFile));
            return ID3ERR_Cache;
        } catch (const platform::WriteError&) {
            platform::showNotice(RemoveErrorCaption,
                                 keptCopyNotice("The audio of \"" + Stream.name() + "\" could not be written back.",
                                                audioFile));
            return MP3ERR_SWrite;
        }
        audioFile.discard();
        return MP3ERR_None;
    } catch (const std::exception& e) {
        std::string message = e.what();
        if (cut)
            message = keptCopyNotice(message, audioFile);
        platform::showNotice(RemoveErrorCaption, message);
        return ID3ERR_Unclassified;
    }
}

TMP3Error TID3v2Tag::RemoveFromFile(const std::u16string& Filename)
{
    platform::clearLastFileFault();
    if (!WideFileExists(Filename)) {
        platform::probeFile(Filename);
        return MP3ERR_NoFile;
    }
    fFilename = Filename;
    const auto file = openForUpdate(Filename);
    if (!file)
        return MP3ERR_FOpenRW;
    TMP3Error result = MP3ERR_FOpenRW;
    try {
        result = removeFrom(*file, Filename);
    } catch (const std::exception&) {
        return MP3ERR_FOpenRW;
    }
    if (result == MP3ERR_None)
        platform::clearLastFileFault();
    return result;
}
