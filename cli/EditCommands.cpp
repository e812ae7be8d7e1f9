// liedtags set and remove: change or remove the ID3v1 and ID3v2 tags of files, through the
// track field core that the window's panel uses as well; here the core's findings get their
// English words.
#include "cli/Commands.h"

#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_Tables.h"
#include "util/TrackFields.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

namespace {

struct EditOptions {
    TagChoice tags;
    FieldEdits edits;
    bool fit = false;
    std::vector<std::string> files;
};

// Parses [--v1] [--v2], and for set the field options and --fit; the rest are files.
// Returns an error message for a usage error.
std::optional<std::string> parseArgs(const std::string& command, const Args& args, bool withFields,
                                     EditOptions& options)
{
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsDone || a.empty() || a[0] != '-' || a == "-") {
            options.files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsDone = true;
        } else if (a == "--v1") {
            options.tags.id3v1 = true;
        } else if (a == "--v2") {
            options.tags.id3v2 = true;
        } else if (withFields && a == "--fit") {
            options.fit = true;
        } else if (withFields && a.rfind("--", 0) == 0) {
            std::string name = a.substr(2);
            std::optional<std::string> inlineValue;
            if (const auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            const std::optional<TrackField> field = trackFieldByKey(name);
            if (!field)
                return command + ": unknown option '" + a + "'";
            if (!inlineValue) {
                if (i + 1 >= args.size())
                    return command + ": option '" + a + "' needs a value";
                inlineValue = args[++i];
            }
            options.edits.set(*field, platform::utf8ToUtf16(*inlineValue));
        } else {
            return command + ": unknown option '" + a + "'";
        }
    }
    if (!options.tags.id3v1 && !options.tags.id3v2)
        options.tags.id3v1 = true;
    if (options.files.empty())
        return command + ": no file given";
    return std::nullopt;
}

const char* tagName(TagKind tag)
{
    return tag == TagKind::ID3v1 ? "ID3v1" : "ID3v2";
}

