// The playlist button: playlists written from the folder of the edit box in the chosen path
// form, the controls hidden after a run, and the messages of success and failure.
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/PlaylistFixture.h"
#include "support/WindowTestSupport.h"

#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_Mpeg.h"

#include <QCheckBox>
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

// An MP3 file with the ID3v1 names artist1 - title1 (none when empty) and an ID3v2.3 tag with
// TPE1 artist2 and TIT2 title2 (no tag when empty).
QByteArray twoTags(std::string_view artist1, std::string_view title1, std::string_view artist2,
                   std::string_view title2)
{
    using id3test::ascii;
    using id3test::cat;
    id3test::Bytes file;
    if (!artist2.empty())
        file = id3test::tag(3, 0, cat({id3test::textFrame(3, "TPE1", artist2), id3test::textFrame(3, "TIT2", title2)}));
    file = cat({file, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 10)});
    if (!artist1.empty()) {
        id3test::Bytes record = cat({ascii("TAG"), ascii(title1)});
        record.resize(33, 0);
        record = cat({record, ascii(artist1)});
        record.resize(128, 0);
        file = cat({file, record});
    }
    return QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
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

    // "Namen: ID3v2" names the entries from ID3v2 where a file has it, else from ID3v1 (and
    // unchecked the other way round); the window remembers the choice.
    void theEntryNamesComeFromTheTagChosenAndTheChoiceIsKept()
    {
        TempTree tree;
        tree.file(QStringLiteral("Alben/beide.mp3"), twoTags("Band", "Lied", "Chor", "Weise"));
        tree.file(QStringLiteral("Alben/v1.mp3"), twoTags("Solo", "Satz", "", ""));
        tree.file(QStringLiteral("Alben/v2.mp3"), twoTags("", "", "Duo", "Tanz"));
        const QString alben = tree.at(QStringLiteral("Alben"));
        const auto entries = [&alben] {
            QStringList names;
            const QString playlist = QString::fromUtf8(readAll(alben + QStringLiteral("/playlist.m3u")));
            for (const QString& line : playlist.split(QStringLiteral("\r\n")))
                if (line.startsWith(QStringLiteral("#EXTINF:")))
                    names << line.section(QLatin1Char(','), 1);
            names.sort();
            return names;
        };
        const auto home = std::make_shared<windowtest::SettingsHome>();
        {
            TestWindow w({alben.toStdU16String()}, home);
            w->show();
            QTest::mouseClick(w->btScan, Qt::LeftButton);
            auto* names = w->findChild<QCheckBox*>(QStringLiteral("cbNamesID3v2"));
            QVERIFY(names);
            QVERIFY(names->isVisible());
            QVERIFY(!names->isChecked());
            QTest::mouseClick(names, Qt::LeftButton);
            QVERIFY(names->isChecked());
            QTest::mouseClick(w->btHPL, Qt::LeftButton);
            QCOMPARE(entries(), (QStringList{"Chor - Weise", "Duo - Tanz", "Solo - Satz"}));
            QCOMPARE(w->PlayListString((alben + QStringLiteral("/beide.mp3")).toStdU16String()).substr(0, 14),
                     std::u16string(u"#EXTINF:0,Chor"));
            w->close();
        }
        {
            TestWindow w({alben.toStdU16String()}, home);
            w->show();
            auto* names = w->findChild<QCheckBox*>(QStringLiteral("cbNamesID3v2"));
            QVERIFY(names->isChecked());
            QTest::mouseClick(w->btScan, Qt::LeftButton);
            QTest::mouseClick(names, Qt::LeftButton);
            QTest::mouseClick(w->btHPL, Qt::LeftButton);
            QCOMPARE(entries(), (QStringList{"Band - Lied", "Duo - Tanz", "Solo - Satz"}));
            w->close();
        }
        TestWindow w({alben.toStdU16String()}, home);
        QVERIFY(!w->findChild<QCheckBox*>(QStringLiteral("cbNamesID3v2"))->isChecked());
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
