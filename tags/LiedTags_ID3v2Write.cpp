#include "tags/LiedTags_ID3v2.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Notice.h"
#include "platform/RollbackJournal.h"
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

// A new file that is to replace a file, beside it with its owner, mode and attributes; deleted
// when it goes out of scope unless it took the file's name.
class NewFile {
public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile()
    {
        m_file.reset();
        if (!m_path.empty())
            platform::fileOps().remove(m_path);
    }

    bool create(const std::u16string& target, platform::Stream& original)
    {
        m_file = platform::fileOps().createBeside(target, &original, u".liedwerk-new.t", m_path);
        return m_file != nullptr;
    }
    platform::Stream& stream() { return *m_file; }
    // Renames the file over target. False when the folder would not take the new name (a
    // sticky folder and a file of another user, say): the target is untouched, and rewriting
    // it in place still serves.
    bool replace(const std::u16string& target)
    {
        try {
            platform::fileOps().replace(*m_file, m_path, target);
        } catch (const platform::StreamError&) {
            return false;
        }
        m_file.reset();
        m_path.clear();
        return true;
    }

private:
    std::unique_ptr<platform::Stream> m_file;
    std::u16string m_path;
};

// A copy of the audio of a stream that is no file on disk, for a rewrite that moves it: an
// unnamed file in the temporary folder, which gets a name there only when a failed rewrite
// leaves it the only complete copy.
class AudioCopy {
public:
    AudioCopy() = default;
    AudioCopy(const AudioCopy&) = delete;
    AudioCopy& operator=(const AudioCopy&) = delete;
    ~AudioCopy()
    {
        m_file.reset();
        if (!m_path.empty() && !m_kept)
            platform::fileOps().remove(m_path);
    }

    // False, with a notice naming the temporary folder and the cause, when it takes no file.
    bool create(const char* caption)
    {
        const std::u16string folder = platform::tempFolder();
        m_file = platform::fileOps().createPrivate(folder, u"TagTemp.t", m_path);
        if (m_file)
            return true;
        platform::showNotice(caption, "The temporary folder $TMPDIR (\"" + utf8(folder) + "\") takes no new file (" +
                                          platform::faultText(platform::lastFileFault().fault) +
                                          "): the audio was not moved, and the stream is unchanged.");
        return false;
    }
    platform::Stream& stream() { return *m_file; }
    bool created() const { return m_file != nullptr; }
    // Gives the copy a name in the temporary folder and says where, for a notice.
    std::string keep()
    {
        m_kept = true;
        if (m_path.empty())
            m_path = platform::nameNumberedTempFile(*m_file, platform::tempFolder());
        return m_path.empty() ? std::string("no file: it could not be given a name") : "\"" + utf8(m_path) + "\"";
    }

private:
    std::unique_ptr<platform::Stream> m_file;
    std::u16string m_path;
    bool m_kept = false;
};

