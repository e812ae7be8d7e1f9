#include "app/GermanTexts.h"

#include "platform/Errors.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

#include <cerrno>
#include <cstring>

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The error number whose English text ends a message ("... . Permission denied"), or 0.
int errorNumberOf(const QString& english)
{
    for (int e = 1; e < 134; ++e) {
        if (english == QString::fromUtf8(std::strerror(e)))
            return e;
    }
    return 0;
}

} // namespace

bool InstallGermanTranslations()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool any = false;
    // qt_de covers the base, the multimedia and the other modules' texts.
    for (const char* name : {"qt_de", "qtbase_de", "qtmultimedia_de"}) {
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

QString GermanSystemError(int systemError)
{
    switch (systemError) {
    case 0: return QStringLiteral("kein Systemfehler");
    case EACCES: return QStringLiteral("Zugriff verweigert");
    case EPERM: return QStringLiteral("Vorgang nicht erlaubt");
    case ENOENT: return QStringLiteral("Datei oder Verzeichnis nicht gefunden");
    case ENOTDIR: return QStringLiteral("kein Verzeichnis");
    case EISDIR: return QStringLiteral("ist ein Verzeichnis, keine Datei");
    case ENAMETOOLONG: return QStringLiteral("Pfadname zu lang");
    case ELOOP: return QStringLiteral("zu viele symbolische Verkn\u00fcpfungen");
    case EIO: return QStringLiteral("Ein-/Ausgabefehler des Datentr\u00e4gers");
    case ENOSPC: return QStringLiteral("kein Platz mehr auf dem Datentr\u00e4ger");
    case EDQUOT: return QStringLiteral("Speicherkontingent \u00fcberschritten");
    case EROFS: return QStringLiteral("Datentr\u00e4ger ist schreibgesch\u00fctzt");
    case EBUSY: return QStringLiteral("Ger\u00e4t oder Datei ist belegt");
    case EWOULDBLOCK: return QStringLiteral("die Datei wird von einem anderen Programm benutzt");
    case EMFILE:
    case ENFILE: return QStringLiteral("zu viele offene Dateien");
    case ENOMEM: return QStringLiteral("nicht genug Arbeitsspeicher");
    case EINVAL: return QStringLiteral("keine gew\u00f6hnliche Datei");
    case ETXTBSY: return QStringLiteral("Datei wird gerade ausgef\u00fchrt");
    case EFBIG: return QStringLiteral("Datei zu gro\u00df");
    case ESTALE: return QStringLiteral("veraltete Netzwerkdatei");
    case ETIMEDOUT: return QStringLiteral("Zeit\u00fcberschreitung");
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH: return QStringLiteral("Netzwerk nicht erreichbar");
    default: return QStringLiteral("Systemfehler Nr. %1").arg(systemError);
    }
}

QString GermanMessage(const std::string& message)
{
    const QString english = fromUtf8(message);
    // "<what> "<file>"[. <reason>]" as the platform's streams word it.
    static const QRegularExpression streamMessage(
        QStringLiteral("^(Stream read error in|Stream write error in|Cannot open file|Cannot create file|"
                       "Cannot set the size of|Cannot get the size of|Seek before the start of) "
                       "\"(.*)\"(?:\\. (.*))?$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = streamMessage.match(english);
    if (m.hasMatch()) {
        const QString what = m.captured(1);
        const QString file = m.captured(2);
        QString text;
        if (what == QLatin1String("Stream read error in"))
            text = QStringLiteral("Lesefehler in \u201e%1\u201c").arg(file);
        else if (what == QLatin1String("Stream write error in"))
            text = QStringLiteral("Schreibfehler in \u201e%1\u201c").arg(file);
        else if (what == QLatin1String("Cannot open file"))
            text = QStringLiteral("Die Datei \u201e%1\u201c kann nicht ge\u00f6ffnet werden").arg(file);
        else if (what == QLatin1String("Cannot create file"))
            text = QStringLiteral("Die Datei \u201e%1\u201c kann nicht angelegt werden").arg(file);
        else if (what == QLatin1String("Cannot set the size of"))
            text = QStringLiteral("Die Gr\u00f6\u00dfe von \u201e%1\u201c kann nicht ge\u00e4ndert werden").arg(file);
        else if (what == QLatin1String("Cannot get the size of"))
            text = QStringLiteral("Die Gr\u00f6\u00dfe von \u201e%1\u201c kann nicht ermittelt werden").arg(file);
        else
            text = QStringLiteral("Unzul\u00e4ssige Position in \u201e%1\u201c").arg(file);
        const QString reason = m.captured(3);
        if (reason.isEmpty()) {
            if (what == QLatin1String("Stream read error in"))
                text += QStringLiteral(": die Datei ist zu kurz");
        } else if (reason.startsWith(QLatin1String("The file is in use"))) {
            text += QStringLiteral(": ") + GermanSystemError(EWOULDBLOCK);
        } else if (const int e = errorNumberOf(reason); e != 0) {
            text += QStringLiteral(": ") + GermanSystemError(e);
        } else {
            text += QStringLiteral(" (") + reason + QLatin1Char(')');
        }
        return text + QLatin1Char('.');
    }
    static const QRegularExpression headerMessage(
        QStringLiteral("^The ID3v2 tag header of \"(.*)\" could not be read\\.$"));
    if (const auto h = headerMessage.match(english); h.hasMatch())
        return QStringLiteral("Der ID3v2-Tag-Kopf von \u201e%1\u201c kann nicht gelesen werden.").arg(h.captured(1));
    static const QRegularExpression notWritten(QStringLiteral("^The ID3v2 tag was not written[.:] ?(.*)$"));
    if (const auto w = notWritten.match(english); w.hasMatch())
        return QStringLiteral("Das ID3v2-Tag wurde nicht geschrieben (%1).").arg(w.captured(1));
    static const QRegularExpression cutShort(QStringLiteral("^Frame (\\S+) is cut short in (.*)$"));
    if (const auto c = cutShort.match(english); c.hasMatch())
        return QStringLiteral("Der Frame %1 ist in \u201e%2\u201c abgeschnitten.").arg(c.captured(1), c.captured(2));
    return QStringLiteral("Fehler: ") + english;
}

QString GermanErrorText(const std::exception& error)
{
    return GermanMessage(error.what());
}

QString GermanCaption(const std::string& caption)
{
    if (caption == "Error" || caption == "Error Error")
        return QStringLiteral("Fehler");
    return fromUtf8(caption);
}

QString GermanResultText(TMP3Error code)
{
    switch (code) {
    case MP3ERR_None: return QStringLiteral("kein Fehler");
    case MP3ERR_NoFile: return QStringLiteral("Datei nicht gefunden");
    case MP3ERR_FOpenCrt: return QStringLiteral("Datei kann nicht angelegt werden");
    case MP3ERR_FOpenR: return QStringLiteral("Datei kann nicht zum Lesen ge\u00f6ffnet werden");
    case MP3ERR_FOpenRW: return QStringLiteral("Datei kann nicht zum Schreiben ge\u00f6ffnet werden");
    case MP3ERR_FOpenW: return QStringLiteral("Datei kann nicht zum Schreiben ge\u00f6ffnet werden");
    case MP3ERR_SRead: return QStringLiteral("Lesefehler");
    case MP3ERR_SWrite: return QStringLiteral("Schreibfehler");
    case ID3ERR_Cache: return QStringLiteral("Zwischenspeicher-Fehler");
    case ID3ERR_NoTag: return QStringLiteral("kein Tag vorhanden");
    case ID3ERR_Invalid_Header: return QStringLiteral("ung\u00fcltiger Tag-Kopf");
    case ID3ERR_Compression: return QStringLiteral("komprimiertes Tag wird nicht unterst\u00fctzt");
    case ID3ERR_Unclassified: return QStringLiteral("unbekannter Fehler");
    case MPEGERR_NoFrame: return QStringLiteral("kein MPEG-Audio-Frame gefunden");
    }
    return QStringLiteral("unbekannter Fehler");
}

QString GermanUnreadableReason(int systemError)
{
    if (systemError == 0)
        return QStringLiteral("Datei ist zu kurz oder besch\u00e4digt");
    return QStringLiteral("Datei kann nicht gelesen werden: ") + GermanSystemError(systemError);
}

QString GermanSkipReason(const PlaylistSkip& skip)
{
    switch (skip.reason) {
    case PlaylistSkip::Reason::UnreadableFile:
        if (skip.systemError == 0 && !skip.message.empty()
            && skip.message.rfind("Stream read error in", 0) != 0)
            return GermanMessage(skip.message);
        return GermanUnreadableReason(skip.systemError);
    case PlaylistSkip::Reason::UnlistableFolder:
        return QStringLiteral("Ordner kann nicht gelesen werden: ") + GermanSystemError(skip.systemError);
    case PlaylistSkip::Reason::UnwritablePlaylist:
        return QStringLiteral("PlayList kann nicht geschrieben werden: ") + GermanSystemError(skip.systemError);
    case PlaylistSkip::Reason::NotAFile:
        return QStringLiteral("keine gew\u00f6hnliche Datei, bleibt unver\u00e4ndert");
    case PlaylistSkip::Reason::LineBreakInName:
        return QStringLiteral("der Name enth\u00e4lt einen Zeilenumbruch");
    }
    return QStringLiteral("\u00fcbersprungen");
}

QString GermanCount(std::size_t count, const QString& one, const QString& many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}
