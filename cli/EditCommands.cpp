// liedtags set, copy and remove: change, copy between or remove the ID3v1 and ID3v2 tags of
// files (fields, frames, the front cover), through the track field core that the window's
// panel uses as well; here the core's findings get their English words.
#include "cli/Commands.h"

#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_Tables.h"
#include "util/AlbumSave.h"
#include "util/TrackFields.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

namespace {

// What parseArgs fills in for one run and what setFile, copyFile and removeFile then read; a field
// the command never touches keeps its default, so copy and remove carry empty edits.
struct EditOptions {
    TagChoice tags;
    FieldEdits edits;          // the fields both tags hold, for the chosen tags
    FieldEdits id3v2Only;      // album artist, disc, composer: always into ID3v2
    std::vector<FrameEdit> addedFrames;
    std::vector<std::string> removedFrames;
    // Set and Remove exclude each other; parseArgs refuses the second of --picture and
    // --remove-picture whichever comes first.
    TrackEdits::CoverOp cover = TrackEdits::CoverOp::Keep;
    // Non-empty only after --picture; runSet reads this file once before touching any track.
    std::string pictureFile;
    // Passed on as SaveOptions, so a value too long or outside the code page is stored cut or with
    // "?" instead of refusing the save.
    bool fit = false;
    std::optional<TagKind> copyFrom;  // copy
    std::vector<std::string> files;
};

// Chooses which options parseArgs accepts: copy only its two directions, remove only --v1 and
// --v2, set all the rest.
enum class Command { Set, Copy, Remove };

// "ID=TEXT" or "ID:DESCRIPTION=TEXT" of --frame; nothing when it has neither form.
std::optional<FrameEdit> parseFrameOption(const std::string& value)
{
    // The split is at the first '=', so the text may hold '='. For example "TXXX:mood=calm=ish"
    // gives id TXXX, description "mood" and text "calm=ish".
    const std::size_t eq = value.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    std::string id = value.substr(0, eq);
    std::string description;
    // Only the part before '=' is searched for ':', and at its first colon, so a description may
    // itself hold colons.
    if (const std::size_t colon = id.find(':'); colon != std::string::npos) {
        description = id.substr(colon + 1);
        id.resize(colon);
    }
    // "=x" and ":d=x" both leave an empty identifier and are refused.
    if (id.empty())
        return std::nullopt;
    return FrameEdit::add(id, platform::utf8ToUtf16(value.substr(eq + 1)), platform::utf8ToUtf16(description));
}

// Parses [--v1] [--v2], for set the field, picture, frame options and --fit, for copy its
// direction; the rest are files. Returns an error message for a usage error.
std::optional<std::string> parseArgs(const std::string& name, Command command, const Args& args,
                                     EditOptions& options)
{
    const bool set = command == Command::Set;
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--", and for an empty argument, one not starting with '-', or a lone "-", the
        // argument is a file name.
        if (optionsDone || a.empty() || a[0] != '-' || a == "-") {
            options.files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsDone = true;
            continue;
        }
        // For copy, --v1 and --v2 are unknown options too. Repeating the same direction is
        // allowed; only mixing the two is refused.
        if (command == Command::Copy) {
            const std::optional<TagKind> from = a == "--v1-to-v2"   ? std::optional<TagKind>(TagKind::ID3v1)
                                                : a == "--v2-to-v1" ? std::optional<TagKind>(TagKind::ID3v2)
                                                                    : std::nullopt;
            if (!from)
                return name + ": unknown option '" + a + "'";
            if (options.copyFrom && options.copyFrom != from)
                return name + ": give one of --v1-to-v2 and --v2-to-v1";
            options.copyFrom = from;
            continue;
        }
        if (a == "--v1") {
            options.tags.id3v1 = true;
        } else if (a == "--v2") {
            options.tags.id3v2 = true;
        } else if (set && a == "--fit") {
            options.fit = true;
        } else if (set && a == "--remove-picture") {
            if (options.cover == TrackEdits::CoverOp::Set)
                return name + ": give one of --picture and --remove-picture";
            options.cover = TrackEdits::CoverOp::Remove;
        } else if (set && a.rfind("--", 0) == 0) {
            std::string option = a.substr(2);
            std::optional<std::string> inlineValue;
            // "--title=" yields an empty inline value, which is kept as an empty title rather than
            // taking the next argument.
            if (const auto eq = option.find('='); eq != std::string::npos) {
                inlineValue = option.substr(eq + 1);
                option.resize(eq);
            }
            const std::optional<TrackField> field = trackFieldByKey(option);
            if (!field && option != "picture" && option != "frame" && option != "remove-frame")
                return name + ": unknown option '" + a + "'";
            if (!inlineValue) {
                // Without '=', the next argument is the value even when it starts with '-'. So
                // "--title -x" sets the title "-x", and i skips past it.
                if (i + 1 >= args.size())
                    return name + ": option '--" + option + "' needs a value";
                inlineValue = args[++i];
            }
            if (option == "picture") {
                if (options.cover == TrackEdits::CoverOp::Remove)
                    return name + ": give one of --picture and --remove-picture";
                options.cover = TrackEdits::CoverOp::Set;
                options.pictureFile = *inlineValue;
            } else if (option == "frame") {
                const std::optional<FrameEdit> frame = parseFrameOption(*inlineValue);
                if (!frame)
                    return name + ": option '--frame' needs ID=TEXT or ID:DESCRIPTION=TEXT, got '" + *inlineValue + "'";
                options.addedFrames.push_back(*frame);
            } else if (option == "remove-frame") {
                if (inlineValue->empty())
                    return name + ": option '--remove-frame' needs a frame identifier";
                options.removedFrames.push_back(*inlineValue);
            } else {
                // field is set here, since the three names without a field were handled above. A
                // field ID3v1 also holds goes to the chosen tags, the others to ID3v2 alone.
                FieldEdits& edits = heldBy(TagKind::ID3v1, *field) ? options.edits : options.id3v2Only;
                edits.set(*field, platform::utf8ToUtf16(*inlineValue));
            }
        } else {
            return name + ": unknown option '" + a + "'";
        }
    }
    // The checks run in this order, so a copy without direction and without files reports the
    // missing direction first.
    if (command == Command::Copy && !options.copyFrom)
        return name + ": give --v1-to-v2 or --v2-to-v1";
    // With neither --v1 nor --v2, only ID3v1 is chosen; for remove this means only the ID3v1 tag
    // is removed.
    if (!options.tags.id3v1 && !options.tags.id3v2)
        options.tags.id3v1 = true;
    if (options.files.empty())
        return name + ": no file given";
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
    // Works on the UTF-8 bytes. Bytes from 0x80 up pass unchanged, so characters beyond ASCII stay
    // whole, and only ASCII control bytes become \xHH.
    for (const char c : platform::utf16ToUtf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // "\x7F" plus the terminating zero needs five bytes, well within eight.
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
    // The rule's key is the same word as the option name, so messages name fields as the user
    // typed them.
    return std::string(tagName(tag)) + " " + std::string(trackFieldRule(field).key);
}

std::string problemText(TagKind tag, TrackField field, const std::u16string& value, const FieldProblem& problem)
{
    const std::string what = subject(tag, field);
    switch (problem.kind) {
    // A field without a problem falls through to the bare subject.
    case FieldProblemKind::None:
        break;
    case FieldProblemKind::TooLong:
        // The comment suffix appears only when the limit is below the comment's full ID3v1 size,
        // telling the user why the room is smaller.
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
        // The message names the first and last entries of the genre table, Genres[0] and
        // Genres[ID3v1MaxGenre], as the allowed range.
        return what + " " + quoted(value) + " is none of the genres the tag stores by number (\"" +
               platform::utf16ToUtf8(Genres[0]) + "\" to \"" + platform::utf16ToUtf8(Genres[ID3v1MaxGenre]) + "\")";
    }
    return what;
}

std::string fitText(TagKind tag, const FieldFit& fit)
{
    // The code page part and the length part are joined with "; " only when both are present.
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
    // A lack of memory is reported by itself, without the result code's name.
    if (error.fault == platform::FileFault::OutOfMemory)
        return platform::faultText(error.fault);
    std::string text = MP3ErrorName(error.code);
    if (error.fault != platform::FileFault::None)
        text += std::string(": ") + platform::faultText(error.fault);
    return text;
}

std::string errorText(const TrackError& error)
{
    // Appended only for failures of the open, read and frame edit steps, where nothing has been
    // written yet; write and remove failures make no such claim.
    const std::string unchanged = "; the file was left as it was";
    switch (error.step) {
    case TrackStep::Open:
        // A missing file with a known system fault is told by that fault alone, such as its text
        // for a file that does not exist.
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

std::string frameErrorText(const FrameEditError& error)
{
    const std::string unchanged = "; the file was left as it was";
    // Every fault case ends with the unchanged note, since frame edits are checked before anything
    // is written.
    switch (error.fault) {
    case FrameEditFault::StaleIndex:
        return "its ID3v2 tag changed while it was being edited (no " + error.id + " frame where it was)" + unchanged;
    case FrameEditFault::NotEditable: return "its " + error.id + " frame holds no text to set" + unchanged;
    case FrameEditFault::InvalidId:
        return "'" + error.id + "' is no text, URL, comment or lyrics frame its ID3v2 tag can hold" + unchanged;
    case FrameEditFault::Duplicate: return "frame " + error.id + " is named twice" + unchanged;
    case FrameEditFault::InvalidUrl:
        return "the URL for " + error.id + " holds characters outside Latin-1" + unchanged;
    case FrameEditFault::None: break;
    }
    return "cannot apply the frame edits to its ID3v2 tag" + unchanged;
}

// Reports what a save found; false when it failed or was refused. value gives the text a
// refused field was to hold in the tag.
template <typename Value>
bool reportSave(const std::string& file, const SaveResult& result, Value value)
{
    // Saved returns true even when fields had to be fitted; each fitted field only adds a warning
    // line.
    switch (result.outcome) {
    case SaveOutcome::Saved:
        for (const FittedField& fitted : result.fitted)
            reportFileError(file, "warning: " + fitText(fitted.tag, fitted.fit));
        return true;
    case SaveOutcome::Refused:
        // Every problem is listed, ID3v1 first, then in the order of AllTrackFields; problemsOf is
        // indexed by the field's number.
        for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2}) {
            for (TrackField field : AllTrackFields) {
                const FieldProblem& problem = result.problemsOf(tag)[static_cast<std::size_t>(field)];
                if (problem)
                    reportFileError(file, "not written: " + problemText(tag, field, value(tag, field), problem));
            }
        }
        return false;
    case SaveOutcome::Failed:
        // A frame edit failure has its own fault kinds, so it takes frameErrorText rather than the
        // result code text.
        reportFileError(file, result.error.step == TrackStep::EditFrames ? frameErrorText(result.frameError)
                                                                         : errorText(result.error));
        return false;
    }
    return false;
}

// The frames a file's ID3v2 tag holds now with one of the identifiers, as edits that remove
// them; a line for each identifier the tag lacks.
std::vector<FrameEdit> removals(const std::string& file, const LoadedTrack& track, const std::vector<std::string>& ids)
{
    std::vector<FrameEdit> edits;
    for (const std::string& id : ids) {
        bool found = false;
        // Every frame with the identifier is removed, so a tag holding three COMM frames loses all
        // three, each by its index in the loaded tag.
        for (const FrameRow& row : track.frames) {
            if (row.id == id) {
                edits.push_back(FrameEdit::remove(row.index, row.id));
                found = true;
            }
        }
        if (!found)
            reportFileError(file, "has no " + id + " frame; left as it is");
    }
    return edits;
}

// Saves one file; false when it failed or was refused.
bool setFile(const std::string& file, const EditOptions& options, const CoverPicture& cover)
{
    // The file name is turned into a path once and used for both load and save.
    const std::u16string path = platform::fromNativePath(file);
    TrackEdits edits;
    if (options.tags.id3v1)
        edits.id3v1 = options.edits;
    if (options.tags.id3v2)
        edits.id3v2 = options.edits;
    // ID3v2-only fields are merged in after the shared ones, whether or not --v2 was given.
    for (TrackField field : AllTrackFields)
        if (options.id3v2Only.has(field))
            edits.id3v2.set(field, options.id3v2Only[field]);
    edits.frames = options.addedFrames;
    edits.cover = options.cover;
    edits.newCover = cover;
    if (!options.removedFrames.empty()) {
        // Frames are removed by their place in the tag as it is now; a save that finds the tag
        // changed since is refused.
        const LoadedTrack track = loadTrack(path);
        // When the file cannot be loaded or its ID3v2 tag is not editable, no removals are added
        // here; the save below then reports whatever stands in the way.
        if (track.ok() && track.editable(TagKind::ID3v2)) {
            std::vector<FrameEdit> removed = removals(file, track, options.removedFrames);
            edits.frames.insert(edits.frames.end(), removed.begin(), removed.end());
        }
        // When removals were the only edit and none of the frames exist, the file is not written
        // and counts as handled.
        if (edits.empty())
            return true;
    }
    const SaveResult result = saveTrackEdits(path, edits, SaveOptions{options.fit});
    return reportSave(
        file, result,
        [&](TagKind, TrackField field) {
            if (options.edits.has(field))
                return options.edits[field];
            return options.id3v2Only.has(field) ? options.id3v2Only[field] : std::u16string();
        });
}

// Copies the fields of one tag into the other; false when it failed or was refused.
bool copyFile(const std::string& file, TagKind from)
{
    const std::u16string path = platform::fromNativePath(file);
    // The target is always the other tag of the two.
    const TagKind to = from == TagKind::ID3v1 ? TagKind::ID3v2 : TagKind::ID3v1;
    const LoadedTrack track = loadTrack(path);
    if (!track.ok()) {
        reportFileError(file, errorText(track.error));
        return false;
    }
    // Both tags must be readable, the target too, so that the comparison below works from what the
    // target really holds.
    for (TagKind tag : {from, to}) {
        const TagFacts& facts = track.facts(tag);
        if (!facts.readable()) {
            const TrackStep step = tag == TagKind::ID3v1 ? TrackStep::ReadID3v1 : TrackStep::ReadID3v2;
            // The read failure is rebuilt as the TrackError of its read step, so that it gets the
            // same wording as a failed load.
            reportFileError(file, errorText(TrackError{step, facts.result, facts.fault, {}, path}));
            return false;
        }
    }
    // Nothing to copy is no failure, as removing a tag the file lacks is none.
    if (!track.facts(from).exists) {
        reportFileError(file, std::string("has no ") + tagName(from) + " tag to copy; left as it is");
        return true;
    }
    const CopiedFields copied = copyFields(from, track.fields(from), track.fields(to));
    // Only the fields whose copied value differs from the target's; when none differ, the file is
    // not written.
    const FieldEdits changed = FieldEdits::between(track.fields(to), copied.values);
    if (changed.empty())
        return true;
    TrackEdits edits;
    (to == TagKind::ID3v1 ? edits.id3v1 : edits.id3v2) = changed;
    const SaveResult result = saveTrackEdits(path, edits, {});
    const bool saved = reportSave(file, result, [&](TagKind, TrackField field) { return copied.values[field]; });
    // Warnings from fitting the copied text come after the save's own warnings, and only when the
    // save went through.
    if (saved)
        for (const FieldFit& fit : copied.fitted)
            reportFileError(file, "warning: " + fitText(to, fit));
    return saved;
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
    if (const auto error = parseArgs("set", Command::Set, args, options))
        return usageError(*error);
    // --fit, --v1 or --v2 alone set nothing, so such a run is a usage error with status 2.
    if (options.edits.empty() && options.id3v2Only.empty() && options.addedFrames.empty() &&
        options.removedFrames.empty() && options.cover == TrackEdits::CoverOp::Keep)
        return usageError("set: nothing to set (--title, --artist, ..., --picture, --frame)");
    // The picture is read once, before any file changes.
    CoverPicture cover;
    if (!options.pictureFile.empty()) {
        const CoverFileResult read = readCoverFile(platform::fromNativePath(options.pictureFile));
        // A picture that cannot be used ends the run with status 1 before any file is opened, so
        // no file gets half of the edits.
        if (!read.cover) {
            reportFileError(options.pictureFile,
                            read.notAnImage ? std::string("is neither a JPEG nor a PNG picture; no file was changed")
                            : read.fault == platform::FileFault::TooLarge
                                ? "is larger than " + std::to_string(MaxCoverFileBytes / (1024 * 1024)) +
                                      " MiB; no file was changed"
                                : std::string("cannot be read (") + platform::faultText(read.fault) +
                                      "); no file was changed");
            return 1;
        }
        cover = *read.cover;
    }
    // Every file is tried even after one fails; the status becomes 1 if any of them fails.
    int status = 0;
    for (const auto& file : options.files)
        if (!guarded(file, [&] { return setFile(file, options, cover); }))
            status = 1;
    return status;
}

int runCopy(const Args& args)
{
    EditOptions options;
    if (const auto error = parseArgs("copy", Command::Copy, args, options))
        return usageError(*error);
    int status = 0;
    for (const auto& file : options.files)
        if (!guarded(file, [&] { return copyFile(file, *options.copyFrom); }))
            status = 1;
    return status;
}

int runRemove(const Args& args)
{
    EditOptions options;
    if (const auto error = parseArgs("remove", Command::Remove, args, options))
        return usageError(*error);
    int status = 0;
    for (const auto& file : options.files)
        if (!guarded(file, [&] { return removeFile(file, options.tags); }))
            status = 1;
    return status;
}
