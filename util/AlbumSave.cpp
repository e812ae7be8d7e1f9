#include "util/AlbumSave.h"

#include "platform/EditLock.h"
#include "platform/FileSystem.h"
#include "platform/RollbackJournal.h"
#include "platform/Stream.h"
#include "platform/TempFile.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_ID3v2.h"
#include "util/ReplaceFile.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

using namespace trackfields;

namespace {

constexpr std::int64_t RecordSize = 128;
// Pieces in which a rewrite moves bytes, as the tag writers do.
constexpr std::int64_t RewritePiece = 64 * 1024;

using Record = std::array<std::uint8_t, RecordSize>;

std::size_t index(TagKind tag)
{
    return static_cast<std::size_t>(tag);
}

std::size_t index(TrackField field)
{
    return static_cast<std::size_t>(field);
}

bool anyHeld(TagKind tag, const FieldEdits& edits)
{
    return std::any_of(AllTrackFields.begin(), AllTrackFields.end(),
                       [&](TrackField field) { return edits.has(field) && heldBy(tag, field); });
}

// The tag bytes of a file as undo sees them: what lies before the audio (the ID3v2 tag with its
// padding) and the ID3v1 record at the end; the audio is what lies between.
struct FileTags {
    std::vector<std::uint8_t> prefix;
    std::optional<Record> record;
    std::int64_t size = 0;

    std::int64_t audioBytes() const
    {
        return size - static_cast<std::int64_t>(prefix.size()) - (record ? RecordSize : 0);
    }
};

FileTags readFileTags(platform::Stream& stream)
{
    FileTags tags;
    tags.size = stream.size();
    TID3v2Tag header;
    header.ReadHeader(stream);
    const std::int64_t prefix = header.Exists() ? std::min<std::int64_t>(header.Size(), tags.size) : 0;
    tags.prefix.resize(static_cast<std::size_t>(prefix));
    stream.setPosition(0);
    stream.readBuffer(tags.prefix.data(), tags.prefix.size());
    if (tags.size - prefix >= RecordSize) {
        Record record;
        stream.setPosition(tags.size - RecordSize);
        stream.readBuffer(record.data(), record.size());
        if (std::memcmp(record.data(), "TAG", 3) == 0)
            tags.record = record;
    }
    return tags;
}

// FNV-1a: a change of the tag bytes since the save shows as another digest (their size is
// compared as well).
std::uint64_t digestOf(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

FileTags readFileTags(const std::u16string& path)
{
    platform::FileStream stream(path, platform::FileStream::Mode::Read);
    return readFileTags(stream);
}

// A file without an ID3v2 tag gets one of the chosen version (3 unless 4 is asked for); the
// tag object takes it from a bare header, as from a file.
void makeNewTag(TID3v2Tag& tag, std::uint8_t major)
{
    const std::uint8_t header[ID3v2HeaderSize] = {'I', 'D', '3', static_cast<std::uint8_t>(major == 4 ? 4 : 3)};
    platform::MemoryStream stream(header, sizeof header);
    tag.ReadHeader(stream);
}

void applyCover(TID3v2Tag& tag, const TrackEdits& edits)
{
    switch (edits.cover) {
    case TrackEdits::CoverOp::Keep: break;
    case TrackEdits::CoverOp::Set: setFrontCover(tag, edits.newCover); break;
    case TrackEdits::CoverOp::Remove: removeFrontCover(tag); break;
    }
}

// ---- the safe rewrite of a restore ----

// Writes the bytes [begin, end) of a file's new content from bytes into out, in pieces.
void writePieces(platform::Stream& out, const platform::NewBytes& bytes, std::int64_t begin, std::int64_t end)
{
    std::vector<unsigned char> piece;
    for (std::int64_t at = begin; at < end;) {
        const auto n = static_cast<std::size_t>(std::min(end - at, RewritePiece));
        piece.resize(n);
        bytes(at, piece.data(), n);
        out.setPosition(at);
        out.writeBuffer(piece.data(), n);
        at += static_cast<std::int64_t>(n);
    }
}

// The new bytes, read from where the old ones are kept while the file is rewritten: the
// journal's copy when there is one, else the file itself.
using BytesFrom = std::function<platform::NewBytes(platform::Stream& source, std::int64_t offsetOfZero)>;

// Writes the bytes [plan.begin, min(plan.end, plan.newSize)) into file and gives it
// plan.newSize bytes, after the bytes it changes are in the file's rollback journal; a failure
// gives the file its old bytes back and reaches the caller.
void rewriteInPlace(platform::Stream& file, const std::u16string& path, const platform::RewritePlan& plan,
                    const BytesFrom& newBytes)
{
    std::optional<platform::RollbackJournal> journal;
    if (platform::RollbackJournal::applies(file))
        journal.emplace(file, path, plan, newBytes(file, 0));
    try {
        writePieces(file, journal ? newBytes(journal->saved(), journal->savedAt(0)) : newBytes(file, 0), plan.begin,
                    std::min(plan.end, plan.newSize));
        if (plan.newSize != plan.oldSize)
            file.setSize(plan.newSize);
        file.sync();
    } catch (...) {
        if (journal)
            journal->rollBack(file);
        throw;
    }
    if (journal)
        journal->commit();
}

// Puts old's tags around the audio of file, whose tags are now's: the ID3v2 bytes in place
// when their length is the same, else the whole file rewritten (a new file renamed over the
// old one where the file allows it, else in place after the whole file is in the journal).
void writeBack(platform::Stream& file, const std::u16string& path, const FileTags& now, const TagSnapshot& old)
{
    const auto nowPrefix = static_cast<std::int64_t>(now.prefix.size());
    const auto oldPrefix = static_cast<std::int64_t>(old.id3v2Bytes.size());
    const std::int64_t audio = now.audioBytes();
    const std::int64_t newSize = oldPrefix + audio + (old.id3v1 ? RecordSize : 0);
    // The new content: the old ID3v2 bytes, the audio from where source keeps the file's
    // offset 0, the old record.
    const BytesFrom content = [&](platform::Stream& source, std::int64_t offsetOfZero) -> platform::NewBytes {
        return [&, offsetOfZero](std::int64_t offset, unsigned char* out, std::size_t count) {
            for (std::size_t done = 0; done < count;) {
                const std::int64_t at = offset + static_cast<std::int64_t>(done);
                const std::size_t left = count - done;
                if (at < oldPrefix) {
                    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(oldPrefix - at, left));
                    std::memcpy(out + done, old.id3v2Bytes.data() + at, n);
                    done += n;
                } else if (at < oldPrefix + audio) {
                    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(oldPrefix + audio - at, left));
                    source.setPosition(offsetOfZero + nowPrefix + (at - oldPrefix));
                    source.readBuffer(out + done, n);
                    done += n;
                } else {
                    std::memcpy(out + done, old.id3v1->data() + (at - oldPrefix - audio), left);
                    done = count;
                }
            }
        };
    };

