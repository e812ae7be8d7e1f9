// liedtags info: reads each file as the window reads a clicked MP3 file and prints what it found.
#include "cli/Commands.h"
#include "cli/Json.h"

#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Notice.h"
#include "platform/Stream.h"
#include "tags/LiedTags.h"
#include "util/TrackReader.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Raw 8-bit bytes (URLs, identifiers) as text that is always valid: byte for byte Latin-1.
std::u16string latin1(std::string_view bytes)
{
    return std::u16string(bytes.begin(), bytes.end());
}

// The values of a frame that holds text (not its description): a text frame may hold several.
std::vector<std::u16string> frameValues(const TID3v2Frame& frame)
{
    std::u16string description;
    std::string language;
    switch (frame.GetFrameType()) {
    case FT_TextFrame: return frame.textValues();
    case FT_UserTextFrame: return frame.userTextValues(description);
    case FT_CommentFrame:
    case FT_LyricFrame: {
        std::u16string text = frame.GetCommentsLyrics(language, description);
        if (text.empty())
            return {};
        return {std::move(text)};
    }
    default: return {};
    }
}

std::optional<std::string> frameUrl(const TID3v2Frame& frame)
{
    std::u16string description;
    switch (frame.GetFrameType()) {
    case FT_URLFrame: return platform::utf16ToUtf8(latin1(frame.GetURL()));
    case FT_UserDefinedURLFrame:
        return platform::utf16ToUtf8(latin1(frame.GetUserdefinedURL(description)));
    default: return std::nullopt;
    }
}

struct PictureFacts {
    std::string mime;
    std::uint8_t type = 0;
    std::size_t size = 0;
    std::u16string description;
};

std::optional<PictureFacts> pictureOf(const TID3v2Frame& frame)
{
    if (frame.GetFrameType() != FT_PictureFrame || !frame.Parsable())
        return std::nullopt;
    PictureFacts facts;
    platform::MemoryStream data;
    frame.GetPicture(facts.mime, facts.type, facts.description, data);
    facts.size = data.data().size();
    return facts;
}

bool hasText(TID3v2FrameTypes type)
{
    return type == FT_TextFrame || type == FT_UserTextFrame || type == FT_CommentFrame ||
           type == FT_LyricFrame;
}

// What info prints, written to standard output as it is made: a tag of a million frames is
// never held as text, only the last few frames of it.
class Output {
public:
    std::string& text() { return m_text; }
    // Writes what has collected once it is worth a system call.
    void flushIfFull()
    {
        if (m_text.size() >= Chunk)
            flush();
    }
    // Raises StandardOutputError when the output takes no more. What is written goes out at
    // once, so that it comes before the messages about it.
    void flush()
    {
        writeOut(m_text);
        m_text.clear();
        flushOut();
    }

private:
    static constexpr std::size_t Chunk = 64 * 1024;
    std::string m_text;
};

// What one file gave: fresh objects, so nothing of one file shows in the next.
struct FileReport {
    std::string file;
    std::optional<std::string> error;
    TID3v2Tag id3v2;
    TMpegInfo mpeg;
    TID3v1Tag id3v1;
    TrackReadResult results;
    std::vector<std::string> notices;  // the errors the readers gave notice of, in their order
    bool read = false;
};

void readFile(FileReport& r)
{
    // A reader's error belongs to this file: it is printed with the file's name, not alone.
    const platform::NoticeHook previous =
        platform::setNoticeHook([&r](const std::string& caption, const std::string& message) {
            if (isErrorNotice(caption))
                r.notices.push_back(message);
            else
                reportNote(message);
        });
    try {
        r.results = readTrack(platform::fromNativePath(r.file), r.id3v2, r.mpeg, r.id3v1);
        r.read = true;
    } catch (const std::exception& e) {
        r.error = exceptionText(e);
    }
    platform::setNoticeHook(previous);
}

// The errors of a file that was read: a tag whose frames could not all be read, and whatever a
// reader gave notice of. What could be read is shown all the same.
std::vector<std::string> readProblems(const FileReport& r)
{
    std::vector<std::string> problems;
    if (r.error)
        problems.push_back(*r.error);
    const TMP3Error v2 = r.results.id3v2;
    const bool damaged = (v2 == MP3ERR_SRead && r.id3v2.Exists()) || v2 == ID3ERR_Unclassified;
    if (r.read && damaged) {
        const std::string& why = r.id3v2.ReadError();
        problems.push_back("cannot read all of the ID3v2 tag: " + (why.empty() ? std::string("read error") : why) +
                           " (" + MP3ErrorName(v2) + ")");
    }
    for (const std::string& notice : r.notices) {
        if (!(damaged && notice == r.id3v2.ReadError()))
            problems.push_back(notice);
    }
    return problems;
}

