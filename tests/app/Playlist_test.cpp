// The playlist button: playlists written from the folder of the edit box in the chosen path
// form, the controls hidden after a run, and the messages of success and failure.
#include "support/Mp3Builder.h"
#include "support/WindowTestSupport.h"

#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_Mpeg.h"

#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <fstream>

using windowtest::ShownBox;
using windowtest::TempTree;
using windowtest::TestWindow;

namespace {

const QString Success = QStringLiteral(
    "Hierarchische PlayList erfolgreich erstellt!\n\nVor nochmaliger Anwendung Verzeichnis neu scannen!");
const QByteArray Header("#EXTM3U\r\n# erstellt von Tanviks Liedwerk\r\n\r\n");

// An MP3 file of `seconds` playing time at 128 kbit/s behind an empty ID3v2 tag, with an
// ID3v1 record; sparse, so long times cost nothing.
void writeTrack(const QString& path, const std::string& artist, const std::string& title, int seconds)
{
    mp3builder::Bytes head = mp3builder::emptyId3v2Tag(100);
    const std::size_t total = head.size() + static_cast<std::size_t>(seconds) * 16000 + 500;
    mp3builder::append(head, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 3));
    mp3builder::Bytes rec(128, 0);
    std::copy_n("TAG", 3, rec.begin());
    std::copy(title.begin(), title.end(), rec.begin() + 3);
    std::copy(artist.begin(), artist.end(), rec.begin() + 33);
    std::ofstream out(path.toStdString(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.seekp(static_cast<std::streamoff>(total - rec.size()));
    out.write(reinterpret_cast<const char*>(rec.data()), static_cast<std::streamsize>(rec.size()));
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Musik holds a.mp3 (Band - Lied, 245 s) and the empty folder Live.
void makeMusik(const TempTree& tree)
{
    tree.folder(QStringLiteral("Musik/Live"));
    writeTrack(tree.at(QStringLiteral("Musik/a.mp3")), "Band", "Lied", 245);
}

void scanAndClick(TestWindow& w, int pathItem)
{
    QTest::mouseClick(w->btScan, Qt::LeftButton);
    QVERIFY(w->rgHPL->isVisible());
    QVERIFY(w->btHPL->isVisible());
    QTest::mouseClick(w->rgHPL->Button(pathItem), Qt::LeftButton);
    QCOMPARE(w->rgHPL->ItemIndex(), pathItem);
    QTest::mouseClick(w->btHPL, Qt::LeftButton);
}

} // namespace

class PlaylistTest : public QObject {
    Q_OBJECT

private slots:
    void theButtonWritesEveryFolderInThePathFormChosen_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<bool>("full");
        QTest::newRow("relative Pfadnamen") << 0 << false;
        QTest::newRow("vollständige Pfadnamen") << 1 << true;
        QTest::newRow("volle Pfade ohne Laufwerk (no colon: whole)") << 2 << true;
    }
    void theButtonWritesEveryFolderInThePathFormChosen()
    {
        QFETCH(int, item);
        QFETCH(bool, full);
        TempTree tree;
        makeMusik(tree);
        TestWindow w({tree.at(QStringLiteral("Musik")).toStdU16String()});
        w->show();
        scanAndClick(w, item);

        const QByteArray folder = full ? (tree.at(QStringLiteral("Musik")) + QLatin1Char('/')).toUtf8()
                                       : QByteArray();
        QCOMPARE(readAll(tree.at(QStringLiteral("Musik/playlist.m3u"))),
                 Header + "#EXTINF:245,Band - Lied\r\n" + folder + "a.mp3\r\n" + folder +
                     "Live/playlist.m3u\r\n");
        QCOMPARE(readAll(tree.at(QStringLiteral("Musik/Live/playlist.m3u"))), Header);

        QCOMPARE(w.script->shown.size(), std::size_t(1));
        QCOMPARE(w.script->shown[0].kind, ShownBox::Message);
        QCOMPARE(w.script->shown[0].text, Success);
        QVERIFY(!w->rgHPL->isVisible());
        QVERIFY(!w->btHPL->isVisible());
        // The window's own tag objects did the reading and hold the last file.
        QCOMPARE(w->mpegInfo->Dauer(), 245);
        QCOMPARE(w->Id3v1Tag->GetTitle(), std::u16string(u"Lied"));
    }

    void theEditBoxNamesTheFolderNotTheLastScan()
    {
        TempTree tree;
        makeMusik(tree);
        TestWindow w({tree.root()});
        w->show();
        QTest::mouseClick(w->btScan, Qt::LeftButton);
        // Typed without leaving the box, so the root of the scan stays.
        w->edRoot->setText(tree.at(QStringLiteral("Musik/")));
        QTest::mouseClick(w->btHPL, Qt::LeftButton);
        QVERIFY(QFile::exists(tree.at(QStringLiteral("Musik/playlist.m3u"))));
        QVERIFY(!QFile::exists(tree.at(QStringLiteral("playlist.m3u"))));
    }

    void aFolderThatCannotBeListedIsReportedAndTheControlsStay()
    {
        TempTree tree;
        makeMusik(tree);
        TestWindow w({tree.root()});
        w->show();
        QTest::mouseClick(w->btScan, Qt::LeftButton);
        w->edRoot->setText(tree.at(QStringLiteral("nirgends")));
        QTest::mouseClick(w->btHPL, Qt::LeftButton);

        QCOMPARE(w.script->shown.size(), std::size_t(1));
        QCOMPARE(w.script->shown[0].kind, ShownBox::Message);
        QCOMPARE(w.script->shown[0].text,
                 QStringLiteral("Keine PlayList erstellt: Verzeichnis kann nicht gelesen werden!"));
        QVERIFY(w->rgHPL->isVisible());
        QVERIFY(w->btHPL->isVisible());
        QVERIFY(!QFile::exists(tree.at(QStringLiteral("nirgends"))));
    }

    void anUnreadableFileEndsTheRunWithTheErrorBox()
    {
        TempTree tree;
        makeMusik(tree);
        // Listed after "Live": a tag that claims more bytes than the file holds.
        mp3builder::Bytes cut = mp3builder::emptyId3v2Tag(5000);
        cut.resize(200);
        mp3builder::writeFile(tree.at(QStringLiteral("Musik/z.mp3")).toStdString(), cut);
        TestWindow w({tree.at(QStringLiteral("Musik")).toStdU16String()});
        w->show();
        scanAndClick(w, 0);

        QCOMPARE(w.script->count(ShownBox::Message), std::size_t(0));
        QCOMPARE(w.script->count(ShownBox::Error), std::size_t(1));
        QVERIFY(w.script->shown[0].text.contains(QStringLiteral("z.mp3")));
        QVERIFY(w->rgHPL->isVisible());
        QVERIFY(w->btHPL->isVisible());
        QVERIFY(QFile::exists(tree.at(QStringLiteral("Musik/Live/playlist.m3u"))));
        QVERIFY(!QFile::exists(tree.at(QStringLiteral("Musik/playlist.m3u"))));
    }

    void playListStringGivesBothLinesOfOneFile()
    {
        TempTree tree;
        makeMusik(tree);
        const QString a = tree.at(QStringLiteral("Musik/a.mp3"));
        TestWindow w;
        QCOMPARE(w->PlayListString(a.toStdU16String()), std::u16string(u"#EXTINF:245,Band - Lied\r\na.mp3"));
        w->rgHPL->SetItemIndex(1);
        QCOMPARE(w->PlayListString(a.toStdU16String()),
                 u"#EXTINF:245,Band - Lied\r\n" + a.toStdU16String());
    }
};

QTEST_MAIN(PlaylistTest)
#include "Playlist_test.moc"