    if (nowPrefix == oldPrefix) {
        if (now.prefix != old.id3v2Bytes)
            rewriteInPlace(file, path, {now.size, now.size, 0, oldPrefix}, content);
        if (now.record != old.id3v1) {
            const std::int64_t audioEnd = oldPrefix + audio;
            rewriteInPlace(file, path, {now.size, newSize, audioEnd, std::max(now.size, newSize)}, content);
        }
        return;
    }
    if (platform::fileOps().canReplace(path, file)) {
        if (replaceFileWith(path, &file, u".liedwerk-undo.t",
                            [&](platform::Stream& out) { writePieces(out, content(file, 0), 0, newSize); }))
            return;
        platform::clearLastFileFault();
    }
    rewriteInPlace(file, path, {now.size, newSize, 0, std::max(now.size, newSize)}, content);
}

} // namespace

// ---- one file -------------------------------------------------------------------------------

bool TrackEdits::empty() const
{
    return id3v1.empty() && !touchesID3v2();
}

bool TrackEdits::touchesID3v2() const
{
    return !id3v2.empty() || !frames.empty() || cover != CoverOp::Keep;
}

SaveResult saveTrackEdits(const std::u16string& path, const TrackEdits& edits, const SaveOptions& options,
                          TagSnapshot* before)
{
    SaveResult result;
    auto fail = [&result](TrackError error) {
        result.outcome = SaveOutcome::Failed;
        result.error = std::move(error);
        return result;
    };
    const TagChoice tags{anyHeld(TagKind::ID3v1, edits.id3v1), edits.touchesID3v2()};
    if (!tags.id3v1 && !tags.id3v2)
        return result;
    if (auto unusable = unusableFile(path))
        return fail(*unusable);

    std::optional<platform::EditLock> lock;
    if (auto error = lockForEdit(path, lock))
        return fail(*error);

    TID3v2Tag id3v2;
    TID3v1Tag id3v1;
    TMP3Error id3v2Result = MP3ERR_None;
    TMP3Error id3v1Result = MP3ERR_None;
    if (auto error = readCurrentTags(path, tags, id3v2, id3v2Result, id3v1, id3v1Result))
        return fail(*error);
    if (tags.id3v2 && id3v2Result != MP3ERR_None && id3v2Result != ID3ERR_NoTag)
        return fail(resultError(TrackStep::ReadID3v2, id3v2Result, path));
    if (tags.id3v1 && !id3v1Readable(id3v1Result))
        return fail(resultError(TrackStep::ReadID3v1, id3v1Result, path));

    // The texts each tag will hold; the fields whose rules apply (the edited ones and, in
    // ID3v1, a comment that a new track number would shorten); the fields that are set.
    const std::array<const FieldEdits*, TagKindCount> fieldEdits{&edits.id3v1, &edits.id3v2};
    std::array<FieldValues, TagKindCount> merged{readFields(id3v1), readFields(id3v2)};
    std::array<std::array<bool, TrackFieldCount>, TagKindCount> checked{};
    std::array<std::array<bool, TrackFieldCount>, TagKindCount> written{};
    for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2}) {
        if (!tags.has(tag))
            continue;
        const FieldEdits& given = *fieldEdits[index(tag)];
        for (TrackField field : AllTrackFields) {
            if (given.has(field) && heldBy(tag, field)) {
                merged[index(tag)][field] = given[field];
                checked[index(tag)][index(field)] = written[index(tag)][index(field)] = true;
            }
        }
    }
    if (tags.id3v1 && edits.id3v1.has(TrackField::Track))
        checked[index(TagKind::ID3v1)][index(TrackField::Comment)] = true;

    bool refused = false;
    for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2}) {
        for (TrackField field : AllTrackFields) {
            if (!checked[index(tag)][index(field)])
                continue;
            FieldValues& values = merged[index(tag)];
            if (options.fit) {
                FieldFit fit = fitField(tag, field, values);
                if (fit.changed()) {
                    values[field] = fit.text;
                    written[index(tag)][index(field)] = true;
                    result.fitted.push_back(FittedField{tag, std::move(fit)});
                }
            }
            FieldProblem problem = checkField(tag, field, values);
            refused = refused || bool(problem);
            result.problems[index(tag)][index(field)] = std::move(problem);
        }
    }
    if (refused) {
        result.outcome = SaveOutcome::Refused;
        result.fitted.clear();
        return result;
    }

    bool wrote = false;
    FileTags old;
    try {
        bool writeID3v2 = tags.id3v2;
        if (tags.id3v2) {
            const bool existed = id3v2.Exists();
            if (!existed)
                makeNewTag(id3v2, options.newID3v2Major);
            // Frame edits name frames by their place in the tag as read: they go first.
            if (const FrameEditError frameError = applyFrameEdits(id3v2, edits.frames)) {
                result.frameError = frameError;
                return fail(TrackError{TrackStep::EditFrames, ID3ERR_Unclassified, platform::FileFault::None, {}, path});
            }
            for (TrackField field : AllTrackFields)
                if (written[index(TagKind::ID3v2)][index(field)])
                    trackFieldRule(field).writeID3v2(id3v2, merged[index(TagKind::ID3v2)][field]);
            applyCover(id3v2, edits);
            // Nothing to put into a tag the file does not have (removing a cover it lacks).
            writeID3v2 = existed || !id3v2.Frames.empty();
        }
        if (tags.id3v1 && !id3v1.Exists())
            id3v1.SetGenre(u"");  // a new record holds the edits and nothing else: no genre 0
        for (TrackField field : AllTrackFields)
            if (written[index(TagKind::ID3v1)][index(field)])
                trackFieldRule(field).writeID3v1(id3v1, merged[index(TagKind::ID3v1)][field]);

        if (before != nullptr) {
            try {
                old = readFileTags(path);
            } catch (const std::exception& e) {
                return fail(raisedError(TrackStep::ReadID3v2, MP3ERR_SRead, e, path));
            }
        }
        // ID3v2 first, since writing it may move the audio that the ID3v1 record follows.
        if (writeID3v2) {
            const TMP3Error code = id3v2.WriteToFile(path);
            if (code != MP3ERR_None)
                return fail(resultError(TrackStep::WriteID3v2, code, path));
            wrote = true;
        }
        if (tags.id3v1) {
            const TMP3Error code = id3v1.WriteToFile(path);
            if (code != MP3ERR_None)
                result = fail(resultError(TrackStep::WriteID3v1, code, path));
            else
                wrote = true;
        }
    } catch (const std::exception& e) {
        result = fail(raisedError(wrote || !tags.id3v2 ? TrackStep::WriteID3v1 : TrackStep::WriteID3v2,
                                  ID3ERR_Unclassified, e, path));
    }

    // Undo needs what the save left as well, to see whether the file changed since.
    if (before != nullptr && wrote) {
        try {
            const FileTags now = readFileTags(path);
            *before = TagSnapshot{path,
                                  std::move(old.prefix),
                                  old.record,
                                  digestOf(now.prefix),
                                  static_cast<std::int64_t>(now.prefix.size()),
                                  now.record,
                                  now.audioBytes()};
        } catch (const std::exception&) {
            *before = TagSnapshot{};
        }
    }
    return result;
}