void writeFrameJson(JsonWriter& j, const TID3v2Frame& frame)
{
    j.beginObject();
    j.key("id").value(latin1(frame.FrameIDString()));
    j.key("type").value(FrameTypeName(frame.GetFrameType()));
    j.key("description").value(frame.GetFrameTypeDescription());
    j.key("size").value(frame.DataSize());
    j.key("parsable").value(frame.Parsable());
    if (hasText(frame.GetFrameType())) {
        // One string where one is expected: the first value; all of them beside it.
        const std::vector<std::u16string> values = frameValues(frame);
        j.key("text").value(values.empty() ? std::u16string() : values.front());
        if (values.size() > 1) {
            j.key("values").beginArray();
            for (const auto& value : values)
                j.value(value);
            j.endArray();
        }
    }
    if (const auto url = frameUrl(frame))
        j.key("url").valueUtf8(*url);
    if (const auto picture = pictureOf(frame)) {
        j.key("picture").beginObject();
        j.key("mime").value(latin1(picture->mime));
        j.key("type").value(static_cast<int>(picture->type));
        j.key("size").value(static_cast<std::int64_t>(picture->size));
        j.key("description").value(picture->description);
        j.endObject();
    }
    j.endObject();
}

// A section that failed after some of it went out; it is closed, and the message says why.
struct SectionCut {
    std::string message;
};

void writeId3v2Json(JsonWriter& j, Output& out, const FileReport& r)
{
    const TID3v2Tag& t = r.id3v2;
    j.key("id3v2").beginObject();
    j.key("result").value(MP3ErrorName(r.results.id3v2));
    j.key("exists").value(t.Exists());
    j.key("version").beginArray().value(t.Version().Major).value(t.Version().Minor).endArray();
    j.key("size").value(static_cast<std::int64_t>(t.Size()));
    j.key("padding").value(static_cast<std::int64_t>(t.Padding()));
    j.key("flags").beginObject();
    j.key("unsync").value(t.FlgUnsynch());
    j.key("compression").value(t.FlgCompression());
    j.key("extended").value(t.FlgExtended());
    j.key("experimental").value(t.FlgExperimental());
    j.key("footer").value(t.FlgFooterPresent());
    j.key("unknown").value(t.FlgUnknown());
    j.endObject();
    j.key("title").value(t.GetTitle());
    j.key("artist").value(t.GetArtist());
    j.key("album").value(t.GetAlbum());
    j.key("genre").value(t.GetGenre());
    j.key("year").value(t.GetYear());
    j.key("track").value(t.GetTrack());
    j.key("comment").value(t.Comment());
    j.key("frames").beginArray();
    for (const auto& frame : t.Frames) {
        // A frame that cannot be written for want of memory ends the list where it stands;
        // what went out before it stays, and the frames and the section are closed.
        const JsonWriter::Mark mark = j.mark();
        try {
            writeFrameJson(j, *frame);
        } catch (const std::exception& e) {
            j.rewind(mark);
            j.endArray();
            j.endObject();
            throw SectionCut(exceptionText(e));
        }
        out.flushIfFull();
    }
    j.endArray();
    j.endObject();
}

const char* durationSourceName(TDurationSource source)
{
    switch (source) {
    case DS_Cbr: return "cbr";
    case DS_Xing: return "xing";
    case DS_Vbri: return "vbri";
    case DS_Frames: return "frames";
    case DS_Info: return "info";
    case DS_None: break;
    }
    return nullptr;
}

void writeMpegJson(JsonWriter& j, const FileReport& r)
{
    const TMpegInfo& m = r.mpeg;
    j.key("mpeg").beginObject();
    j.key("result").value(MP3ErrorName(r.results.mpeg));
    j.key("valid").value(m.Valid());
    j.key("version").value(m.Version());
    j.key("layer").value(m.Layer());
    j.key("bitrate").value(static_cast<int>(m.Bitrate()));
    j.key("samplerate").value(m.Samplerate());
    j.key("channelmode").value(static_cast<int>(m.Channelmode()));
    j.key("frames").value(m.Frames());
    j.key("duration").value(m.Dauer());
    if (const char* source = durationSourceName(m.DurationSource()); source && m.Valid())
        j.key("duration_source").value(source);
    else
        j.key("duration_source").null();
    j.key("vbr").value(m.Vbr());
    j.key("first_header_position").value(m.FirstHeaderPosition());
    j.key("filesize").value(m.Filesize());
    j.endObject();
}

