// The track panel: a click in the tree shows the clicked MP3 file's ID3v1 fields and playing
// time and opens the file in the media player; "Änderungen speichern" writes the seven fields
// into the file's ID3v1 tag. Files are made in the test, and the written bytes are checked.
#include "app/MediaPlayer.h"
#include "support/Mp3Builder.h"
#include "support/WindowTestSupport.h"

#include "tags/LiedTags_Tables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using windowtest::ShownBox;
using windowtest::TempTree;
using windowtest::TestWindow;
using windowtest::nodeAt;

namespace {

using mp3builder::Bytes;

// MPEG 2 Layer III, 8 kbit/s, 22050 Hz, single channel: 1000 bytes of audio per second, so a
// file of any whole playing time stays small.
constexpr mp3builder::FrameKind Mpeg2Layer3_8k_22050_Mono{{0xFF, 0xF3, 0x10, 0xC4}, 26};

struct Id3v1 {
    QByteArray title, artist, album, year, comment;
    int track = 0;      // 0: an ID3v1.0 record with a 30-byte comment
    int genre = 255;
};

// The 128-byte record, field by field.
QByteArray record(const Id3v1& tag)
{
    QByteArray out(128, '\0');
    auto put = [&out](int offset, int size, const QByteArray& text) {
        std::copy_n(text.constData(), std::min<qsizetype>(size, text.size()), out.data() + offset);
    };
    put(0, 3, "TAG");
    put(3, 30, tag.title);
    put(33, 30, tag.artist);
    put(63, 30, tag.album);
    put(93, 4, tag.year);
    put(97, 30, tag.comment);
    if (tag.track > 0) {
        out[125] = '\0';
        out[126] = static_cast<char>(tag.track);
    }
    out[127] = static_cast<char>(tag.genre);
    return out;
}

QByteArray bytes(const Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// An MP3 file that plays for `seconds` whole seconds by the analysis of its size, with an ID3v2
// tag (padding only) in front, so the audio has to be found behind it, and an optional ID3v1 tag.
QByteArray mp3OfSeconds(int seconds, const std::optional<Id3v1>& tag)
{
    const std::size_t tail = tag ? 128 : 0;
    // Half a second more than the whole seconds, the ID3v1 record counted in as the analysis does.
    const std::size_t audio = static_cast<std::size_t>(seconds) * 1000 + 500 - tail;
    QByteArray out = bytes(mp3builder::emptyId3v2Tag(200));
    out += bytes(mp3builder::cbrStreamOfSize(Mpeg2Layer3_8k_22050_Mono, audio));
    if (tag)
        out += record(*tag);
    return out;
}

// A file that the GStreamer decoder plays: 128 kbit/s frames, a few seconds long.
QByteArray playableMp3(const std::optional<Id3v1>& tag)
{
    QByteArray out = bytes(mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 400));
    if (tag)
        out += record(*tag);
    return out;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray lastRecord(const QString& path)
{
    return readFile(path).right(128);
}

const Id3v1 Sample{"Lied", "Band", "Album", "2013", "Kommentar", 7, 17};

// A window on a folder made in the test, scanned, shown and active.
class Session {
public:
    explicit Session(const TempTree& tree) : w({tree.root()})
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        QTest::mouseClick(w->btScan, Qt::LeftButton);
    }

    TForm1* operator->() const { return w.form.get(); }
    MediaPlayer* player() const { return w->MediaPlayer1; }
    windowtest::DialogScript& script() const { return *w.script; }

    // Clicks the node reached by the labels below the root ({} for the root node itself).
    void click(const QStringList& path)
    {
        TTreeNode* node = nodeAt(w->TreeView1, path);
        QVERIFY2(node, qPrintable(path.join('/')));
        w->TreeView1->scrollToItem(node);
        QTest::mouseClick(w->TreeView1->viewport(), Qt::LeftButton, {}, w->TreeView1->visualItemRect(node).center());
        QCOMPARE(w->TreeView1->Selected(), node);
    }

    // Replaces the text of a field by typing, as a user does.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(field, c.toLatin1());
            else   // a key of a German keyboard that QTest has no key code for
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void typeGenre(const QString& text) const { type(w->cbGenre->lineEdit(), text); }

    void save() const { QTest::mouseClick(w->btChanges, Qt::LeftButton); }

    QStringList fields() const
    {
        return {w->edTitel->text(), w->edInterpret->text(), w->edAlbum->text(), w->edJahr->text(),
                w->edTrack->text(), w->edComment->text(), w->cbGenre->currentText(), w->stDauer->text()};
    }

private:
    TestWindow w;
};

QStringList emptyPanel()
{
    return {QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString()};
}

} // namespace

