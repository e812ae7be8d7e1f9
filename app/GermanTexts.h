#pragma once
// The window speaks German. Every text it shows about something that went wrong is chosen here
// from the typed cause: the platform's fault and the system's error code, the library's result
// code, the step that failed and the path. The English texts that the library and `liedtags`
// write are never looked at.
#include "platform/Errors.h"
#include "platform/Notice.h"
#include "tags/LiedTags_Common.h"
#include "util/PlaylistWriter.h"
#include "util/SoundListing.h"
#include "util/TrackFields.h"

#include <QString>

#include <exception>
#include <string>
#include <system_error>

// Loads Qt's own German translations (Debian's qt6-translations-l10n), so that the standard
// dialogs and buttons speak German whatever the user's locale. False when none were found.
bool InstallGermanTranslations();

// Why a file operation failed ("Zugriff verweigert", ...). A fault Other names the system's
// error number; without a number the file's own bytes are the cause (too short or damaged).
QString GermanFault(platform::FileFault fault, std::error_code code = {});
// A result code of the tag library, for a failure that no fault explains.
QString GermanResultText(TMP3Error code);
// Why a load, save or removal of the track fields failed: the fault where the system gave
// one, else the result code.
QString GermanReason(const TrackError& error);
// A file that could not be read for the track panel, in a sentence that names the file and
// the tag that could not be read.
QString GermanLoadError(const TrackError& error);

// The panel's name of a field ("Titel", "Interpret", ...).
QString GermanFieldName(TrackField field);
// Why the tag cannot hold a field's text ("Jahr: vier Ziffern oder leer"), for the box's
// tooltip and the message of a save that was refused.
QString GermanProblem(TrackField field, const FieldProblem& problem);

// What a copy into the ID3v1 tag changed of a field to make it fit ("Titel: gekürzt auf 30
// von 41 Bytes; durch ? ersetzt: ĳ").
QString GermanFitted(const FieldFit& fit);
// Why a save of one file among several was refused or failed, in one line.
QString GermanSaveProblem(const SaveResult& result);

// An error that a handler raised: a stream error of the platform by its kind and its fault
// (with the file, where the fault was recorded for this error); any other in a sentence of
// its own.
QString GermanErrorText(const std::exception& error);
// A notice of the tag library, by the file fault that the library recorded before it.
QString GermanNotice(const platform::FileFaultInfo& fault);
// A notice about an interrupted write that was found later: the file restored, or the journal
// that holds its old bytes kept and not applied.
QString GermanJournalNotice(const platform::NoticeFacts& facts);

// Why an entry of a scan could not be read ("Datei kann nicht gelesen werden: ...").
QString GermanUnreadable(const ListedEntry& entry);
// Why a file or folder was left out of a playlist run.
QString GermanSkipReason(const PlaylistSkip& skip);

// "1 Playlist", "2 Playlisten": a count with the noun in singular or plural.
QString GermanCount(std::size_t count, const QString& one, const QString& many);
// A message that names its first five items, each with its reason, and says how many more
// there are: lead, then one line "path (reason)" each, then "… und n weitere".
template <class Items, class Describe>
QString GermanListing(const QString& lead, const Items& items, Describe describe)
{
    constexpr std::size_t Named = 5;
    QString text = lead;
    std::size_t shown = 0;
    for (const auto& item : items) {
        if (shown == Named)
            break;
        text += QLatin1Char('\n') + describe(item);
        ++shown;
    }
    if (items.size() > Named)
        text += QStringLiteral("\n\u2026 und %1 weitere").arg(items.size() - Named);
    return text;
}
