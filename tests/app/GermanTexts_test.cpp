// The window's German words for what went wrong, chosen from the typed cause: a table from
// each fault, result code, step and field problem to its text, and no English in any of them.
#include "app/GermanTexts.h"

#include "platform/FileSystem.h"

#include <QtTest>

#include <cerrno>
#include <new>
#include <stdexcept>

// Registers the fault enum and the field-problem struct with Qt's meta-type system. The
// data-driven tests need this to hold them in QTest::addColumn and take them out with QFETCH;
// without it those columns do not compile.
Q_DECLARE_METATYPE(platform::FileFault)
Q_DECLARE_METATYPE(FieldProblem)

namespace {

using platform::FileFault;

// Wraps a raw errno value in the generic (POSIX) category, so the German texts get the same kind
// of code the platform layer produces for a failed system call.
std::error_code errnoCode(int err)
{
    // The generic category keeps the value as given, so the number that a wording shows comes
    // straight from the errno passed in.
    return std::error_code(err, std::generic_category());
}

// Words of the library's and the system's English texts that a German message never holds.
bool soundsEnglish(const QString& text)
{
    // Each entry is matched as a whole word, ignoring case. For example, "Systemfehler" does not
    // hit "system", because no word boundary follows the "m". The multi-word entries "tag claims"
    // and "in use" catch phrases from the English library messages.
    static const QStringList words = {"error",  "file",   "denied", "permission", "cannot", "space", "device",
                                      "found",  "memory", "large",  "stream",     "read",   "write", "open",
                                      "system", "short",  "tag claims", "in use",  "too"};
    // Builds one regular expression per word on every call. That is cheap enough for the few short
    // texts a test checks.
    for (const QString& word : words)
        if (text.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(word), QRegularExpression::CaseInsensitiveOption)))
            return true;
    // No listed word was found, so the text passes as German.
    return false;
}

} // namespace