class TrackPanelTest : public QObject {
    Q_OBJECT

private slots:
    void startsEmptyWithTheGenreList()
    {
        TempTree tree;
        Session s(tree);
        QCOMPARE(s->cbGenre->count(), Genres.count());
        for (int i : {0, 17, 125, GenreCount - 1})
            QCOMPARE(s->cbGenre->itemText(i).toStdU16String(), std::u16string(Genres[i]));
        QCOMPARE(s->cbGenre->currentIndex(), -1);
        QCOMPARE(s.fields(), emptyPanel());
        QVERIFY(s.player()->isHidden());
        QVERIFY(!s.player()->isOpen());
        QVERIFY(!s->btChanges->isEnabled());
    }

    void playingTimeShowsMinutesAndTwoDigitSeconds_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << 0 << "0:00";
        QTest::newRow("under a minute") << 59 << "0:59";
        QTest::newRow("one minute") << 60 << "1:00";
        QTest::newRow("one digit seconds") << 65 << "1:05";
        QTest::newRow("over an hour") << 3725 << "62:05";
    }
    void playingTimeShowsMinutesAndTwoDigitSeconds()
    {
        QFETCH(int, seconds);
        QFETCH(QString, shown);
        TempTree tree;
        tree.file("t.mp3", mp3OfSeconds(seconds, Sample));
        Session s(tree);
        s.click({"t.mp3"});
        QCOMPARE(s->stDauer->text(), shown);
    }

    void clickOnMp3FillsTheFieldsAndOpensThePlayerWithoutPlaying()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        Session s(tree);
        s.click({"a.mp3"});
        QCOMPARE(s.fields(), (QStringList{"Lied", "Band", "Album", "2013", "7", "Kommentar", "Rock", "1:05"}));
        QCOMPARE(s->cbGenre->currentIndex(), 17);
        // Filling the fields changed their texts; the click leaves nothing to save.
        QVERIFY(!s->btChanges->isEnabled());

        QVERIFY(s.player()->isVisible());
        QCOMPARE(s.player()->fileName(), tree.at("a.mp3"));
        QVERIFY(s.player()->isOpen());
        QTest::qWait(300);
        QCOMPARE(s.player()->mode(), MediaPlayer::Mode::Stopped);
        QVERIFY(s.player()->button(MediaPlayer::Button::Play)->isEnabled());
        // Nothing to record on and no medium to eject: shown, never usable.
        for (const char* name : {"btRecord", "btEject"}) {
            auto* button = s.player()->findChild<QToolButton*>(name);
            QVERIFY2(button && button->isVisible() && !button->isEnabled(), name);
        }
    }

    void yearIsShownUpToItsFirstZeroByte()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(3, Id3v1{"T", "A", "B", QByteArray("99\0\0", 4), "C", 0, 0}));
        Session s(tree);
        s.click({"a.mp3"});
        QCOMPARE(s->edJahr->text(), QString("99"));
        QCOMPARE(s->edTrack->text(), QString("0"));
    }

    void wmaAfterMp3KeepsTheFieldsAndOpensTheWmaFile()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        tree.file("b.wma", QByteArray("not really Windows Media"));
        Session s(tree);
        QTest::mouseClick(s->cbWMA, Qt::LeftButton);
        QTest::mouseClick(s->btScan, Qt::LeftButton);
        s.click({"a.mp3"});
        const QStringList mp3Fields = s.fields();
        s.click({"b.wma"});
        QCOMPARE(s.fields(), mp3Fields);
        QVERIFY(s.player()->isVisible());
        QCOMPARE(s.player()->fileName(), tree.at("b.wma"));
        QVERIFY(!s->btChanges->isEnabled());
        // The media backend cannot make sense of the file; its error reaches the error box.
        QTRY_COMPARE_WITH_TIMEOUT(s.script().count(ShownBox::Error), std::size_t{1}, 10000);
        QVERIFY(s.script().shown.back().text.contains("b.wma"));
        QVERIFY(!s.player()->isOpen());
        QCOMPARE(s.fields(), mp3Fields);
    }

    void clickOnWhatCannotBeShownEmptiesThePanelAndHidesThePlayer_data()
    {
        QTest::addColumn<QStringList>("node");
        QTest::addColumn<bool>("clearMp3Box");
        QTest::newRow("ogg file") << QStringList{"c.ogg"} << false;
        QTest::newRow("folder") << QStringList{"Sub"} << false;
        QTest::newRow("root folder") << QStringList{} << false;
        QTest::newRow("mp3 with .mp3 cleared") << QStringList{"a.mp3"} << true;
    }
    void clickOnWhatCannotBeShownEmptiesThePanelAndHidesThePlayer()
    {
        QFETCH(QStringList, node);
        QFETCH(bool, clearMp3Box);
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        tree.file("c.ogg", QByteArray("OggS"));
        tree.file("Sub/d.mp3", mp3OfSeconds(5, Sample));
        Session s(tree);
        QTest::mouseClick(s->cbOGG, Qt::LeftButton);
        QTest::mouseClick(s->btScan, Qt::LeftButton);
        s.click({"a.mp3"});
        QVERIFY(s.player()->isOpen());
        // Leaves the OGG file in the tree while its kind is still enabled.
        if (clearMp3Box)
            QTest::mouseClick(s->cbMP3, Qt::LeftButton);
        s.click({"Sub", "d.mp3"});   // a second file, so the next click is not on the selected node
        if (clearMp3Box)
            QCOMPARE(s.fields(), emptyPanel());
        s.click(node);
        QCOMPARE(s.fields(), emptyPanel());
        QCOMPARE(s->cbGenre->currentIndex(), -1);
        QVERIFY(s.player()->isHidden());
        QVERIFY(!s.player()->isOpen());
        QVERIFY(!s->btChanges->isEnabled());
    }

    void fileGoneSinceTheScanEmptiesThePanel()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        tree.file("b.mp3", mp3OfSeconds(5, Sample));
        Session s(tree);
        s.click({"a.mp3"});
        QVERIFY(QFile::remove(tree.at("b.mp3")));
        s.click({"b.mp3"});
        QCOMPARE(s.fields(), emptyPanel());
        QVERIFY(s.player()->isHidden());
        QVERIFY(s.script().shown.empty());
    }

    void fileWithoutId3v1ShowsTrackZeroAndBluesAndSavesThem()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, std::nullopt));
        Session s(tree);
        s.click({"a.mp3"});
        QCOMPARE(s.fields(), (QStringList{"", "", "", "", "0", "", "Blues", "1:05"}));
        QCOMPARE(s->cbGenre->currentIndex(), 0);

        const qint64 sizeBefore = QFileInfo(tree.at("a.mp3")).size();
        s.typeGenre("Blues");   // an edit that changes nothing enables the button all the same
        QVERIFY(s->btChanges->isEnabled());
        s.save();
        QCOMPARE(QFileInfo(tree.at("a.mp3")).size(), sizeBefore + 128);
        QCOMPARE(lastRecord(tree.at("a.mp3")), record(Id3v1{"", "", "", "", "", 0, 0}));
    }

    void savedFieldsAreInTheFileAndShowOnTheNextClick()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        tree.file("b.mp3", mp3OfSeconds(5, std::nullopt));
        Session s(tree);
        s.click({"a.mp3"});
        const qint64 sizeBefore = QFileInfo(tree.at("a.mp3")).size();

        Session::type(s->edTitel, "Neuer Titel");
        QVERIFY(s->btChanges->isEnabled());
        Session::type(s->edInterpret, QString::fromUtf8("Die Ärzte"));
        Session::type(s->edAlbum, "");
        Session::type(s->edJahr, "1999");
        Session::type(s->edTrack, "12");
        Session::type(s->edComment, "ein Kommentar, der länger als dreißig Zeichen ist");
        s.typeGenre("Jazz");
        s.save();

        QVERIFY(!s->btChanges->isEnabled());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(s->TreeView1));
        // The player let go of the file and stays visible until the next click.
        QVERIFY(!s.player()->isOpen());
        QVERIFY(s.player()->isVisible());

        // The record was replaced in place: Windows-1252 text, a track cutting the comment to 28 bytes.
        QCOMPARE(QFileInfo(tree.at("a.mp3")).size(), sizeBefore);
        QCOMPARE(lastRecord(tree.at("a.mp3")),
                 record(Id3v1{"Neuer Titel", "Die \xC4rzte", "", "1999",
                              "ein Kommentar, der l\xE4nger als d", 12, 8}));

        s.click({"b.mp3"});
        s.click({"a.mp3"});
        QCOMPARE(s.fields(), (QStringList{"Neuer Titel", QString::fromUtf8("Die Ärzte"), "", "1999", "12",
                                          QString::fromUtf8("ein Kommentar, der länger al"), "Jazz", "1:05"}));
        QVERIFY(s.player()->isOpen());
    }

    void savedGenreAndYear_data()
    {
        QTest::addColumn<QString>("genreTyped");
        QTest::addColumn<QString>("yearTyped");
        QTest::addColumn<int>("genreByte");
        QTest::addColumn<QByteArray>("yearBytes");
        QTest::addColumn<QString>("genreShown");
        QTest::addColumn<QString>("yearShown");
        QTest::newRow("genre in other letter case") << "rOCK" << "2001" << 17 << QByteArray("2001") << "Rock" << "2001";
        QTest::newRow("last genre of ID3v1") << "dance hall" << "2001" << 125 << QByteArray("2001") << "Dance Hall" << "2001";
        QTest::newRow("genre beyond 125") << "Goa" << "2001" << 255 << QByteArray("2001") << "" << "2001";
        QTest::newRow("genre not in the list") << "Liedermacher" << "2001" << 255 << QByteArray("2001") << "" << "2001";
        QTest::newRow("year with letters") << "Rock" << "2013abc" << 17 << QByteArray("2013") << "Rock" << "2013";
        QTest::newRow("two-digit year") << "Rock" << "99" << 17 << QByteArray("99\0\0", 4) << "Rock" << "99";
        QTest::newRow("empty year") << "Rock" << "" << 17 << QByteArray(4, '\0') << "Rock" << "";
    }
    void savedGenreAndYear()
    {
        QFETCH(QString, genreTyped);
        QFETCH(QString, yearTyped);
        QFETCH(int, genreByte);
        QFETCH(QByteArray, yearBytes);
        QFETCH(QString, genreShown);
        QFETCH(QString, yearShown);
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        tree.file("b.mp3", mp3OfSeconds(5, std::nullopt));
        Session s(tree);
        s.click({"a.mp3"});
        s.typeGenre(genreTyped);
        QCOMPARE(s->cbGenre->currentText(), genreTyped);   // saved as typed, letter case and all
        Session::type(s->edJahr, yearTyped);
        s.save();

        const QByteArray written = lastRecord(tree.at("a.mp3"));
        QCOMPARE(static_cast<unsigned char>(written.at(127)), static_cast<unsigned char>(genreByte));
        QCOMPARE(written.mid(93, 4), yearBytes);

        s.click({"b.mp3"});
        s.click({"a.mp3"});
        QCOMPARE(s->cbGenre->currentText(), genreShown);
        QCOMPARE(s->edJahr->text(), yearShown);
    }

    void savingTwiceWritesBothTimes()
    {
        TempTree tree;
        tree.file("a.mp3", playableMp3(Sample));
        Session s(tree);
        s.click({"a.mp3"});
        QTest::mouseClick(s.player()->button(MediaPlayer::Button::Play), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(s.player()->mode(), MediaPlayer::Mode::Playing, 10000);

        Session::type(s->edTitel, "Erster");
        s.save();
        QVERIFY(!s.player()->isOpen());
        QCOMPARE(lastRecord(tree.at("a.mp3")).mid(3, 30), QByteArray("Erster").leftJustified(30, '\0'));

        // The second save finds no device open and writes all the same.
        Session::type(s->edTitel, "Zweiter");
        s.save();
        QCOMPARE(lastRecord(tree.at("a.mp3")).mid(3, 30), QByteArray("Zweiter").leftJustified(30, '\0'));
        QVERIFY(!s->btChanges->isEnabled());
        QVERIFY(s.player()->isVisible());
        QVERIFY(s.script().shown.empty());
    }

    void withoutSelectedNodeClickAndSaveOnlyMoveTheFocus()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        TestWindow w({tree.root()});
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        // No scan yet: the tree is empty, and the fields can be edited all the same.
        Session::type(w->edTitel, "Titel");
        QVERIFY(w->btChanges->isEnabled());
        QTest::mouseClick(w->TreeView1->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(w->edTitel->text(), QString("Titel"));
        QVERIFY(w->btChanges->isEnabled());

        w->edTitel->setFocus();
        QTest::mouseClick(w->btChanges, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->TreeView1));
        // Nothing was written, so there is still something to save.
        QVERIFY(w->btChanges->isEnabled());
        QCOMPARE(readFile(tree.at("a.mp3")), mp3OfSeconds(65, Sample));
        QVERIFY(w.script->shown.empty());
    }

    void saveWhileAFolderIsSelectedWritesNothing()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        Session s(tree);
        s.click({});
        Session::type(s->edTitel, "Titel");
        s.save();
        QCOMPARE(readFile(tree.at("a.mp3")), mp3OfSeconds(65, Sample));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(s->TreeView1));
        QVERIFY(s->btChanges->isEnabled());
    }

    void fileWithoutConfirmedFrameShowsNoPlayingTime()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        // An ID3v2 tag followed by bytes without any frame sync.
        tree.file("b.mp3", bytes(mp3builder::emptyId3v2Tag(20)) + bytes(mp3builder::junk(3000)) + record(Sample));
        Session s(tree);
        s.click({"a.mp3"});
        QCOMPARE(s->stDauer->text(), QString("1:05"));
        s.click({"b.mp3"});
        QCOMPARE(s->edTitel->text(), QString("Lied"));
        QCOMPARE(s->stDauer->text(), QString());
    }

    void unreadableTagEndsTheClickWithAnErrorBox()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        // The ID3v2 header claims 100000 bytes of tag; the file holds 40.
        tree.file("b.mp3", QByteArray("ID3\x03\x00\x00\x00\x06\x0D\x20", 10) + QByteArray(30, 'x'));
        Session s(tree);
        Session::type(s->edTitel, "Titel");
        s.click({"b.mp3"});
        QCOMPARE(s.script().count(ShownBox::Error), std::size_t{1});
        // The rest of the click did not run: no player, the button as the edit left it.
        QVERIFY(s.player()->isHidden());
        QVERIFY(!s.player()->isOpen());
        QVERIFY(s->btChanges->isEnabled());
    }

    // Clicking quickly from file to file, playing now and then: the player is opened and closed
    // while the media backend is still setting up the previous file, and the window goes on.
    void quickClicksFromFileToFileKeepThePlayerUsable()
    {
        TempTree tree;
        tree.file("a.mp3", playableMp3(Sample));
        tree.file("b.mp3", playableMp3(std::nullopt));
        Session s(tree);
        for (int i = 0; i < 40; ++i) {
            s.click({i % 2 ? "b.mp3" : "a.mp3"});
            if (i % 3 == 0)
                QTest::mouseClick(s.player()->button(MediaPlayer::Button::Play), Qt::LeftButton);
            QTest::qWait(i % 4 * 15);   // the backend caught at different steps of its setting up
        }
        QCOMPARE(s.player()->fileName(), tree.at("b.mp3"));
        QTest::mouseClick(s.player()->button(MediaPlayer::Button::Play), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(s.player()->position() > 0, 10000);
        QVERIFY(s.script().shown.empty());
    }

    void playerButtonsPlayPauseAndStopWithoutASoundDevice()
    {
        TempTree tree;
        tree.file("a.mp3", playableMp3(Sample));
        Session s(tree);
        s.click({"a.mp3"});
        MediaPlayer* player = s.player();
        auto press = [player](MediaPlayer::Button b) { QTest::mouseClick(player->button(b), Qt::LeftButton); };

        QVERIFY(!player->button(MediaPlayer::Button::Pause)->isEnabled());
        press(MediaPlayer::Button::Play);
        QTRY_COMPARE_WITH_TIMEOUT(player->mode(), MediaPlayer::Mode::Playing, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > 0, 10000);
        QVERIFY(!player->button(MediaPlayer::Button::Play)->isEnabled());
        // The backend learns the length while playing.
        QTRY_VERIFY_WITH_TIMEOUT(player->duration() > 0, 10000);

        press(MediaPlayer::Button::Pause);
        QTRY_COMPARE_WITH_TIMEOUT(player->mode(), MediaPlayer::Mode::Paused, 10000);
        press(MediaPlayer::Button::Pause);   // a second press plays on
        QTRY_COMPARE_WITH_TIMEOUT(player->mode(), MediaPlayer::Mode::Playing, 10000);

        // While paused: a tenth of the length forward, back again, and to the start.
        press(MediaPlayer::Button::Pause);
        QTRY_COMPARE_WITH_TIMEOUT(player->mode(), MediaPlayer::Mode::Paused, 10000);
        const qint64 tenth = player->duration() / 10;
        const qint64 before = player->position();
        press(MediaPlayer::Button::Step);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() >= before + tenth - 50, 10000);
        const qint64 stepped = player->position();
        press(MediaPlayer::Button::Back);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() <= stepped - tenth + 50, 10000);
        press(MediaPlayer::Button::Prev);
        QTRY_COMPARE_WITH_TIMEOUT(player->position(), qint64{0}, 10000);

        press(MediaPlayer::Button::Stop);
        QTRY_COMPARE_WITH_TIMEOUT(player->mode(), MediaPlayer::Mode::Stopped, 10000);
        QVERIFY(!player->button(MediaPlayer::Button::Stop)->isEnabled());
        QVERIFY(!player->button(MediaPlayer::Button::Pause)->isEnabled());
        QVERIFY(player->button(MediaPlayer::Button::Play)->isEnabled());
        QVERIFY(s.script().shown.empty());
    }
};

QTEST_MAIN(TrackPanelTest)
#include "TrackPanel_test.moc"