RestoreResult restoreSnapshot(const TagSnapshot& snapshot)
{
    RestoreResult result{snapshot.path, RestoreOutcome::Restored, {}};
    const std::u16string& path = snapshot.path;
    auto fail = [&result](TrackError error) {
        result.outcome = RestoreOutcome::Failed;
        result.error = std::move(error);
        return result;
    };
    if (auto unusable = unusableFile(path))
        return fail(*unusable);
    std::optional<platform::EditLock> lock;
    if (auto error = lockForEdit(path, lock))
        return fail(*error);

    TrackStep step = TrackStep::Open;
    try {
        std::unique_ptr<platform::Stream> file = platform::fileOps().openForUpdate(path);
        step = TrackStep::ReadID3v2;
        const FileTags now = readFileTags(*file);
        if (static_cast<std::int64_t>(now.prefix.size()) != snapshot.savedID3v2Size ||
            digestOf(now.prefix) != snapshot.savedID3v2Digest || now.record != snapshot.savedID3v1 ||
            now.audioBytes() != snapshot.audioBytes) {
            result.outcome = RestoreOutcome::ChangedMeanwhile;
            return result;
        }
        step = TrackStep::WriteID3v2;
        writeBack(*file, path, now, snapshot);
    } catch (const std::exception& e) {
        return fail(raisedError(step, step == TrackStep::Open ? MP3ERR_FOpenRW : MP3ERR_SWrite, e, path));
    }
    return result;
}

