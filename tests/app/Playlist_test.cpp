// The playlist button: playlists written from the folder of the edit box in the chosen path
// form, the controls hidden after a run, and the messages of success and failure.
#include "support/Mp3Builder.h"
#include "support/PlaylistFixture.h"
#include "support/WindowTestSupport.h"

#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_Mpeg.h"

#include <QPushButton>
#include <QRadioButton>
#include <QtTest>


using windowtest::ShownBox;
using windowtest::TempTree;
using windowtest::TestWindow;

namespace {

const QString Success = QStringLiteral(
    "Hierarchische PlayList erfolgreich erstellt!\n\nVor nochmaliger Anwendung Verzeichnis neu scannen!");

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray bytes(const std::string& s)
{
    return QByteArray::fromStdString(s);
}

// The tree's folder D:/Musik with a.mp3 (Band - Lied, 245 s) and the empty folder Live.
playlistfixture::MusikTree makeMusik(const TempTree& tree)
{
    return playlistfixture::MusikTree(tree.path().toStdString());
}

QString musikPath(const TempTree& tree)
{
    return tree.at(QStringLiteral("D:/Musik"));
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
        QTest::addColumn<int>("form");
        QTest::newRow("relative Pfadnamen") << 0 << 0;
        QTest::newRow("vollständige Pfadnamen") << 1 << 1;
        QTest::newRow("volle Pfade ohne Laufwerk") << 2 << 2;
    }
    void theButtonWritesEveryFolderInThePathFormChosen()
    {
        QFETCH(int, item);
        QFETCH(int, form);
        TempTree tree;
        const auto musik = makeMusik(tree);
        TestWindow w({musikPath(tree).toStdU16String()});
        w->show();
        scanAndClick(w, item);

        QCOMPARE(readAll(musikPath(tree) + QStringLiteral("/playlist.m3u")), bytes(musik.expectedTop(form)));
        QCOMPARE(readAll(musikPath(tree) + QStringLiteral("/Live/playlist.m3u")), bytes(musik.expectedLive()));

        QCOMPARE(w.script->shown.size(), std::size_t(1));
        QCOMPARE(w.script->shown[0].kind, ShownBox::Message);
        QCOMPARE(w.script->shown[0].text, Success);
        QVERIFY(!w->rgHPL->isVisible());
        QVERIFY(!w->btHPL->isVisible());
        // The run read with objects of its own: the track panel's are untouched.
        QCOMPARE(w->mpegInfo->Dauer(), 0);
        QCOMPARE(w->Id3v1Tag->GetTitle(), std::u16string());
    }

    void theEditBoxNamesTheFolderNotTheLastScan()
    {
        TempTree tree;
        makeMusik(tree);
        TestWindow w({tree.root()});
        w->show();
        QTest::mouseClick(w->btScan, Qt::LeftButton);
        // Typed without leaving the box, so the root of the scan stays.
        w->edRoot->setText(musikPath(tree) + QLatin1Char('/'));
        QTest::mouseClick(w->btHPL, Qt::LeftButton);
        QVERIFY(QFile::exists(musikPath(tree) + QStringLiteral("/playlist.m3u")));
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

    void anUnreadableFileIsSkippedAndNamedInTheSummary()
    {
        TempTree tree;
        const auto musik = makeMusik(tree);
        // Listed after "Live": a tag that claims more bytes than the file holds.
        mp3builder::Bytes cut = mp3builder::emptyId3v2Tag(5000);
        cut.resize(200);
        mp3builder::writeFile((musikPath(tree) + QStringLiteral("/z.mp3")).toStdString(), cut);
        TestWindow w({musikPath(tree).toStdU16String()});
        w->show();
        scanAndClick(w, 0);

        QCOMPARE(w.script->count(ShownBox::Error), std::size_t(0));
        QCOMPARE(w.script->count(ShownBox::Message), std::size_t(1));
        const QString text = w.script->shown[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("2 Playlisten erstellt, 1 Eintrag \u00fcbersprungen:")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("z.mp3")), qPrintable(text));
        QVERIFY(w->rgHPL->isHidden());
        QVERIFY(QFile::exists(musikPath(tree) + QStringLiteral("/Live/playlist.m3u")));
        // Everything but the skipped file, as if it were not there.
        QCOMPARE(readAll(musikPath(tree) + QStringLiteral("/playlist.m3u")), bytes(musik.expectedTop(0)));
    }

    void playListStringGivesBothLinesOfOneFileInTheChosenForm()
    {
        TempTree tree;
        makeMusik(tree);
        const QString a = musikPath(tree) + QStringLiteral("/a.mp3");
        TestWindow w;
        const std::u16string extinf = u"#EXTINF:245,Band - Lied\r\n";
        QCOMPARE(w->PlayListString(a.toStdU16String()), extinf + u"a.mp3");
        w->rgHPL->SetItemIndex(1);
        QCOMPARE(w->PlayListString(a.toStdU16String()), extinf + a.toStdU16String());
        w->rgHPL->SetItemIndex(2);
        QCOMPARE(w->PlayListString(a.toStdU16String()), extinf + u"/Musik/a.mp3");
    }
};

QTEST_MAIN(PlaylistTest)
#include "Playlist_test.moc"