void writeId3v1Json(JsonWriter& j, const FileReport& r)
{
    const TID3v1Tag& t = r.id3v1;
    j.key("id3v1").beginObject();
    j.key("result").value(MP3ErrorName(r.results.id3v1));
    j.key("exists").value(t.Exists());
    j.key("version").value(static_cast<int>(t.Version()));
    j.key("title").value(t.GetTitle());
    j.key("artist").value(t.GetArtist());
    j.key("album").value(t.GetAlbum());
    j.key("year").value(t.yearText());
    j.key("comment").value(t.GetComment());
    j.key("track").value(t.GetTrack());
    // A file without a record has no genre, although the cleared genre byte is that of "Blues".
    j.key("genre").value(t.Exists() ? t.GetGenre() : std::u16string());
    j.key("genre_byte").value(static_cast<int>(t.genreByte()));
    j.endObject();
}

void writeFileJson(JsonWriter& j, const std::string& file)
{
    j.key("file").valueUtf8(platform::utf16ToUtf8(platform::fromNativePath(file)));
}

// One file's object. Should memory run out while it is written, the section at hand is left
// out (or, for the frames, closed where it stands) and the object ends there, so that the
// output stays valid JSON; the message is returned.
std::optional<std::string> writeJson(JsonWriter& j, Output& out, const FileReport& r,
                                     const std::vector<std::string>& problems)
{
    j.beginObject();
    writeFileJson(j, r.file);
    if (problems.empty())
        j.key("error").null();
    else
        j.key("error").valueUtf8(problems.front());
    std::optional<std::string> failed;
    const auto section = [&](auto write) {
        if (failed)
            return;
        const JsonWriter::Mark mark = j.mark();
        try {
            write();
        } catch (const StandardOutputError&) {
            throw;
        } catch (const SectionCut& cut) {
            failed = cut.message;
        } catch (const std::exception& e) {
            j.rewind(mark);
            failed = exceptionText(e);
        }
    };
    section([&] { writeId3v2Json(j, out, r); });
    section([&] { writeMpegJson(j, r); });
    section([&] { writeId3v1Json(j, r); });
    j.endObject();
    return failed;
}

// The object of a file of which nothing could be shown.
void writeErrorJson(JsonWriter& j, const std::string& file, const std::string& message)
{
    j.beginObject();
    writeFileJson(j, file);
    j.key("error").valueUtf8(message);
    j.endObject();
}

std::string utf8(const std::u16string& s)
{
    return platform::utf16ToUtf8(s);
}

// A value as a line shows it: every character, a zero character as the separator between the
// values it divides, and the other control characters escaped, so that no value ends the
// output or breaks its line.
std::string shown(const std::u16string& value)
{
    std::string out;
    for (const char c : utf8(value)) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0) {
            out += " / ";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b == 0x7F) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string shown(const std::vector<std::u16string>& values)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i == 0 ? "" : " / ") + shown(values[i]);
    return out;
}

const char* channelModeName(int mode)
{
    static constexpr const char* names[] = {"stereo", "joint stereo", "dual channel", "mono"};
    return mode >= 0 && mode < 4 ? names[mode] : "?";
}

// What the bitrate shown is: the average of a VBR stream, the measured one of free format.
std::string bitrateNote(const TMpegInfo& m)
{
    const bool counted = m.DurationSource() == DS_Frames;
    if (m.FreeFormat())
        return counted ? " (free format, frames counted)" : " (free format)";
    if (m.Vbr())
        return " (VBR)";
    return counted ? " (VBR, frames counted)" : "";
}

std::string frameLine(const TID3v2Frame& f)
{
    std::string text = "    " + utf8(latin1(f.FrameIDString())) + " (" + utf8(f.GetFrameTypeDescription()) + ")";
    if (hasText(f.GetFrameType()))
        text += ": " + shown(frameValues(f));
    else if (const auto url = frameUrl(f))
        text += ": " + shown(platform::utf8ToUtf16(*url));
    else if (const auto picture = pictureOf(f))
        text += ": " + shown(latin1(picture->mime)) + ", type " + std::to_string(picture->type) + ", " +
                std::to_string(picture->size) + " bytes" +
                (picture->description.empty() ? std::string() : ", " + shown(picture->description));
    else
        text += ": " + std::to_string(f.DataSize()) + " bytes";
    return text;
}

