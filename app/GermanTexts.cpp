/*
 * Turns the program's error, problem and notice records into German sentences for the user, and
 * installs Qt's own German translations. GermanFault is the base: it maps a file fault to a short
 * phrase. GermanReason chooses between that phrase and a tag-library result text, preferring a
 * recorded file fault. The builders for loads, saves, exceptions, journal notices, listings and
 * playlist skips wrap these phrases with what failed and, where known, the path in German
 * quotation marks. The only outside state read is the thread's last file fault, in
 * GermanErrorText.
 */
#include "app/GermanTexts.h"

#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

#include <new>

namespace {

QString qt(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

QString quoted(const QString& path)
{
    // Wraps the text in German quotation marks, as in „a.mp3“.
    return QStringLiteral("\u201e%1\u201c").arg(path);
}

} // namespace

bool InstallGermanTranslations()
{
    // Each catalogue is looked up in Qt's installed translations folder.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool any = false;
    // qt_de covers the base, the multimedia and the other modules' texts.
    for (const char* name : {"qt_de", "qtbase_de", "qtmultimedia_de"}) {
        // Each translator has the application as parent, so an installed one lives as long as the
        // application; one that fails to load is deleted at once. The result is true when at least
        // one catalogue loaded.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QString::fromLatin1(name), folder)) {
            QCoreApplication::installTranslator(translator);
            any = true;
        } else {
            delete translator;
        }
    }
    return any;
}

QString GermanFault(platform::FileFault fault, std::error_code code)
{
    using platform::FileFault;
    // None, and Other without a system code, fall through to the phrase for a short or damaged
    // file. Other with a code gives its number, as in "Ein-/Ausgabefehler (Systemfehler 5)".
    switch (fault) {
    case FileFault::None: break;
    case FileFault::NotFound: return QStringLiteral("Datei oder Ordner nicht vorhanden");
    case FileFault::PermissionDenied: return QStringLiteral("Zugriff verweigert");
    case FileFault::InUse: return QStringLiteral("Datei wird gerade von einem anderen Programm benutzt");
    case FileFault::NotRegularFile: return QStringLiteral("keine gew\u00f6hnliche Datei");
    case FileFault::NoSpace: return QStringLiteral("kein Platz mehr auf dem Datentr\u00e4ger");
    case FileFault::ReadOnlyFileSystem: return QStringLiteral("Datentr\u00e4ger ist schreibgesch\u00fctzt");
    case FileFault::NameTooLong: return QStringLiteral("Name oder Pfad zu lang");
    case FileFault::TooLarge: return QStringLiteral("Datei zu gro\u00df");
    case FileFault::OutOfMemory: return QStringLiteral("nicht genug Arbeitsspeicher");
    case FileFault::Other:
        if (code)
            return QStringLiteral("Ein-/Ausgabefehler (Systemfehler %1)").arg(code.value());
        break;
    }
    return QStringLiteral("Datei ist zu kurz oder besch\u00e4digt");
}

QString GermanResultText(TMP3Error code)
{
    switch (code) {
    case MP3ERR_None: return QStringLiteral("kein Fehler");
    case MP3ERR_NoFile: return QStringLiteral("Datei nicht vorhanden");
    case MP3ERR_FOpenCrt: return QStringLiteral("Zwischendatei kann nicht angelegt werden");
    case MP3ERR_FOpenR: return QStringLiteral("Datei kann nicht zum Lesen ge\u00f6ffnet werden");
    // A failure to open for reading and writing reads the same as a failure to open for writing.
    case MP3ERR_FOpenRW:
    case MP3ERR_FOpenW: return QStringLiteral("Datei kann nicht zum Schreiben ge\u00f6ffnet werden");
    case MP3ERR_SRead: return QStringLiteral("Datei ist zu kurz oder besch\u00e4digt");
    case MP3ERR_SWrite: return QStringLiteral("Fehler beim Schreiben in die Datei");
    case ID3ERR_Cache: return QStringLiteral("Fehler im Zwischenspeicher");
    case ID3ERR_NoTag: return QStringLiteral("kein Tag vorhanden");
    case ID3ERR_Invalid_Header: return QStringLiteral("Tag-Kopf ung\u00fcltig oder von unbekannter Version");
    case ID3ERR_Compression: return QStringLiteral("komprimiertes Tag wird nicht unterst\u00fctzt");
    case ID3ERR_Unclassified: return QStringLiteral("unerwarteter Fehler");
    case MPEGERR_NoFrame: return QStringLiteral("kein MPEG-Audio-Frame gefunden");
    }
    // Values outside the listed codes also read as an unexpected error.
    return QStringLiteral("unerwarteter Fehler");
}