// ---- several files ------------------------------------------------------------------------

AlbumSaveResult saveAlbum(const std::vector<std::u16string>& paths, const TrackEdits& edits,
                          const SaveOptions& options, const AlbumProgress& progress)
{
    AlbumSaveResult result;
    result.total = paths.size();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (progress.step && !progress.step(i, paths.size(), paths[i])) {
            result.cancelled = true;
            return result;
        }
        TagSnapshot snapshot;
        SaveResult saved;
        try {
            saved = saveTrackEdits(paths[i], edits, options, &snapshot);
        } catch (const std::exception& e) {
            saved.outcome = SaveOutcome::Failed;
            saved.error = raisedError(TrackStep::Open, ID3ERR_Unclassified, e, paths[i]);
        }
        // A file whose ID3v2 tag was written before its ID3v1 write failed is taken back too.
        if (!snapshot.path.empty())
            result.undo.push_back(std::move(snapshot));
        if (saved.saved())
            ++result.written;
        else
            result.failed.emplace_back(paths[i], std::move(saved));
    }
    if (progress.step)
        progress.step(paths.size(), paths.size(), {});
    return result;
}

std::vector<RestoreResult> restoreAlbum(const std::vector<TagSnapshot>& snapshots, const AlbumProgress& progress)
{
    std::vector<RestoreResult> results;
    results.reserve(snapshots.size());
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        if (progress.step && !progress.step(i, snapshots.size(), snapshots[i].path))
            return results;
        results.push_back(restoreSnapshot(snapshots[i]));
    }
    if (progress.step)
        progress.step(snapshots.size(), snapshots.size(), {});
    return results;
}

// ---- what a selection has in common --------------------------------------------------------

CommonFields commonFields(const std::vector<LoadedTrack>& tracks, TagKind tag)
{
    CommonFields common;
    if (tracks.empty())
        return common;
    for (TrackField field : AllTrackFields) {
        const std::u16string& first = tracks.front().fields(tag)[field];
        const bool same = std::all_of(tracks.begin(), tracks.end(),
                                      [&](const LoadedTrack& t) { return t.fields(tag)[field] == first; });
        if (same)
            common.values[index(field)] = first;
    }
    return common;
}

CommonCover commonCover(const std::vector<LoadedTrack>& tracks)
{
    if (std::none_of(tracks.begin(), tracks.end(), [](const LoadedTrack& t) { return t.cover.has_value(); }))
        return CommonCover::None;
    const std::optional<CoverPicture>& first = tracks.front().cover;
    return std::all_of(tracks.begin(), tracks.end(), [&](const LoadedTrack& t) { return t.cover == first; })
               ? CommonCover::Same
               : CommonCover::Different;
}
