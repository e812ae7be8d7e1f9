#include "tags/LiedTags_ID3v2.h"

#include <algorithm>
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
// Names tried before GetTempFile gives up on a temporary folder full of scratch files.
constexpr unsigned MaxTempFileNumber = 0xFFFFF;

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

std::u16string hexNumber(unsigned value)
{
    static constexpr char16_t Digits[] = u"0123456789ABCDEF";
    std::u16string text;
    do {
        text.insert(text.begin(), Digits[value % 16]);
        value /= 16;
    } while (value != 0);
    if (text.size() < 2)
        text.insert(text.begin(), u'0');
    return text;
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

// A scratch file in the temporary folder, deleted when it goes out of scope unless it has
// been kept because it holds the only complete copy of some audio.
class ScratchFile {
public:
    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile()
    {
        m_file.reset();
        if (!m_path.empty() && !m_keep)
            platform::deleteFile(m_path);
    }

    bool create()
    {
        m_path = GetTempFile(m_file);
        return m_file != nullptr;
    }
    bool created() const { return m_file != nullptr; }
    platform::FileStream& stream() { return *m_file; }
    const std::u16string& path() const { return m_path; }
    void keep() { m_keep = true; }
    // Deletes the file now, kept or not.
    void discard()
    {
        m_file.reset();
        if (!m_path.empty())
            platform::deleteFile(m_path);
        m_path.clear();
    }

private:
    std::unique_ptr<platform::FileStream> m_file;
    std::u16string m_path;
    bool m_keep = false;
};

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
    // The name is only ours once the file is created under it, exclusively: a name that
    // exists, as a file or as a symbolic link, is skipped and never opened.
    for (unsigned i = 0; i <= MaxTempFileNumber; ++i) {
        const std::u16string candidate = folder + u"TagTemp.t" + hexNumber(i);
        switch (platform::createExclusiveFile(candidate, File)) {
        case platform::ExclusiveCreate::Created: return candidate;
        case platform::ExclusiveCreate::NameTaken: continue;
        case platform::ExclusiveCreate::Failed: return {};
        }
    }
    return {};
}

// ---- writing -----------------------------------------------------------------------------

TMP3Error TID3v2Tag::WriteToStream(platform::Stream& Stream)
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
        platform::FileStream& tagStream = tagFile.stream();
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

        std::int64_t audioSize = 0;
        std::int64_t allowance = 0;
        if (!inPlace) {
            audioSize = streamSize - oldSize;
            try {
                if (!audioFile.create())
                    return ID3ERR_Cache;
                // From here on a failed write leaves the audio copy in the temporary folder;
                // only success deletes it.
                audioFile.keep();
                Stream.seek(oldSize, platform::SeekOrigin::Begin);
                audioFile.stream().copyFrom(Stream, audioSize);
                if (audioFile.stream().size() != audioSize)
                    return ID3ERR_Cache;
                allowance = endsWithID3v1(Stream, streamSize) || streamSize < ID3v1RecordSize ? 0 : ID3v1Allowance;
            } catch (const std::exception&) {
                return ID3ERR_Cache;
            }
        }

        fDataSize = static_cast<std::uint32_t>(dataSize);
        std::int64_t padding = 0;
        if (!fUsePadding)
            padding = 0;
        else if (!inPlace)
            padding = GetPaddingSize(dataSize + audioSize + allowance, fFilename, fUseClusteredPadding);
        else
            padding = oldSize - dataSize;
        // Padding is no content: near the limit of the size field it gives way.
        padding = std::min(padding, MaxTagBodySize + std::int64_t{ID3v2HeaderSize} - dataSize);
        fPaddingSize = static_cast<std::uint32_t>(padding);
        fTagSize = static_cast<std::uint32_t>(dataSize + padding);

        try {
            tagStream.setPosition(0);
            writeTagHeader(tagStream, fVersion, fFlgUnsynch, fTagSize - ID3v2HeaderSize);
            tagStream.setPosition(0);
            Stream.setPosition(0);
            destinationChanged = true;
            Stream.copyFrom(tagStream, dataSize);
            writeZeros(Stream, padding);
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
                platform::FileStream& audio = audioFile.stream();
                audio.setPosition(0);
                Stream.copyFrom(audio, audioSize);
                SetStreamEnd(Stream);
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

TMP3Error TID3v2Tag::WriteToFile(const std::u16string& Filename)
{
    if (!WideFileExists(Filename))
        return MP3ERR_NoFile;
    fFilename = Filename;
    try {
        platform::FileStream file(Filename, platform::FileStream::Mode::ReadWrite);
        return WriteToStream(file);
    } catch (const std::exception&) {
        return MP3ERR_FOpenRW;
    }
}

// ---- removal -----------------------------------------------------------------------------

TMP3Error TID3v2Tag::RemoveFromStream(platform::Stream& Stream)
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

        if (!audioFile.create())
            return MP3ERR_FOpenCrt;
        platform::FileStream& audio = audioFile.stream();
        try {
            Stream.seek(oldSize, platform::SeekOrigin::Begin);
            audio.copyFrom(Stream, audioSize);
        } catch (const platform::ReadError&) {
            audioFile.keep();
            return ID3ERR_Cache;
        } catch (const platform::WriteError&) {
            return MP3ERR_SWrite;
        }
        if (audio.size() != audioSize) {
            audioFile.keep();
            return ID3ERR_Cache;
        }

        Stream.seek(audioSize, platform::SeekOrigin::Begin);
        SetStreamEnd(Stream);
        cut = true;

        try {
            audio.setPosition(0);
            Stream.setPosition(0);
            Stream.copyFrom(audio, audioSize);
        } catch (const platform::ReadError&) {
            audioFile.keep();
            platform::showNotice(RemoveErrorCaption,
                                 keptCopyNotice("The audio of \"" + Stream.name() +
                                                    "\" could not be read back from its scratch copy.",
                                                audioFile));
            return ID3ERR_Cache;
        } catch (const platform::WriteError&) {
            audioFile.keep();
            platform::showNotice(RemoveErrorCaption,
                                 keptCopyNotice("The audio of \"" + Stream.name() + "\" could not be written back.",
                                                audioFile));
            return MP3ERR_SWrite;
        }
        return MP3ERR_None;
    } catch (const std::exception& e) {
        std::string message = e.what();
        if (cut) {
            audioFile.keep();
            message = keptCopyNotice(message, audioFile);
        }
        platform::showNotice(RemoveErrorCaption, message);
        return ID3ERR_Unclassified;
    }
}

TMP3Error TID3v2Tag::RemoveFromFile(const std::u16string& Filename)
{
    if (!WideFileExists(Filename))
        return MP3ERR_NoFile;
    fFilename = Filename;
    try {
        platform::FileStream file(Filename, platform::FileStream::Mode::ReadWrite);
        return RemoveFromStream(file);
    } catch (const std::exception&) {
        return MP3ERR_FOpenRW;
    }
}