QString GermanReason(const TrackError& error)
{
    // A file fault, when there is one, outweighs the library's result code.
    if (error.fault != platform::FileFault::None)
        return GermanFault(error.fault, error.systemError);
    return GermanResultText(error.code);
}

QString GermanLoadError(const TrackError& error)
{
    const QString file = quoted(qt(error.path));
    const QString reason = GermanReason(error);
    // A failed read of either tag gets its own sentence; any other step blames the whole file.
    switch (error.step) {
    case TrackStep::ReadID3v2:
        return QStringLiteral("Das ID3v2-Tag von %1 kann nicht gelesen werden: %2.").arg(file, reason);
    case TrackStep::ReadID3v1:
        return QStringLiteral("Das ID3v1-Tag von %1 kann nicht gelesen werden: %2.").arg(file, reason);
    default: break;
    }
    return QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2.").arg(file, reason);
}

QString GermanFieldName(TrackField field)
{
    switch (field) {
    case TrackField::Title: return QStringLiteral("Titel");
    case TrackField::Artist: return QStringLiteral("Interpret");
    case TrackField::Album: return QStringLiteral("Album");
    case TrackField::Year: return QStringLiteral("Jahr");
    case TrackField::Track: return QStringLiteral("Track");
    case TrackField::Comment: return QStringLiteral("Kommentar");
    case TrackField::Genre: return QStringLiteral("Genre");
    case TrackField::AlbumArtist: return QStringLiteral("Album-Interpret");
    case TrackField::Disc: return QStringLiteral("CD");
    case TrackField::Composer: return QStringLiteral("Komponist");
    }
    return {};
}

QString GermanProblem(TrackField field, const FieldProblem& problem)
{
    // None returns empty text without the field name. Otherwise the field name leads: a
    // 35-character title with room for 30 reads "Titel: zu lang für ein ID3v1-Tag (35 Zeichen,
    // Platz für 30)".
    QString why;
    switch (problem.kind) {
    case FieldProblemKind::None: return {};
    case FieldProblemKind::TooLong:
        why = QStringLiteral("zu lang f\u00fcr ein ID3v1-Tag (%1 Zeichen, Platz f\u00fcr %2)")
                  .arg(problem.bytes)
                  .arg(problem.limit);
        break;
    case FieldProblemKind::NotInCodePage:
        why = QStringLiteral("diese Zeichen kann ein ID3v1-Tag nicht speichern: %1").arg(qt(problem.characters));
        break;
    case FieldProblemKind::TrackOutOfRange: why = QStringLiteral("eine Zahl von 0 bis 255 oder leer"); break;
    case FieldProblemKind::TrackNotNumber: why = QStringLiteral("eine Zahl oder Nummer/Anzahl, etwa 3 oder 3/12"); break;
    case FieldProblemKind::YearNotFourDigits: why = QStringLiteral("vier Ziffern oder leer"); break;
    case FieldProblemKind::GenreNotNumbered:
        why = QStringLiteral("dieses Genre hat keine ID3v1-Nummer, ein ID3v1-Tag kann es nicht speichern");
        break;
    }
    return GermanFieldName(field) + QStringLiteral(": ") + why;
}