// The name of the file that a stream is open on, for its journal: path, else the stream's own.
std::u16string fileName(platform::Stream& stream, const std::u16string& path)
{
    return path.empty() ? platform::fromNativePath(stream.name()) : path;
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

// The pieces in which a file is rewritten in place. They begin and end on the same boundaries
// however the new bytes are made up, so that an interrupted rewrite leaves every 512-byte
// block of the file either old or new, which its journal can tell.
constexpr std::int64_t RewritePiece = 64 * 1024;

// Writes the bytes [0, size) of the rewritten file from bytes; reached tells how far the
// writing got when it raises.
void writeInPieces(platform::Stream& out, const platform::NewBytes& bytes, std::int64_t size, std::int64_t& reached)
{
    std::vector<unsigned char> piece(static_cast<std::size_t>(std::min(size, RewritePiece)));
    out.setPosition(0);
    for (reached = 0; reached < size;) {
        const auto n = static_cast<std::size_t>(std::min(size - reached, RewritePiece));
        bytes(reached, piece.data(), n);
        out.writeBuffer(piece.data(), n);
        reached += static_cast<std::int64_t>(n);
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

std::string keptCopyNotice(const std::string& what, const std::string& where)
{
    return what + " The complete audio is kept in " + where + "; copy it back to restore the stream.";
}

// What a failed rewrite in place left, for the notice: the file as it was, or its journal.
std::string rolledBackNotice(const std::string& what, bool restored, const platform::RollbackJournal& journal)
{
    if (restored)
        return what + " The file keeps its old content.";
    return what + " Its old content could not be put back now; it is kept in \"" + utf8(journal.location()) +
           "\", and the next program that opens the file puts it back.";
}

// The cause of the last failure, as a caller reads it after the rollback: the rollback's own
// steps must not cover it.
class KeepFault {
public:
    KeepFault() : m_fault(platform::lastFileFault()) {}
    ~KeepFault() { platform::recordFileFault(m_fault.fault, m_fault.code, m_fault.path); }
    KeepFault(const KeepFault&) = delete;
    KeepFault& operator=(const KeepFault&) = delete;

private:
    platform::FileFaultInfo m_fault;
};

// The notice of a rewrite that failed after the file began to change: the file gets its old
// content back from its journal, or the copy of its audio is kept, and what says which.
std::string afterFailedChange(const std::string& what, platform::Stream& stream,
                              std::optional<platform::RollbackJournal>& journal, AudioCopy& audioCopy)
{
    if (journal) {
        const KeepFault cause;
        return rolledBackNotice(what, journal->rollBack(stream), *journal);
    }
    if (audioCopy.created())
        return keptCopyNotice(what, audioCopy.keep());
    return what;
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

    std::optional<platform::RollbackJournal> journal;
    AudioCopy audioCopy;
    bool destinationChanged = false;
    try {
        // The new tag, header and frames, is built in memory, where a kill leaves nothing
        // behind; the frames it is made of are held in memory already.
        platform::MemoryStream tagStream;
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
        tagStream.setPosition(0);
        writeTagHeader(tagStream, fVersion, fFlgUnsynch, tagSize - ID3v2HeaderSize);
        const std::vector<unsigned char>& tagBytes = tagStream.data();

        // Moving the audio, the safe way: the whole new file is written beside the old one,
        // made durable and renamed over it, so that every moment leaves one complete file.
        if (!inPlace && !path.empty() && platform::fileOps().canReplace(path, Stream)) {
            NewFile newFile;
            if (newFile.create(path, Stream)) {
                platform::Stream& out = newFile.stream();
                try {
                    out.writeBuffer(tagBytes.data(), static_cast<std::size_t>(dataSize));
                    writeZeros(out, padding);
                    Stream.seek(oldSize, platform::SeekOrigin::Begin);
                    out.copyFrom(Stream, audioSize);
                    out.sync();
                } catch (const platform::ReadError&) {
                    return ID3ERR_Cache;  // the old file is untouched; the new one goes
                } catch (const platform::StreamError&) {
                    return MP3ERR_SWrite;
                }
                if (newFile.replace(path)) {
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

        // Otherwise the file is rewritten in place, after the bytes that the rewrite changes
        // (the tag, or the whole file when the audio moves) are in its rollback journal.
        const std::int64_t newSize = inPlace ? streamSize : tagSize + audioSize;
        if (!inPlace && !roomToGrow(Stream, newSize - streamSize)) {
            platform::showNotice(WriteErrorCaption, noRoomNotice(Stream, newSize - streamSize));
            return MP3ERR_SWrite;
        }
        // The new file's bytes: the tag, its padding, then the audio from where it is kept.
        const auto newFile = [&](platform::Stream& audio, std::int64_t audioAt) {
            return [&, audioAt](std::int64_t offset, unsigned char* out, std::size_t count) {
                std::size_t done = 0;
                for (; done < count && offset + static_cast<std::int64_t>(done) < dataSize; ++done)
                    out[done] = tagBytes[static_cast<std::size_t>(offset) + done];
                for (; done < count && offset + static_cast<std::int64_t>(done) < tagSize; ++done)
                    out[done] = 0;
                if (done < count) {
                    audio.seek(audioAt + offset + static_cast<std::int64_t>(done) - tagSize, platform::SeekOrigin::Begin);
                    audio.readBuffer(out + done, count - done);
                }
            };
        };
        platform::Stream* audioSource = &Stream;
        std::int64_t audioAt = oldSize;
        if (platform::RollbackJournal::applies(Stream)) {
            const platform::RewritePlan plan{streamSize, newSize, 0, inPlace ? tagSize : std::max(streamSize, newSize)};
            try {
                journal.emplace(Stream, fileName(Stream, path), plan, newFile(Stream, oldSize));
            } catch (const platform::FileCreateError& e) {
                platform::showNotice(WriteErrorCaption, e.what());
                return inPlace ? MP3ERR_FOpenCrt : ID3ERR_Cache;
            } catch (const platform::StreamError&) {
                return ID3ERR_Cache;  // the file could not be read: it is untouched
            }
            audioSource = &journal->saved();
            audioAt = journal->savedAt(oldSize);
        } else if (!inPlace) {
            // A stream that is no file: its audio goes to a scratch copy first.
            try {
                if (!audioCopy.create(WriteErrorCaption))
                    return ID3ERR_Cache;
                Stream.seek(oldSize, platform::SeekOrigin::Begin);
                audioCopy.stream().copyFrom(Stream, audioSize);
                if (audioCopy.stream().size() != audioSize)
                    return ID3ERR_Cache;
            } catch (const std::exception&) {
                return ID3ERR_Cache;
            }
            audioSource = &audioCopy.stream();
            audioAt = 0;
        }

        fDataSize = static_cast<std::uint32_t>(dataSize);
        fPaddingSize = static_cast<std::uint32_t>(padding);
        fTagSize = tagSize;

        std::int64_t reached = 0;
        try {
            destinationChanged = true;
            writeInPieces(Stream, newFile(*audioSource, audioAt), inPlace ? tagSize : newSize, reached);
            if (!inPlace)
                SetStreamEnd(Stream);
            Stream.sync();
        } catch (const std::exception& e) {
            // A rewrite that fails part way gives the file its old bytes back from the journal.
            const KeepFault cause;
            const auto* streamError = dynamic_cast<const platform::StreamError*>(&e);
            // Where the writing stopped: a piece may hold the end of the tag and audio too.
            std::int64_t stoppedAt = reached;
            try {
                stoppedAt = std::max(reached, Stream.position());
            } catch (const std::exception&) {
            }
            const bool inTag = stoppedAt < tagSize && dynamic_cast<const platform::ReadError*>(&e) == nullptr;
            const std::string what =
                inTag ? "The ID3v2 tag could not be written into \"" + Stream.name() + "\": " +
                            (streamError != nullptr ? platform::faultText(streamError->fault()) : e.what()) + "."
                      : "The audio of \"" + Stream.name() + "\" could not be written back behind its new ID3v2 tag: " +
                            e.what();
            if (journal) {
                const bool restored = journal->rollBack(Stream);
                if (!restored || !inTag)
                    platform::showNotice(WriteErrorCaption, rolledBackNotice(what, restored, *journal));
            } else if (!inPlace) {
                platform::showNotice(WriteErrorCaption, keptCopyNotice(what, audioCopy.keep()));
            }
            return inTag ? MP3ERR_SWrite : MP3ERR_FOpenR;
        }
        if (journal)
            journal->commit();
        return MP3ERR_None;
    } catch (const std::exception& e) {
        const std::string what = e.what();
        platform::showNotice(WriteErrorCaption, destinationChanged ? afterFailedChange(what, Stream, journal, audioCopy) : what);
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
    std::optional<platform::RollbackJournal> journal;
    AudioCopy audioCopy;
    bool changed = false;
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
            NewFile newFile;
            if (newFile.create(path, Stream)) {
                try {
                    Stream.seek(oldSize, platform::SeekOrigin::Begin);
                    newFile.stream().copyFrom(Stream, audioSize);
                    newFile.stream().sync();
                } catch (const platform::ReadError&) {
                    return ID3ERR_Cache;
                } catch (const platform::StreamError&) {
                    return MP3ERR_SWrite;
                }
                if (newFile.replace(path)) {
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

        // Otherwise the audio moves to the front in place, after the whole file is in its
        // rollback journal.
        platform::Stream* audioSource = nullptr;
        std::int64_t audioAt = 0;
        if (platform::RollbackJournal::applies(Stream)) {
            const auto newBytes = [&](std::int64_t offset, unsigned char* out, std::size_t count) {
                Stream.seek(oldSize + offset, platform::SeekOrigin::Begin);
                Stream.readBuffer(out, count);
            };
            try {
                journal.emplace(Stream, fileName(Stream, path), platform::RewritePlan{streamSize, audioSize, 0, streamSize},
                                newBytes);
            } catch (const platform::FileCreateError& e) {
                platform::showNotice(RemoveErrorCaption, e.what());
                return MP3ERR_FOpenCrt;
            } catch (const platform::StreamError&) {
                return ID3ERR_Cache;
            }
            audioSource = &journal->saved();
            audioAt = journal->savedAt(oldSize);
        } else {
            if (!audioCopy.create(RemoveErrorCaption))
                return MP3ERR_FOpenCrt;
            try {
                Stream.seek(oldSize, platform::SeekOrigin::Begin);
                audioCopy.stream().copyFrom(Stream, audioSize);
            } catch (const platform::ReadError&) {
                return ID3ERR_Cache;
            } catch (const platform::WriteError&) {
                return MP3ERR_SWrite;
            }
            if (audioCopy.stream().size() != audioSize)
                return ID3ERR_Cache;
            audioSource = &audioCopy.stream();
        }

        // The old bytes are safe: the file may now change. It is cut first, so that a stream
        // that cannot be cut is left as it was.
        Stream.seek(audioSize, platform::SeekOrigin::Begin);
        SetStreamEnd(Stream);
        changed = true;
        try {
            std::int64_t reached = 0;
            writeInPieces(
                Stream,
                [&](std::int64_t offset, unsigned char* out, std::size_t count) {
                    audioSource->seek(audioAt + offset, platform::SeekOrigin::Begin);
                    audioSource->readBuffer(out, count);
                },
                audioSize, reached);
            Stream.sync();
        } catch (const platform::StreamError& e) {
            const KeepFault cause;
            const std::string what = "The audio of \"" + Stream.name() + "\" could not be moved to its start: " +
                                     platform::faultText(e.fault()) + ".";
            if (journal) {
                const bool restored = journal->rollBack(Stream);
                if (!restored)
                    platform::showNotice(RemoveErrorCaption, rolledBackNotice(what, restored, *journal));
            } else {
                platform::showNotice(RemoveErrorCaption, keptCopyNotice(what, audioCopy.keep()));
            }
            return dynamic_cast<const platform::ReadError*>(&e) != nullptr ? ID3ERR_Cache : MP3ERR_SWrite;
        }
        if (journal)
            journal->commit();
        return MP3ERR_None;
    } catch (const std::exception& e) {
        const std::string what = e.what();
        platform::showNotice(RemoveErrorCaption, changed ? afterFailedChange(what, Stream, journal, audioCopy) : what);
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