void writeText(Output& out, const FileReport& r)
{
    auto line = [&out](const std::string& s) {
        out.text() += s;
        out.text() += '\n';
        out.flushIfFull();
    };
    line(printableText(r.file) + ":");
    const TID3v2Tag& v2 = r.id3v2;
    if (v2.Exists()) {
        line("  ID3v2." + std::to_string(v2.Version().Major) + "." +
             std::to_string(v2.Version().Minor) + ": " + std::to_string(v2.Size()) + " bytes, " +
             std::to_string(v2.Padding()) + " of them padding, " +
             std::to_string(v2.Frames.size()) + " frames");
        for (const auto& f : v2.Frames)
            line(frameLine(*f));
    } else {
        line(std::string("  ID3v2: none (") + MP3ErrorName(r.results.id3v2) + ")");
    }
    const TMpegInfo& m = r.mpeg;
    if (m.Valid()) {
        static constexpr const char* versions[] = {"?", "1", "2", "2.5"};
        line("  MPEG " + std::string(versions[m.Version() & 3]) + " Layer " +
             std::to_string(m.Layer()) + ", " + std::to_string(m.Bitrate()) + " kbit/s" +
             bitrateNote(m) + ", " + std::to_string(m.Samplerate()) + " Hz, " +
             channelModeName(m.Channelmode()) + ", " + std::to_string(m.Frames()) +
             " frames, " + utf8(formatPlayingTime(m.Dauer())));
    } else {
        line(std::string("  MPEG: no frame found (") + MP3ErrorName(r.results.mpeg) + ")");
    }
    const TID3v1Tag& v1 = r.id3v1;
    if (v1.Exists()) {
        line("  ID3v1." + std::to_string(v1.Version()) + ":");
        line("    title:   " + shown(v1.GetTitle()));
        line("    artist:  " + shown(v1.GetArtist()));
        line("    album:   " + shown(v1.GetAlbum()));
        line("    year:    " + shown(v1.yearText()));
        line("    comment: " + shown(v1.GetComment()));
        line("    track:   " + shown(v1.GetTrack()));
        line("    genre:   " + shown(v1.GetGenre()));
    } else {
        line("  ID3v1: none");
    }
}

} // namespace

int runInfo(const Args& args)
{
    bool json = false;
    std::vector<std::string> files;
    bool optionsDone = false;
    for (const auto& a : args) {
        if (!optionsDone && a == "--json")
            json = true;
        else if (!optionsDone && a == "--")
            optionsDone = true;
        else if (!optionsDone && a.size() > 1 && a[0] == '-')
            return usageError("info: unknown option '" + a + "'");
        else
            files.push_back(a);
    }
    if (files.empty())
        return usageError("info: no file given");

    int status = 0;
    Output out;
    JsonWriter j(out.text());
    if (json) {
        // The array is opened before any file is read, so that it is there whatever fails.
        j.beginArray();
        out.flush();
    }
    for (const auto& file : files) {
        std::vector<std::string> problems;
        try {
            auto r = std::make_unique<FileReport>();
            r->file = file;
            readFile(*r);
            problems = readProblems(*r);
            if (json) {
                const JsonWriter::Mark mark = j.mark();
                try {
                    if (auto failed = writeJson(j, out, *r, problems))
                        problems.push_back(std::move(*failed));
                } catch (const std::exception&) {
                    // Not even the object's first lines fit: it goes in the short form below.
                    j.rewind(mark);
                    throw;
                }
            } else if (r->read) {
                try {
                    writeText(out, *r);
                } catch (const StandardOutputError&) {
                    throw;
                } catch (const std::exception& e) {
                    // The lines written so far go out, then the message.
                    problems.push_back(exceptionText(e));
                }
            }
        } catch (const StandardOutputError&) {
            throw;  // the run ends: nothing more can be shown
        } catch (const std::exception& e) {
            // Memory ran out before the file's report could be made, or its object could not
            // be begun; with the report gone there is room for the short form.
            problems.push_back(exceptionText(e));
            if (json)
                writeErrorJson(j, file, problems.back());
        }
        // What could be read is shown first, then why the rest could not.
        out.flush();
        for (const std::string& problem : problems)
            reportFileError(file, problem);
        if (!problems.empty())
            status = 1;
    }
    if (json) {
        j.endArray();
        out.flush();
    }
    return status;
}