QString GermanFitted(const FieldFit& fit)
{
    // A cut and a replacement are listed together, joined by "; ". A comment cut from 35 to 28
    // characters reads "Kommentar: für das ID3v1-Tag gekürzt auf 28 von 35 Zeichen".
    QStringList changes;
    if (fit.keptBytes < fit.givenBytes)
        changes << QStringLiteral("gek\u00fcrzt auf %1 von %2 Zeichen").arg(fit.keptBytes).arg(fit.givenBytes);
    if (!fit.replaced.empty())
        changes << QStringLiteral("durch ? ersetzt: %1").arg(qt(fit.replaced));
    return GermanFieldName(fit.field) + QStringLiteral(": f\u00fcr das ID3v1-Tag ") + changes.join(QStringLiteral("; "));
}

QString GermanSaveProblem(const SaveResult& result)
{
    switch (result.outcome) {
    case SaveOutcome::Saved: return QString();
    case SaveOutcome::Refused: {
        // Lists each field problem that tests true, ID3v1 first and then ID3v2, each in field
        // order and prefixed by its tag, all joined by "; ".
        QStringList problems;
        for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2})
            for (TrackField field : AllTrackFields)
                if (const FieldProblem& problem = result.problemsOf(tag)[static_cast<std::size_t>(field)])
                    problems << (tag == TagKind::ID3v1 ? QStringLiteral("ID3v1 ") : QStringLiteral("ID3v2 "))
                                    + GermanProblem(field, problem);
        return problems.join(QStringLiteral("; "));
    }
    case SaveOutcome::Failed: break;
    }
    // A failure while editing frames names the frame id instead of a file reason.
    if (result.error.step == TrackStep::EditFrames)
        return QStringLiteral("die Frame-Liste der Datei hat sich ge\u00e4ndert (%1)")
            .arg(QString::fromStdString(result.frameError.id));
    return GermanReason(result.error);
}

QString GermanErrorText(const std::exception& error)
{
    // Out of memory is checked first. Any other exception that is not a StreamError is logged with
    // its own text and shown only as an unexpected error.
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("Nicht genug Arbeitsspeicher.");
    const auto* stream = dynamic_cast<const platform::StreamError*>(&error);
    if (!stream) {
        // Not a failure of a file: a fault of the program. Its own text helps whoever mends it.
        qWarning("%s", error.what());
        return QStringLiteral("Unerwarteter Fehler. Der Vorgang wurde abgebrochen.");
    }
    // The path is known where this error recorded its fault as the thread's last one.
    const platform::FileFaultInfo& last = platform::lastFileFault();
    // The path is used only when the thread's last recorded fault matches this error's fault and
    // code and has a path; otherwise the text speaks of "eine Datei".
    const bool recorded = last.fault == stream->fault() && last.code == stream->code() && !last.path.empty();
    const QString file = recorded ? quoted(qt(platform::fromNativePath(last.path))) : QStringLiteral("eine Datei");
    // A stream error without a system error number is passed as None, which GermanFault turns into
    // the phrase for a short or damaged file.
    const QString reason = GermanFault(stream->systemError() != 0 ? stream->fault() : platform::FileFault::None,
                                       stream->code());
    QString what;
    // The exception's type picks the verb; any other StreamError counts as a failed read.
    if (dynamic_cast<const platform::FileOpenError*>(stream))
        what = QStringLiteral("%1 kann nicht ge\u00f6ffnet werden");
    else if (dynamic_cast<const platform::FileCreateError*>(stream))
        what = QStringLiteral("%1 kann nicht angelegt werden");
    else if (dynamic_cast<const platform::WriteError*>(stream))
        what = QStringLiteral("%1 kann nicht geschrieben werden");
    else
        what = QStringLiteral("%1 kann nicht gelesen werden");
    const QString text = what.arg(file) + QStringLiteral(": ") + reason + QLatin1Char('.');
    // With a path the sentence starts "Die Datei „x“ …". Without one, the first letter is raised,
    // so "eine Datei kann nicht gelesen werden: …" becomes "Eine Datei …".
    return recorded ? QStringLiteral("Die Datei ") + text : text.at(0).toUpper() + text.mid(1);
}

