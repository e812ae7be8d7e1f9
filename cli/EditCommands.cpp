// liedtags set and remove: change or remove the ID3v1 and ID3v2 tags of files.
#include "cli/Commands.h"

#include "platform/CodePage.h"
#include "platform/EditLock.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "tags/LiedTags.h"

#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>

namespace {

struct TagChoice {
    bool v1 = false;
    bool v2 = false;
};

// The fields that `set` can change, by option name.
struct FieldValues {
    std::map<std::string, std::u16string> values;  // "title" -> text
    bool has(const std::string& field) const { return values.count(field) != 0; }
    const std::u16string& get(const std::string& field) const { return values.at(field); }
};

constexpr const char* SettableFields[] = {"title", "artist", "album", "year",
                                          "track", "comment", "genre"};

// The result code and, where the library recorded one, the cause: "MP3ERR_FOpenRW: in use by
// another program".
std::string resultText(TMP3Error e)
{
    return MP3ErrorName(e) + faultSuffix();
}

// Why a named file cannot be edited at all ("no such file", "not a regular file", ...), or
// nothing for a regular file.
std::optional<std::string> unusableFile(const std::u16string& path)
{
    const platform::FileFault fault = platform::probeFile(path);
    if (fault == platform::FileFault::None)
        return std::nullopt;
    return platform::faultText(fault);
}

// Parses [--v1] [--v2] and, when fields is given, the field options; the rest are files.
// Returns an error message for a usage error.
std::optional<std::string> parseArgs(const std::string& command, const Args& args,
                                     TagChoice& tags, FieldValues* fields,
                                     std::vector<std::string>& files)
{
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsDone || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsDone = true;
        } else if (a == "--v1") {
            tags.v1 = true;
        } else if (a == "--v2") {
            tags.v2 = true;
        } else if (fields && a.rfind("--", 0) == 0) {
            std::string name = a.substr(2);
            std::optional<std::string> inlineValue;
            if (const auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            bool known = false;
            for (const char* f : SettableFields)
                known = known || name == f;
            if (!known)
                return command + ": unknown option '" + a + "'";
            if (!inlineValue) {
                if (i + 1 >= args.size())
                    return command + ": option '" + a + "' needs a value";
                inlineValue = args[++i];
            }
            fields->values[name] = platform::utf8ToUtf16(*inlineValue);
        } else {
            return command + ": unknown option '" + a + "'";
        }
    }
    if (!tags.v1 && !tags.v2)
        tags.v1 = true;
    if (files.empty())
        return command + ": no file given";
    return std::nullopt;
}

bool setV1(const std::string& file, const std::u16string& path, const FieldValues& f)
{
    TID3v1Tag tag;
    const TMP3Error read = tag.ReadFromFile(path);
    if (read == MP3ERR_NoFile || read == MP3ERR_FOpenR) {
        reportFileError(file, "cannot read the file (" + resultText(read) + ")");
        return false;
    }
    // A file without an ID3v1 tag gets a new one: the cleared record with the given fields.
    if (f.has("title")) tag.SetTitle(f.get("title"));
    if (f.has("artist")) tag.SetArtist(f.get("artist"));
    if (f.has("album")) tag.SetAlbum(f.get("album"));
    if (f.has("comment")) tag.SetComment(f.get("comment"));
    if (f.has("year")) tag.SetYear(String4(platform::utf16ToDefaultCodePage(f.get("year"))));
    if (f.has("track")) tag.SetTrack(f.get("track"));
    if (f.has("genre")) tag.SetGenre(f.get("genre"));
    const TMP3Error written = tag.WriteToFile(path);
    if (written != MP3ERR_None) {
        reportFileError(file, "cannot write the ID3v1 tag (" + resultText(written) + ")");
        return false;
    }
    return true;
}