// Checks each mapping from a typed cause to its German text against a fixed expected string. A
// changed wording in the window's texts therefore shows up here as a mismatch.
class GermanTextsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a fault with an errno that the platform should map to it, plus the exact
    // German wording. A systemError of 0 stands for "no number at all".
    void everyFaultHasItsGermanWords_data()
    {
        QTest::addColumn<FileFault>("fault");
        QTest::addColumn<int>("systemError");
        QTest::addColumn<QString>("german");
        QTest::newRow("not found") << FileFault::NotFound << ENOENT << "Datei oder Ordner nicht vorhanden";
        QTest::newRow("permission") << FileFault::PermissionDenied << EACCES << "Zugriff verweigert";
        QTest::newRow("in use") << FileFault::InUse << EWOULDBLOCK
                                << "Datei wird gerade von einem anderen Programm benutzt";
        QTest::newRow("not a regular file") << FileFault::NotRegularFile << EISDIR
                                            << QString::fromUtf8("keine gewöhnliche Datei");
        QTest::newRow("no space") << FileFault::NoSpace << ENOSPC
                                  << QString::fromUtf8("kein Platz mehr auf dem Datenträger");
        QTest::newRow("read-only file system") << FileFault::ReadOnlyFileSystem << EROFS
                                               << QString::fromUtf8("Datenträger ist schreibgeschützt");
        QTest::newRow("name too long") << FileFault::NameTooLong << ENAMETOOLONG << "Name oder Pfad zu lang";
        QTest::newRow("too large") << FileFault::TooLarge << EFBIG << QString::fromUtf8("Datei zu groß");
        QTest::newRow("out of memory") << FileFault::OutOfMemory << ENOMEM << "nicht genug Arbeitsspeicher";
        // With a number, Other shows the system's own description followed by the raw code value,
        // here 5 for EIO.
        QTest::newRow("other, with its number") << FileFault::Other << EIO << "Ein-/Ausgabefehler (Systemfehler 5)";
        // No number: the file's own bytes are the cause.
        QTest::newRow("other, without a number") << FileFault::Other << 0
                                                 << QString::fromUtf8("Datei ist zu kurz oder beschädigt");
    }
    void everyFaultHasItsGermanWords()
    {
        QFETCH(FileFault, fault);
        QFETCH(int, systemError);
        QFETCH(QString, german);
        // For a systemError of 0, a default-constructed error_code is passed. That is how the last
        // row reaches the "too short or damaged" wording instead of a numbered one.
        const std::error_code code = systemError ? errnoCode(systemError) : std::error_code();
        QCOMPARE(GermanFault(fault, code), german);
        // The fault the platform finds for the number is the one of the row.
        if (systemError)
            QCOMPARE(platform::faultOf(systemError), fault);
        QVERIFY(!soundsEnglish(german));
    }

    // The expected array is indexed by the result code itself, so its order must follow the codes
    // from MP3ERR_None upward.
    void everyResultCodeHasItsGermanWords()
    {
        const QString expected[] = {
            "kein Fehler",
            "Datei nicht vorhanden",
            "Zwischendatei kann nicht angelegt werden",
            QString::fromUtf8("Datei kann nicht zum Lesen geöffnet werden"),
            QString::fromUtf8("Datei kann nicht zum Schreiben geöffnet werden"),
            QString::fromUtf8("Datei kann nicht zum Schreiben geöffnet werden"),
            QString::fromUtf8("Datei ist zu kurz oder beschädigt"),
            "Fehler beim Schreiben in die Datei",
            "Fehler im Zwischenspeicher",
            "kein Tag vorhanden",
            QString::fromUtf8("Tag-Kopf ungültig oder von unbekannter Version"),
            QString::fromUtf8("komprimiertes Tag wird nicht unterstützt"),
            "unerwarteter Fehler",
            "kein MPEG-Audio-Frame gefunden",
        };
        // Ties the array length to the highest result code. Adding a code without a row fails at
        // compile time, not as an out-of-range read in the loop.
        static_assert(std::size(expected) == MPEGERR_NoFrame + 1, "a row for every result code");
        // Walks every code from MP3ERR_None up to and including MPEGERR_NoFrame. The two
        // write-open codes share one wording.
        for (int code = MP3ERR_None; code <= MPEGERR_NoFrame; ++code) {
            const QString german = GermanResultText(static_cast<TMP3Error>(code));
            QCOMPARE(german, expected[code]);
            QVERIFY2(!soundsEnglish(german), qPrintable(german));
        }
    }

    // GermanReason prefers the recorded fault. Only when the fault is None does it fall back to
    // the text of the result code, here the write-open failure.
    void aFailureIsWordedByItsFaultElseByItsResultCode()
    {
        TrackError error{TrackStep::WriteID3v1, MP3ERR_FOpenRW, FileFault::PermissionDenied, errnoCode(EACCES), u"/m/a.mp3"};
        QCOMPARE(GermanReason(error), QStringLiteral("Zugriff verweigert"));
        error.fault = FileFault::None;
        QCOMPARE(GermanReason(error), QString::fromUtf8("Datei kann nicht zum Schreiben geöffnet werden"));
    }

    // The step decides the opening phrase. Open names the file, and the two read steps name the
    // ID3v2 or ID3v1 tag of that file. The reason follows a colon and the sentence ends with a
    // full stop.
    void aLoadThatFailedNamesTheFileAndTheTag_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("german");
        QTest::newRow("open") << int(TrackStep::Open)
                              << QString::fromUtf8("Die Datei „/m/ä.mp3“ kann nicht gelesen werden: Zugriff verweigert.");
        QTest::newRow("ID3v2") << int(TrackStep::ReadID3v2)
                               << QString::fromUtf8("Das ID3v2-Tag von „/m/ä.mp3“ kann nicht gelesen werden: Zugriff verweigert.");
        QTest::newRow("ID3v1") << int(TrackStep::ReadID3v1)
                               << QString::fromUtf8("Das ID3v1-Tag von „/m/ä.mp3“ kann nicht gelesen werden: Zugriff verweigert.");
    }
    void aLoadThatFailedNamesTheFileAndTheTag()
    {
        QFETCH(int, step);
        QFETCH(QString, german);
        // The path carries a non-ASCII letter as UTF-16. The expected text shows it passed through
        // unchanged inside German quotation marks.
        const TrackError error{static_cast<TrackStep>(step), MP3ERR_FOpenR, FileFault::PermissionDenied,
                               errnoCode(EACCES), u"/m/\u00e4.mp3"};
        QCOMPARE(GermanLoadError(error), german);
    }

    void everyFieldProblemSaysWhy_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<FieldProblem>("problem");
        QTest::addColumn<QString>("german");
        // For TooLong, the two counts are the field's length and the space an ID3v1 tag has for
        // it. Both appear in the text: 31 characters, room for 28.
        FieldProblem tooLong{FieldProblemKind::TooLong, 31, 28, 0, {}};
        // For NotInCodePage, the characters held in the problem are quoted as they are at the end
        // of the text.
        FieldProblem codePage{FieldProblemKind::NotInCodePage, 0, 0, 1252, u"\u041a\u0438"};
        QTest::newRow("too long") << int(TrackField::Comment) << tooLong
                                  << QString::fromUtf8("Kommentar: zu lang für ein ID3v1-Tag (31 Zeichen, Platz für 28)");
        QTest::newRow("code page") << int(TrackField::Artist) << codePage
                                   << QString::fromUtf8("Interpret: diese Zeichen kann ein ID3v1-Tag nicht speichern: Ки");
        QTest::newRow("track range") << int(TrackField::Track) << FieldProblem{FieldProblemKind::TrackOutOfRange, 0, 0, 0, {}}
                                     << "Track: eine Zahl von 0 bis 255 oder leer";
        QTest::newRow("track form") << int(TrackField::Track) << FieldProblem{FieldProblemKind::TrackNotNumber, 0, 0, 0, {}}
                                    << "Track: eine Zahl oder Nummer/Anzahl, etwa 3 oder 3/12";
        QTest::newRow("year") << int(TrackField::Year) << FieldProblem{FieldProblemKind::YearNotFourDigits, 0, 0, 0, {}}
                              << "Jahr: vier Ziffern oder leer";
        QTest::newRow("genre") << int(TrackField::Genre) << FieldProblem{FieldProblemKind::GenreNotNumbered, 0, 0, 0, {}}
                               << "Genre: dieses Genre hat keine ID3v1-Nummer, ein ID3v1-Tag kann es nicht speichern";
        // A default FieldProblem means the field is fine, and the expected result is an empty
        // string rather than a message.
        QTest::newRow("none") << int(TrackField::Title) << FieldProblem{} << QString();
    }
    void everyFieldProblemSaysWhy()
    {
        QFETCH(int, field);
        QFETCH(FieldProblem, problem);
        QFETCH(QString, german);
        // The field travels through the data table as an int and is cast back here. The enum
        // itself is not registered as a meta-type.
        QCOMPARE(GermanProblem(static_cast<TrackField>(field), problem), german);
    }

    // An entry the directory scan could not read is worded with "Ordner" or "Datei" depending on
    // isFolder, followed by the fault's reason.
    void anEntryTheScanCouldNotReadSaysWhetherFolderOrFile()
    {
        ListedEntry folder;
        folder.isFolder = true;
        folder.fault = FileFault::PermissionDenied;
        folder.code = errnoCode(EACCES);
        QCOMPARE(GermanUnreadable(folder), QStringLiteral("Ordner kann nicht gelesen werden: Zugriff verweigert"));
        ListedEntry file = folder;
        file.isFolder = false;
        QCOMPARE(GermanUnreadable(file), QStringLiteral("Datei kann nicht gelesen werden: Zugriff verweigert"));
        // A default entry with only the Other fault and no code gives the bare damaged-file
        // wording, with no folder or file prefix.
        ListedEntry shortFile;
        shortFile.fault = FileFault::Other;
        QCOMPARE(GermanUnreadable(shortFile), QString::fromUtf8("Datei ist zu kurz oder beschädigt"));
    }

    // Each skip reason maps to its own German phrase. Reasons with an errno append the fault
    // wording after a colon.
    void aSkipOfAPlaylistRunSaysWhy_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("systemError");
        QTest::addColumn<QString>("german");
        using R = PlaylistSkip::Reason;
        QTest::newRow("unreadable") << int(R::UnreadableFile) << EACCES
                                    << "Datei kann nicht gelesen werden: Zugriff verweigert";
        // The library's English message of a cut tag plays no part.
        QTest::newRow("cut short") << int(R::UnreadableFile) << 0 << QString::fromUtf8("Datei ist zu kurz oder beschädigt");
        QTest::newRow("folder") << int(R::UnlistableFolder) << EACCES
                                << "Ordner kann nicht gelesen werden: Zugriff verweigert";
        QTest::newRow("playlist") << int(R::UnwritablePlaylist) << ENOSPC
                                  << QString::fromUtf8("PlayList kann nicht geschrieben werden: kein Platz mehr auf dem Datenträger");
        QTest::newRow("not a file") << int(R::NotAFile) << 0
                                    << QString::fromUtf8("keine gewöhnliche Datei, bleibt unverändert");
        QTest::newRow("line break") << int(R::LineBreakInName) << 0
                                    << QString::fromUtf8("der Name enthält einen Zeilenumbruch");
    }
    void aSkipOfAPlaylistRunSaysWhy()
    {
        QFETCH(int, reason);
        QFETCH(int, systemError);
        QFETCH(QString, german);
        // Every row gets the same English library message. The expected texts show it never
        // reaches the German result, even for the cut-short row.
        const PlaylistSkip skip{static_cast<PlaylistSkip::Reason>(reason), u"/m/a.mp3", systemError,
                                "Stream read error in \"/m/a.mp3\": the ID3v2 tag claims more bytes than the stream holds"};
        QCOMPARE(GermanSkipReason(skip), german);
    }

    void anErrorIsWordedByItsKindAndFault()
    {
        // Starts from no recorded file fault, so the ReadError below, which records none, is
        // worded from a clean state.
        platform::clearLastFileFault();
        // A creation error carries the errno and the path. The wording names the file and the
        // "kann nicht angelegt werden" action, followed by the fault's reason.
        const platform::FileCreateError created("Cannot create file \"/m/x\". No space left on device", ENOSPC, "/m/x");
        QCOMPARE(GermanErrorText(created),
                 QString::fromUtf8("Die Datei „/m/x“ kann nicht angelegt werden: kein Platz mehr auf dem Datenträger."));
        const platform::WriteError written("Stream write error in \"/m/y\". Input/output error", EIO, "/m/y");
        QCOMPARE(GermanErrorText(written),
                 QString::fromUtf8("Die Datei „/m/y“ kann nicht geschrieben werden: Ein-/Ausgabefehler (Systemfehler 5)."));
        // A short read records no fault: the file is not named rather than named wrongly.
        const platform::ReadError cut("Stream read error in \"/m/z\"");
        QCOMPARE(GermanErrorText(cut),
                 QString::fromUtf8("Eine Datei kann nicht gelesen werden: Datei ist zu kurz oder beschädigt."));
        // Running out of memory gets its own short sentence, not the general fallback.
        QCOMPARE(GermanErrorText(std::bad_alloc()), QStringLiteral("Nicht genug Arbeitsspeicher."));
        // Any other exception falls back to the generic "unexpected error, operation aborted"
        // sentence. Its English what() text is not shown.
        const QString other = GermanErrorText(std::runtime_error("basic_string::substr: __pos out of range"));
        QCOMPARE(other, QStringLiteral("Unerwarteter Fehler. Der Vorgang wurde abgebrochen."));
    }

    void aNoticeIsWordedByTheFaultRecordedWithIt()
    {
        // A notice with a fault, code and path names that path and gives the fault's reason.
        const platform::FileFaultInfo full{FileFault::NoSpace, errnoCode(ENOSPC), "/m/a.mp3"};
        QCOMPARE(GermanNotice(full),
                 QString::fromUtf8("Fehler beim Zugriff auf „/m/a.mp3“: kein Platz mehr auf dem Datenträger."));
        // An empty FileFaultInfo has nothing to name, so the notice blames the tag library in
        // general terms.
        QCOMPARE(GermanNotice(platform::FileFaultInfo{}),
                 QStringLiteral("Die Tag-Bibliothek meldet einen unerwarteten Fehler."));
        // A journal that stays names itself, and its file where it knows it.
        QCOMPARE(GermanJournalNotice({platform::NoticeKind::JournalKept, "/m/a.mp3", "/m/.liedwerk-journal-7"}),
                 QString::fromUtf8("Die Sicherungsdatei „/m/.liedwerk-journal-7“ eines unterbrochenen "
                                   "Schreibvorgangs an „/m/a.mp3“ wurde nicht angewandt und bleibt erhalten."));
        // When the file the journal belongs to is empty, the "an „…“" part is left out and only
        // the journal file is named.
        QCOMPARE(GermanJournalNotice({platform::NoticeKind::JournalKept, "", "/m/.liedwerk-journal-7"}),
                 QString::fromUtf8("Die Sicherungsdatei „/m/.liedwerk-journal-7“ eines unterbrochenen "
                                   "Schreibvorgangs wurde nicht angewandt und bleibt erhalten."));
    }

    // GermanListing writes the header and then at most five items, one per line. With seven items,
    // the last line counts the remaining 7 − 5 = 2.
    void aListingNamesTheFirstFiveAndCountsTheRest()
    {
        const auto line = [](int n) { return QStringLiteral("Eintrag %1").arg(n); };
        const std::vector<int> five{1, 2, 3, 4, 5};
        QCOMPARE(GermanListing(QStringLiteral("Kopf:"), five, line),
                 QStringLiteral("Kopf:\nEintrag 1\nEintrag 2\nEintrag 3\nEintrag 4\nEintrag 5"));
        const std::vector<int> seven{1, 2, 3, 4, 5, 6, 7};
        QCOMPARE(GermanListing(QStringLiteral("Kopf:"), seven, line),
                 QString::fromUtf8("Kopf:\nEintrag 1\nEintrag 2\nEintrag 3\nEintrag 4\nEintrag 5\n… und 2 weitere"));
    }
};

// Creates the application object and runs every private slot as a test. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(GermanTextsTest)
#include "GermanTexts_test.moc"