QString GermanNotice(const platform::FileFaultInfo& fault)
{
    // Without a fault or a path there is nothing specific to name, so the notice blames the tag
    // library in general.
    if (fault.fault == platform::FileFault::None || fault.path.empty())
        return QStringLiteral("Die Tag-Bibliothek meldet einen unerwarteten Fehler.");
    return QStringLiteral("Fehler beim Zugriff auf %1: %2.")
        .arg(quoted(qt(platform::fromNativePath(fault.path))), GermanFault(fault.fault, fault.code));
}

QString GermanJournalNotice(const platform::NoticeFacts& facts)
{
    const QString file = quoted(qt(platform::fromNativePath(facts.path)));
    // A restored file needs no journal name. An unapplied journal names the file only when its
    // path is not empty.
    if (facts.kind == platform::NoticeKind::Restored)
        return QStringLiteral("%1 war von einem unterbrochenen Schreibvorgang halb geschrieben und wurde "
                              "wiederhergestellt.").arg(file);
    const QString journal = quoted(qt(platform::fromNativePath(facts.journal)));
    if (facts.path.empty())
        return QStringLiteral("Die Sicherungsdatei %1 eines unterbrochenen Schreibvorgangs wurde nicht "
                              "angewandt und bleibt erhalten.").arg(journal);
    return QStringLiteral("Die Sicherungsdatei %1 eines unterbrochenen Schreibvorgangs an %2 wurde nicht "
                          "angewandt und bleibt erhalten.").arg(journal, file);
}

QString GermanUnreadable(const ListedEntry& entry)
{
    const QString reason = GermanFault(entry.fault, entry.code);
    // Folders always get the folder prefix. A file without a system code gets the bare reason,
    // without the file prefix.
    if (entry.isFolder)
        return QStringLiteral("Ordner kann nicht gelesen werden: ") + reason;
    if (!entry.code)
        return reason;
    return QStringLiteral("Datei kann nicht gelesen werden: ") + reason;
}

QString GermanSkipReason(const PlaylistSkip& skip)
{
    // The raw error number is wrapped in the generic category and mapped to a file fault before
    // the reason is chosen.
    const std::error_code code(skip.systemError, std::generic_category());
    const QString reason = GermanFault(platform::faultOf(skip.systemError), code);
    switch (skip.reason) {
    case PlaylistSkip::Reason::UnreadableFile:
        // As in GermanUnreadable, an unreadable file without an error number gets the bare reason.
        return skip.systemError == 0 ? reason : QStringLiteral("Datei kann nicht gelesen werden: ") + reason;
    case PlaylistSkip::Reason::UnlistableFolder:
        return QStringLiteral("Ordner kann nicht gelesen werden: ") + reason;
    case PlaylistSkip::Reason::UnwritablePlaylist:
        return QStringLiteral("PlayList kann nicht geschrieben werden: ") + reason;
    case PlaylistSkip::Reason::NotAFile:
        return QStringLiteral("keine gew\u00f6hnliche Datei, bleibt unver\u00e4ndert");
    case PlaylistSkip::Reason::LineBreakInName:
        return QStringLiteral("der Name enth\u00e4lt einen Zeilenumbruch");
    }
    // Reached only for a reason value outside the listed ones.
    return QStringLiteral("\u00fcbersprungen");
}

QString GermanCount(std::size_t count, const QString& one, const QString& many)
{
    // The singular is used only for exactly one; zero takes the plural, so the words "Datei" and
    // "Dateien" give "1 Datei" but "0 Dateien".
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}