// A value in quotes, its control characters spelled out, so that a message stays one line.
std::string quoted(const std::u16string& text)
{
    std::string out = "\"";
    for (const char c : platform::utf16ToUtf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// "ID3v1 title", the subject of a message about a field.
std::string subject(TagKind tag, TrackField field)
{
    return std::string(tagName(tag)) + " " + std::string(trackFieldRule(field).key);
}

std::string problemText(TagKind tag, TrackField field, const std::u16string& value, const FieldProblem& problem)
{
    const std::string what = subject(tag, field);
    switch (problem.kind) {
    case FieldProblemKind::None:
        break;
    case FieldProblemKind::TooLong:
        return what + " is " + std::to_string(problem.bytes) + " bytes long, the tag holds " +
               std::to_string(problem.limit) +
               (field == TrackField::Comment && problem.limit < trackFieldRule(field).id3v1Bytes
                    ? " beside a track number"
                    : "");
    case FieldProblemKind::NotInCodePage:
        return what + " holds characters that code page " + std::to_string(problem.codePage) +
               " lacks: " + quoted(problem.characters);
    case FieldProblemKind::TrackOutOfRange:
        return what + " " + quoted(value) + " is not a number from 0 to 255";
    case FieldProblemKind::TrackNotNumber:
        return what + " " + quoted(value) + " is neither a number nor number/total (such as 3/12)";
    case FieldProblemKind::YearNotFourDigits:
        return what + " " + quoted(value) +
               (tag == TagKind::ID3v1 ? " is not four digits" : " is not a year of four digits from 0001 to 9999");
    case FieldProblemKind::GenreNotNumbered:
        return what + " " + quoted(value) + " is none of the genres the tag stores by number (\"" +
               platform::utf16ToUtf8(Genres[0]) + "\" to \"" + platform::utf16ToUtf8(Genres[ID3v1MaxGenre]) + "\")";
    }
    return what;
}

std::string fitText(TagKind tag, const FieldFit& fit)
{
    std::string text = subject(tag, fit.field) + " stored as " + quoted(fit.text) + " (";
    if (!fit.replaced.empty())
        text += "\"?\" for what code page " + std::to_string(platform::DefaultCodePageNumber) +
                " lacks: " + quoted(fit.replaced);
    if (fit.keptBytes < fit.givenBytes)
        text += std::string(fit.replaced.empty() ? "" : "; ") + "cut to " + std::to_string(fit.keptBytes) +
                " of " + std::to_string(fit.givenBytes) + " bytes";
    return text + ")";
}

// The result code and the cause behind it: "MP3ERR_FOpenRW: permission denied".
std::string cause(const TrackError& error)
{
    if (error.fault == platform::FileFault::OutOfMemory)
        return platform::faultText(error.fault);
    std::string text = MP3ErrorName(error.code);
    if (error.fault != platform::FileFault::None)
        text += std::string(": ") + platform::faultText(error.fault);
    return text;
}

std::string errorText(const TrackError& error)
{
    const std::string unchanged = "; the file was left as it was";
    switch (error.step) {
    case TrackStep::Open:
        if (error.code == MP3ERR_NoFile && error.fault != platform::FileFault::None)
            return platform::faultText(error.fault);
        return std::string(error.code == MP3ERR_FOpenRW ? "cannot open the file for writing (" : "cannot read the file (") +
               cause(error) + ")";
    case TrackStep::ReadID3v2:
        // The file's own bytes, not the system, stand in the way.
        if (error.fault == platform::FileFault::None) {
            switch (error.code) {
            case ID3ERR_Invalid_Header:
                return "its ID3v2 tag has a version this program does not support (" + cause(error) + ")" + unchanged;
            case ID3ERR_Compression:
                return "its ID3v2.2 tag is compressed, which this program cannot read (" + cause(error) + ")" +
                       unchanged;
            case MP3ERR_SRead:
                return "its ID3v2 tag is cut short or damaged (" + cause(error) + ")" + unchanged;
            default:
                break;
            }
        }
        return "cannot read the ID3v2 tag (" + cause(error) + ")" + unchanged;
    case TrackStep::ReadID3v1: return "cannot read the ID3v1 tag (" + cause(error) + ")" + unchanged;
    case TrackStep::WriteID3v2: return "cannot write the ID3v2 tag (" + cause(error) + ")";
    case TrackStep::WriteID3v1: return "cannot write the ID3v1 tag (" + cause(error) + ")";
    case TrackStep::RemoveID3v2: return "cannot remove the ID3v2 tag (" + cause(error) + ")";
    case TrackStep::RemoveID3v1: return "cannot remove the ID3v1 tag (" + cause(error) + ")";
    case TrackStep::EditFrames: return "cannot apply the frame edits to its ID3v2 tag" + unchanged;
    }
    return cause(error);
}

// Saves one file; false when it failed or was refused.
bool setFile(const std::string& file, const EditOptions& options)
{
    const SaveResult result = saveTrackFields(platform::fromNativePath(file), options.tags, options.edits,
                                              SaveOptions{options.fit});
    switch (result.outcome) {
    case SaveOutcome::Saved:
        for (const FittedField& fitted : result.fitted)
            reportFileError(file, "warning: " + fitText(fitted.tag, fitted.fit));
        return true;
    case SaveOutcome::Refused:
        for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2}) {
            for (TrackField field : AllTrackFields) {
                const FieldProblem& problem = result.problemsOf(tag)[static_cast<std::size_t>(field)];
                if (problem) {
                    const std::u16string value = options.edits.has(field) ? options.edits[field] : std::u16string();
                    reportFileError(file, "not written: " + problemText(tag, field, value, problem));
                }
            }
        }
        return false;
    case SaveOutcome::Failed:
        reportFileError(file, errorText(result.error));
        return false;
    }
    return false;
}

bool removeFile(const std::string& file, TagChoice tags)
{
    const RemoveResult result = removeTags(platform::fromNativePath(file), tags);
    // Removing what is not there leaves the file as it is, which is no failure.
    for (TagKind tag : {TagKind::ID3v2, TagKind::ID3v1})
        if (result.of(tag) == TagRemoval::Absent)
            reportFileError(file, std::string("has no ") + tagName(tag) + " tag; left as it is");
    if (!result.ok()) {
        reportFileError(file, errorText(result.error));
        return false;
    }
    return true;
}

// Runs one file, turning anything raised into a message for that file.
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

} // namespace

int runSet(const Args& args)
{
    EditOptions options;
    if (const auto error = parseArgs("set", args, true, options))
        return usageError(*error);
    if (options.edits.empty())
        return usageError("set: no field given (--title, --artist, ...)");
    int status = 0;
    for (const auto& file : options.files)
        if (!guarded(file, [&] { return setFile(file, options); }))
            status = 1;
    return status;
}

int runRemove(const Args& args)
{
    EditOptions options;
    if (const auto error = parseArgs("remove", args, false, options))
        return usageError(*error);
    int status = 0;
    for (const auto& file : options.files)
        if (!guarded(file, [&] { return removeFile(file, options.tags); }))
            status = 1;
    return status;
}
