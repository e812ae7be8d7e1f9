// Files that the player cannot play: one German message for each kind of file, not one box for
// every file of that kind, and never the media backend's own English text.
#include "app/MediaPlayer.h"
#include "support/Mp3Builder.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

class PlaybackTest : public QObject {
    Q_OBJECT

private slots:
    void aKindThatCannotPlayIsReportedOnceInGerman()
    {
        QTemporaryDir dir;
        // Bytes of no container or stream type that any decoder knows.
        const auto make = [&](const QString& name) {
            QFile f(dir.filePath(name));
            QByteArray bytes(4096, '\0');
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 151 + 7) & 0xff);   // binary, so not taken for text either
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
            return f.fileName();
        };
        MediaPlayer player;
        QSignalSpy errors(&player, &MediaPlayer::errorOccurred);
        player.setFileName(make(QStringLiteral("eins.wma")));
        player.open();
        QVERIFY(errors.wait(20000));
        const QString text = errors.front().front().toString();
        QVERIFY2(text.contains(QStringLiteral("eins.wma")) && text.contains(QStringLiteral("kann nicht abgespielt werden")),
                 qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("GStreamer")) && !text.contains(QStringLiteral("plug-in")), qPrintable(text));
        QVERIFY(!player.isOpen());

        // The next file of that kind fails the same way, quietly.
        player.setFileName(make(QStringLiteral("zwei.wma")));
        player.open();
        QVERIFY(player.isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(!player.isOpen(), 20000);
        QCOMPARE(errors.size(), 1);

        // Another kind has its own message.
        player.setFileName(make(QStringLiteral("drei.ogg")));
        player.open();
        QVERIFY(errors.wait(20000));
        QCOMPARE(errors.size(), 2);
        QVERIFY(errors.back().front().toString().contains(QStringLiteral("drei.ogg")));
    }

    // Once per kind for the whole run: a file of that kind that plays in between does not make
    // the next one that cannot play worth a second message.
    void aKindIsReportedOnceEvenWhenAnotherFileOfItPlays()
    {
        QTemporaryDir dir;
        const auto make = [&](const QString& name, const QByteArray& bytes) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
            return f.fileName();
        };
        QByteArray junk(4096, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 151 + 7) & 0xff);
        const mp3builder::Bytes stream = mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 400);
        const QByteArray playable(reinterpret_cast<const char*>(stream.data()), static_cast<qsizetype>(stream.size()));

        MediaPlayer player;
        QSignalSpy errors(&player, &MediaPlayer::errorOccurred);
        player.setFileName(make(QStringLiteral("kaputt.mp3"), junk));
        player.open();
        QVERIFY(errors.wait(20000));
        player.setFileName(make(QStringLiteral("gut.mp3"), playable));
        player.open();
        QTRY_VERIFY_WITH_TIMEOUT(player.button(MediaPlayer::Button::Step)->isEnabled(), 20000);   // loaded
        player.setFileName(make(QStringLiteral("auch-kaputt.mp3"), junk));
        player.open();
        QTRY_VERIFY_WITH_TIMEOUT(!player.isOpen(), 20000);
        QCOMPARE(errors.size(), 1);
    }
};

QTEST_MAIN(PlaybackTest)
#include "Playback_test.moc"