bool setV2(const std::string& file, const std::u16string& path, const FieldValues& f)
{
    TID3v2Tag tag;
    const TMP3Error read = tag.ReadFromFile(path);
    if (read != MP3ERR_None && read != ID3ERR_NoTag) {
        reportFileError(file, "cannot read the ID3v2 tag (" + resultText(read) +
                                  "); the file was left as it was");
        return false;
    }
    if (f.has("title")) tag.SetTitle(f.get("title"));
    if (f.has("artist")) tag.SetArtist(f.get("artist"));
    if (f.has("album")) tag.SetAlbum(f.get("album"));
    if (f.has("comment")) tag.SetComment(f.get("comment"));
    if (f.has("year")) tag.SetYear(f.get("year"));
    if (f.has("track")) tag.SetTrack(f.get("track"));
    if (f.has("genre")) tag.SetGenre(f.get("genre"));
    const TMP3Error written = tag.WriteToFile(path);
    if (written != MP3ERR_None) {
        reportFileError(file, "cannot write the ID3v2 tag (" + resultText(written) + ")");
        return false;
    }
    return true;
}

// Removes one tag kind; a file that does not have it is left as it is, which is no failure.
template <typename Tag>
bool removeTag(const std::string& file, const std::u16string& path, const char* tagName)
{
    Tag tag;
    const TMP3Error read = tag.ReadFromFile(path);
    if (read == MP3ERR_NoFile || read == MP3ERR_FOpenR) {
        reportFileError(file, "cannot read the file (" + resultText(read) + ")");
        return false;
    }
    if (!tag.Exists()) {
        reportFileError(file, std::string("has no ") + tagName + " tag; left as it is");
        return true;
    }
    const TMP3Error removed = tag.RemoveFromFile(path);
    if (removed != MP3ERR_None) {
        reportFileError(file, std::string("cannot remove the ") + tagName + " tag (" +
                                  resultText(removed) + ")");
        return false;
    }
    return true;
}

// Runs one file through the steps, turning anything raised into a message for that file.
template <typename Step>
bool guarded(const std::string& file, Step step)
{
    try {
        return step();
    } catch (const std::exception& e) {
        reportFileError(file, exceptionText(e));
        return false;
    }
}

// Runs one file's steps under the writers' lock, from the read of its old tags to the end of
// the last write, so that two runs on one file keep both edits. A file that may not be written
// is still read, and its write then fails with that cause.
template <typename Steps>
bool underEditLock(const std::string& file, const std::u16string& path, Steps steps)
{
    std::optional<platform::EditLock> lock;
    try {
        lock.emplace(path);
    } catch (const platform::StreamError& e) {
        if (e.fault() != platform::FileFault::PermissionDenied && e.fault() != platform::FileFault::ReadOnlyFileSystem) {
            reportFileError(file, platform::faultText(e.fault()));
            return false;
        }
    }
    return steps();
}

} // namespace

int runSet(const Args& args)
{
    TagChoice tags;
    FieldValues fields;
    std::vector<std::string> files;
    if (const auto error = parseArgs("set", args, tags, &fields, files))
        return usageError(*error);
    if (fields.values.empty())
        return usageError("set: no field given (--title, --artist, ...)");
    int status = 0;
    for (const auto& file : files) {
        const std::u16string path = platform::fromNativePath(file);
        if (const auto why = unusableFile(path)) {
            reportFileError(file, *why);
            status = 1;
            continue;
        }
        // ID3v2 first: writing it may move the audio, which the ID3v1 record then follows.
        const bool ok = underEditLock(file, path, [&] {
            bool done = true;
            if (tags.v2)
                done = guarded(file, [&] { return setV2(file, path, fields); }) && done;
            if (tags.v1)
                done = guarded(file, [&] { return setV1(file, path, fields); }) && done;
            return done;
        });
        if (!ok)
            status = 1;
    }
    return status;
}

int runRemove(const Args& args)
{
    TagChoice tags;
    std::vector<std::string> files;
    if (const auto error = parseArgs("remove", args, tags, nullptr, files))
        return usageError(*error);
    int status = 0;
    for (const auto& file : files) {
        const std::u16string path = platform::fromNativePath(file);
        if (const auto why = unusableFile(path)) {
            reportFileError(file, *why);
            status = 1;
            continue;
        }
        const bool ok = underEditLock(file, path, [&] {
            bool done = true;
            if (tags.v1)
                done = guarded(file, [&] { return removeTag<TID3v1Tag>(file, path, "ID3v1"); }) && done;
            if (tags.v2)
                done = guarded(file, [&] { return removeTag<TID3v2Tag>(file, path, "ID3v2"); }) && done;
            return done;
        });
        if (!ok)
            status = 1;
    }
    return status;
}
