#pragma once
// The window speaks German: the texts of the system's error numbers, of the platform's and
// the tag library's error messages (which are English, for liedtags and the logs), of the
// library's result codes, and of the items a long run had to leave out.
#include "tags/LiedTags_Common.h"
#include "util/PlaylistWriter.h"

#include <QString>

#include <exception>
#include <string>

// Loads Qt's own German translations (Debian's qt6-translations-l10n), so that the standard
// dialogs and buttons speak German whatever the user's locale. False when none were found.
bool InstallGermanTranslations();

// The operating system's error number in German ("Zugriff verweigert", ...).
QString GermanSystemError(int systemError);

// A message of the platform or the tag library in German. Known messages are worded anew,
// with the file they name and the system's reason; any other keeps its own text behind a
// German lead, so that nothing is lost.
QString GermanMessage(const std::string& message);
// The same for an error that a handler raised, using its error number where it has one.
QString GermanErrorText(const std::exception& error);
// A caption of the tag library's notices ("Error", "Error Error").
QString GermanCaption(const std::string& caption);

// A result code of the tag library.
QString GermanResultText(TMP3Error code);

// Why a file or folder was left out of a playlist run.
QString GermanSkipReason(const PlaylistSkip& skip);

// "1 Playlist", "2 Playlisten": a count with the noun in singular or plural.
QString GermanCount(std::size_t count, const QString& one, const QString& many);
// Why a file cannot be read, for a scan's warning: from the error number, or, without one,
// the file is too short to be told apart.
QString GermanUnreadableReason(int systemError);
