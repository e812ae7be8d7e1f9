// The track panel: the tree's current MP3 file shows its fields (from its ID3v1 or ID3v2 tag)
// and playing time and opens in the media player; "Änderungen speichern" writes the fields into
// the file the panel loaded. Files are made in the test, and the written bytes are checked.
#include "app/MediaPlayer.h"
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/Unprivileged.h"
#include "support/WindowTestSupport.h"

#include "platform/Notice.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Tables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QProgressDialog>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <future>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using windowtest::ShownBox;
using windowtest::TempTree;
using windowtest::TestWindow;
using windowtest::nodeAt;
using SaveAnswer = TWindowDialogs::SaveAnswer;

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

// ---- ID3v2 tags built byte by byte ----

QString qt(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

QByteArray qbytes(const id3test::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// A text frame in UTF-16 with byte-order mark (encoding 1), which any version reads.
id3test::Bytes utf16Frame(int version, std::string_view id, const QString& text)
{
    id3test::Bytes payload{1, 0xFF, 0xFE};
    for (const QChar c : text) {
        payload.push_back(static_cast<std::uint8_t>(c.unicode() & 0xFF));
        payload.push_back(static_cast<std::uint8_t>(c.unicode() >> 8));
    }
    return id3test::frame(version, id, payload);
}

// A picture frame (APIC) with a few bytes of "image" and a private frame (PRIV): frames the
// panel never shows, which a save must keep as they are.
id3test::Bytes pictureFrame(int version)
{
    using id3test::ascii;
    using id3test::cat;
    const auto raw = [](std::initializer_list<int> values) { return id3test::bytes(values); };
    return id3test::frame(version, "APIC", cat({raw({0}), ascii("image/png"), raw({0, 3}), ascii("Cover"), raw({0}),
                                                raw({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0xFF, 0x00, 0x42})}));
}
id3test::Bytes privateFrame(int version)
{
    return id3test::frame(version, "PRIV", id3test::cat({id3test::ascii("liedwerk.test"), id3test::bytes({0}),
                                                         id3test::bytes({1, 2, 3, 0, 0xFF})}));
}

// A tag of the version with the frames and some padding.
QByteArray id3v2Tag(int version, const id3test::Bytes& frames, std::size_t padding = 64)
{
    return qbytes(id3test::tag(version, 0, id3test::cat({frames, id3test::zeros(padding)})));
}

// An MP3 file: the bytes in front (an ID3v2 tag or nothing), audio of `seconds`, and an
// optional ID3v1 record.
QByteArray mp3With(const QByteArray& front, int seconds, const std::optional<Id3v1>& tag)
{
    const std::size_t tail = tag ? 128 : 0;
    const std::size_t audio = static_cast<std::size_t>(seconds) * 1000 + 500 - tail;
    QByteArray out = front + bytes(mp3builder::cbrStreamOfSize(Mpeg2Layer3_8k_22050_Mono, audio));
    if (tag)
        out += record(*tag);
    return out;
}

// The size of the ID3v2 tag at the start of bytes, header included; 0 without one.
qsizetype id3v2Size(const QByteArray& b)
{
    if (!b.startsWith("ID3") || b.size() < 10)
        return 0;
    qsizetype size = 0;
    for (int i = 6; i < 10; ++i)
        size = size * 128 + (static_cast<unsigned char>(b.at(i)) & 0x7F);
    return 10 + size;
}

// ---- files that cannot be written, also for root ----

// A file that may be read but not written: mode 0444, and while the object lives a root test
// process meets the file system as "nobody", for whom the mode holds.
class WriteProtection {
public:
    WriteProtection(const QString& folder, const QString& file) : m_file(file.toStdString())
    {
        unprivileged::openToOthers(folder.toStdString());
        ::chmod(m_file.c_str(), 0444);
        m_user.emplace();
    }
    ~WriteProtection()
    {
        m_user.reset();
        ::chmod(m_file.c_str(), 0644);
    }
    bool holds() const { return m_user && m_user->active(); }

private:
    std::string m_file;
    std::optional<unprivileged::AsOrdinaryUser> m_user;
};

// Another writer: the exclusive lock that a writing program takes, held while the object lives.
class OtherWriter {
public:
    explicit OtherWriter(const QString& file) : m_fd(::open(file.toStdString().c_str(), O_RDWR | O_CLOEXEC))
    {
        m_locked = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~OtherWriter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool holds() const { return m_locked; }

private:
    int m_fd;
    bool m_locked = false;
};

// No file may grow beyond its present size while the object lives (the write fails with
// EFBIG, for root too).
class SizeLimit {
public:
    explicit SizeLimit(qint64 bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = m_old;
        tight.rlim_cur = static_cast<rlim_t>(bytes);
        m_set = ::setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    ~SizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool holds() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_set = false;
};

// A window on a folder made in the test, scanned, shown and active.
class Session {
public:
    // The library's notices go to the window's error box, as in the program.
    explicit Session(const TempTree& tree) : w({tree.root()}), m_previousHook(platform::setNoticeHook(w->NoticeHook()))
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        QTest::mouseClick(w->btScan, Qt::LeftButton);
    }
    ~Session() { platform::setNoticeHook(m_previousHook); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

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
    }
    // Adds the node to the tree's selection (Ctrl), or the nodes up to it (Shift).
    void click(const QStringList& path, Qt::KeyboardModifiers keys)
    {
        TTreeNode* node = nodeAt(w->TreeView1, path);
        QVERIFY2(node, qPrintable(path.join('/')));
        QTest::mouseClick(w->TreeView1->viewport(), Qt::LeftButton, keys, w->TreeView1->visualItemRect(node).center());
    }
    // Selects the files and waits until the panel shows them all.
    void select(const QStringList& files)
    {
        click({files.front()});
        for (qsizetype i = 1; i < files.size(); ++i)
            click({files[i]}, Qt::ControlModifier);
        QTRY_COMPARE(w->Panel3->PanelPaths().size(), static_cast<std::size_t>(files.size()));
    }
    TTreeNode* node(const QStringList& path) const { return nodeAt(w->TreeView1, path); }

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

    // The seven fields of the ID3v1 column (or the ID3v2 column's seven), and the playing time.
    QStringList fields(bool v2 = false) const
    {
        QStringList texts;
        for (const char* name : {"title", "artist", "album", "year", "track", "comment", "genre"})
            texts << box(name, v2)->text();
        return texts << w->stDauer->text();
    }
    // The edit boxes by field name, in the ID3v1 or the ID3v2 column.
    QLineEdit* box(const QString& name, bool v2 = false) const
    {
        const TrackPanel& p = *w->Panel3;
        if (name == "genre")
            return (v2 ? p.cbGenreV2 : p.cbGenre)->lineEdit();
        const std::map<QString, QLineEdit*> boxes =
            v2 ? std::map<QString, QLineEdit*>{{"title", p.edTitelV2}, {"artist", p.edInterpretV2},
                                               {"album", p.edAlbumV2}, {"year", p.edJahrV2},
                                               {"track", p.edTrackV2}, {"comment", p.edCommentV2},
                                               {"album artist", p.edAlbumArtistV2}, {"disc", p.edDiscV2},
                                               {"composer", p.edComposerV2}}
               : std::map<QString, QLineEdit*>{{"title", p.edTitel}, {"artist", p.edInterpret},
                                               {"album", p.edAlbum}, {"year", p.edJahr},
                                               {"track", p.edTrack}, {"comment", p.edComment}};
        return boxes.at(name);
    }
    // The control that shows a field's problem: the combo box for the genre.
    QWidget* marked(const QString& name, bool v2 = false) const
    {
        if (name == "genre")
            return v2 ? w->Panel3->cbGenreV2 : w->cbGenre;
        return box(name, v2);
    }

    std::vector<ShownBox> questions() const
    {
        std::vector<ShownBox> out;
        for (const ShownBox& b : w.script->shown)
            if (b.kind == ShownBox::Question)
                out.push_back(b);
        return out;
    }

    TestWindow w;

private:
    platform::NoticeHook m_previousHook;
};

QStringList emptyPanel()
{
    return {QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString()};
}

bool isMarkedInvalid(QWidget* box)
{
    const QColor base = box->palette().color(QPalette::Base);
    return box->property("invalid").toBool() && !box->toolTip().isEmpty() && base.red() > base.green() + 30;
}

} // namespace

class TrackPanelTest : public QObject {
    Q_OBJECT

private slots:
    void startsEmptyWithTheGenreListAndNothingToEdit()
    {
        TempTree tree;
        Session s(tree);
        // Every name of the library's table once, sorted alphabetically for the eye.
        QStringList table;
        for (int i = 0; i < Genres.count(); ++i)
            table << qt(std::u16string(Genres[i]));
        QStringList listed;
        for (int i = 0; i < s->cbGenre->count(); ++i)
            listed << s->cbGenre->itemText(i);
        QCOMPARE(QSet<QString>(listed.begin(), listed.end()), QSet<QString>(table.begin(), table.end()));
        QCOMPARE(listed.size(), table.size());
        for (qsizetype i = 1; i < listed.size(); ++i)
            QVERIFY2(QString::compare(listed[i - 1], listed[i], Qt::CaseInsensitive) < 0,
                     qPrintable(listed[i - 1] + " / " + listed[i]));
        QCOMPARE(s->cbGenre->currentIndex(), -1);
        QCOMPARE(s.fields(), emptyPanel());
        QVERIFY(s.player()->isHidden());
        QVERIFY(!s.player()->isOpen());
        QVERIFY(!s->btChanges->isEnabled());
        QVERIFY(s->Panel3->PanelPath().empty());
        // The panel shows no file: what is typed has nowhere to go.
        Session::type(s->edTitel, "Titel");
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
        tree.file("a.mp3", playableMp3(Sample));
        Session s(tree);
        QSignalSpy modes(s.player(), &MediaPlayer::modeChanged);
        s.click({"a.mp3"});
        QCOMPARE(s.fields().mid(0, 7), (QStringList{"Lied", "Band", "Album", "2013", "7", "Kommentar", "Rock"}));
        QCOMPARE(s->cbGenre->itemText(s->cbGenre->currentIndex()), QString("Rock"));
        QCOMPARE(s->Panel3->lbID3v1->text(), QString("ID3v1.1"));
        QCOMPARE(s->Panel3->lbID3v2->text(), QString("ID3v2 (nicht vorhanden)"));
        QCOMPARE(s->stTags->text(), QString("nur ID3v1.1"));
        QCOMPARE(s->Panel3->PanelPath(), tree.at("a.mp3").toStdU16String());
        // Filling the fields changed their texts; the click leaves nothing to save.
        QVERIFY(!s->btChanges->isEnabled());

        QVERIFY(s.player()->isVisible());
        QCOMPARE(s.player()->fileName(), tree.at("a.mp3"));
        QVERIFY(s.player()->isOpen());
        // Once the backend has loaded the file the moves are usable; it is loaded, not playing.
        QTRY_VERIFY_WITH_TIMEOUT(s.player()->button(MediaPlayer::Button::Step)->isEnabled(), 10000);
        QCOMPARE(s.player()->mode(), MediaPlayer::Mode::Stopped);
        for (const QList<QVariant>& change : modes)
            QVERIFY(change.at(0).value<MediaPlayer::Mode>() != MediaPlayer::Mode::Playing);
        QVERIFY(s.player()->button(MediaPlayer::Button::Play)->isEnabled());
        QVERIFY(!s.player()->button(MediaPlayer::Button::Pause)->isEnabled());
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
        // An ID3v1.0 record has no track; the file's year is shown and flagged, not changed.
        QCOMPARE(s->edTrack->text(), QString("0"));
        QVERIFY(isMarkedInvalid(s->edJahr));
    }

    void wmaAfterMp3KeepsTheFieldsAndASaveStillWritesTheMp3()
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
        // The panel keeps the MP3 file.
        QCOMPARE(s.fields(), mp3Fields);
        QCOMPARE(s->Panel3->PanelPath(), tree.at("a.mp3").toStdU16String());
        QVERIFY(s.player()->isVisible());
        QCOMPARE(s.player()->fileName(), tree.at("b.wma"));
        QVERIFY(!s->btChanges->isEnabled());
        // The media backend cannot make sense of the file; its error reaches the error box.
        QTRY_COMPARE_WITH_TIMEOUT(s.script().count(ShownBox::Error), std::size_t{1}, 10000);
        QVERIFY(s.script().shown.back().text.contains("b.wma"));
        QVERIFY(!s.player()->isOpen());
        QCOMPARE(s.fields(), mp3Fields);

        // The selected node is the WMA file; an edit and a save go to the file the panel shows.
        Session::type(s->edTitel, "Neu");
        s.save();
        QCOMPARE(lastRecord(tree.at("a.mp3")).mid(3, 30), QByteArray("Neu").leftJustified(30, '\0'));
        QCOMPARE(readFile(tree.at("b.wma")), QByteArray("not really Windows Media"));
        QCOMPARE(s.script().count(ShownBox::Error), std::size_t{1});
        QCOMPARE(s->stStatus->text(), QString("Gespeichert: a.mp3"));
    }

    void clickOnWhatCannotBeShownEmptiesThePanelAndHidesThePlayer_data()
    {
        QTest::addColumn<QStringList>("node");
        QTest::addColumn<bool>("clearMp3Box");
        // A folder stands for the MP3 files below it; one without any shows nothing.
        QTest::newRow("folder without MP3 files") << QStringList{"Leer"} << false;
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
        tree.file("Leer/e.ogg", QByteArray("OggS"));
        Session s(tree);
        QTest::mouseClick(s->cbOGG, Qt::LeftButton);
        QTest::mouseClick(s->btScan, Qt::LeftButton);
        s.click({"a.mp3"});
        QVERIFY(s.player()->isOpen());
        // Leaves the OGG file in the tree while its kind is still enabled.
        if (clearMp3Box)
            QTest::mouseClick(s->cbMP3, Qt::LeftButton);
        s.click({"Sub", "d.mp3"});   // a second file, so the next click is not on the current node
        if (clearMp3Box)
            QCOMPARE(s.fields(), emptyPanel());
        s.click(node);
        QCOMPARE(s->TreeView1->Selected(), s.node(node));
        QTRY_COMPARE(s.fields(), emptyPanel());
        QCOMPARE(s->cbGenre->currentIndex(), -1);
        QVERIFY(s.player()->isHidden());
        QVERIFY(!s.player()->isOpen());
        QVERIFY(!s->btChanges->isEnabled());
        // An empty panel belongs to no file: there is nothing to save.
        QVERIFY(s->Panel3->PanelPath().empty());
        Session::type(s->edTitel, "Titel");
        QVERIFY(!s->btChanges->isEnabled());
    }

    // Beyond the design, which hid the player for them: an OGG file plays, and the panel,
    // which edits no tag of it, is empty and saves nothing.
    void clickOnOggOpensThePlayerWithEmptyFields()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        tree.file("c.ogg", QByteArray("OggS"));
        Session s(tree);
        QTest::mouseClick(s->cbOGG, Qt::LeftButton);
        QTest::mouseClick(s->btScan, Qt::LeftButton);
        s.click({"a.mp3"});
        s.click({"c.ogg"});
        QCOMPARE(s.fields(), emptyPanel());
        QVERIFY(s->Panel3->PanelPath().empty());
        QVERIFY(s.player()->isVisible());
        QCOMPARE(s.player()->fileName(), tree.at("c.ogg"));
        Session::type(s->edTitel, "Titel");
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

    // The tag object of a file without a record reads as track 0 and genre byte 0 ("Blues");
    // neither is a value of the file, so neither is shown or saved.
    void fileWithoutId3v1ShowsNoTrackAndGenreAndSavesNoGenre()
    {
        TempTree tree;
        tree.file("a.mp3", mp3With(QByteArray(), 65, std::nullopt));
        Session s(tree);
        s.click({"a.mp3"});
        QCOMPARE(s.fields(), (QStringList{"", "", "", "", "", "", "", "1:05"}));
        QCOMPARE(s->cbGenre->currentIndex(), -1);
        QCOMPARE(s->stTags->text(), QString("kein Tag"));

        const QByteArray before = readFile(tree.at("a.mp3"));
        Session::type(s->edTitel, "Titel");
        s.save();
        const QByteArray after = readFile(tree.at("a.mp3"));
        // The record is appended; the rest of the file, without an ID3v2 tag, stays as it was.
        QCOMPARE(after.size(), before.size() + 128);
        QCOMPARE(after.left(before.size()), before);
        QCOMPARE(after.right(128), record(Id3v1{"Titel", "", "", "", "", 0, 255}));
        QCOMPARE(s->stStatus->text(), QString("Gespeichert: a.mp3"));
        QCOMPARE(s->stTags->text(), QString("nur ID3v1.0"));
    }

    // Every one of the seven fields, changed alone, can be saved, and only that field changes
    // in the record; changed back to what was loaded, there is nothing to save.
    void eachFieldEnablesTheSaveButtonOnItsOwn_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("original");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("title") << "title" << "Anders" << "Lied" << 3 << QByteArray("Anders").leftJustified(30, '\0');
        QTest::newRow("artist") << "artist" << "Chor" << "Band" << 33 << QByteArray("Chor").leftJustified(30, '\0');
        QTest::newRow("album") << "album" << "Platte" << "Album" << 63 << QByteArray("Platte").leftJustified(30, '\0');
        QTest::newRow("year") << "year" << "1987" << "2013" << 93 << QByteArray("1987");
        QTest::newRow("track") << "track" << "9" << "7" << 126 << QByteArray("\x09", 1);
        QTest::newRow("comment") << "comment" << "Notiz" << "Kommentar" << 97
                                 << QByteArray("Notiz").leftJustified(28, '\0');
        QTest::newRow("genre") << "genre" << "Jazz" << "Rock" << 127 << QByteArray("\x08", 1);
    }
    void eachFieldEnablesTheSaveButtonOnItsOwn()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, original);
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        Session s(tree);
        s.click({"a.mp3"});
        QVERIFY(!s->btChanges->isEnabled());
        Session::type(s.box(field), typed);
        QVERIFY(s->btChanges->isEnabled());
        Session::type(s.box(field), original);
        QVERIFY(!s->btChanges->isEnabled());
        Session::type(s.box(field), typed);
        QVERIFY(s->btChanges->isEnabled());
        s.save();
        QVERIFY(!s->btChanges->isEnabled());

        QByteArray expected = record(Sample);
        expected.replace(offset, bytes.size(), bytes);
        QCOMPARE(lastRecord(tree.at("a.mp3")), expected);
        QVERIFY(s.script().shown.empty());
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
        Session::type(s->edInterpret, QString::fromUtf8("Die Ärzte"));
        Session::type(s->edAlbum, "");
        Session::type(s->edJahr, "1999");
        Session::type(s->edTrack, "12");
        // With a track the record has room for 28 bytes of comment: the box takes no more.
        Session::type(s->edComment, QString::fromUtf8("ein Kommentar, der länger als dreißig Zeichen ist"));
        QCOMPARE(s->edComment->text(), QString::fromUtf8("ein Kommentar, der länger al"));
        s.typeGenre("Jazz");
        s.save();

        QVERIFY(!s->btChanges->isEnabled());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(s->TreeView1));
        // The player let go of the file and stays visible until the next click.
        QVERIFY(!s.player()->isOpen());
        QVERIFY(s.player()->isVisible());

        // The record was replaced in place: Windows-1252 text, the track behind 28 bytes of comment.
        QCOMPARE(QFileInfo(tree.at("a.mp3")).size(), sizeBefore);
        QCOMPARE(lastRecord(tree.at("a.mp3")),
                 record(Id3v1{"Neuer Titel", "Die \xC4rzte", "", "1999", "ein Kommentar, der l\xE4nger al", 12, 8}));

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
        QTest::newRow("genre in other letter case") << "rOCK" << "2001" << 17 << QByteArray("2001") << "Rock";
        QTest::newRow("last genre of ID3v1") << "dance hall" << "2001" << 125 << QByteArray("2001") << "Dance Hall";
        QTest::newRow("no genre") << "" << "2001" << 255 << QByteArray("2001") << "";
        // The box takes four characters.
        QTest::newRow("year typed with letters") << "Rock" << "2013abc" << 17 << QByteArray("2013") << "Rock";
        QTest::newRow("empty year") << "Rock" << "" << 17 << QByteArray(4, '\0') << "Rock";
    }
    void savedGenreAndYear()
    {
        QFETCH(QString, genreTyped);
        QFETCH(QString, yearTyped);
        QFETCH(int, genreByte);
        QFETCH(QByteArray, yearBytes);
        QFETCH(QString, genreShown);
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Id3v1{"Lied", "Band", "Album", "1970", "Kommentar", 7, 0}));
        Session s(tree);
        s.click({"a.mp3"});
        s.typeGenre(genreTyped);
        QCOMPARE(s->cbGenre->currentText(), genreTyped);   // saved as typed, letter case and all
        Session::type(s->edJahr, yearTyped);
        s.save();

        const QByteArray written = lastRecord(tree.at("a.mp3"));
        QCOMPARE(static_cast<unsigned char>(written.at(127)), static_cast<unsigned char>(genreByte));
        QCOMPARE(written.mid(93, 4), yearBytes);
        // The panel shows what the file now holds.
        QCOMPARE(s->cbGenre->currentText(), genreShown);
        QCOMPARE(s->edJahr->text(), QString::fromLatin1(yearBytes.contains('\0') ? yearBytes.left(yearBytes.indexOf('\0')) : yearBytes));
    }

    // Input that the tag cannot hold turns its box red, says why, and keeps the button disabled.
    void fieldChecks_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");
        QTest::newRow("v1 track 0") << false << "track" << "0" << true;
        QTest::newRow("v1 track 255") << false << "track" << "255" << true;
        QTest::newRow("v1 track 256") << false << "track" << "256" << false;
        QTest::newRow("v1 track n/m") << false << "track" << "3/9" << false;
        QTest::newRow("v1 track letters") << false << "track" << "a" << false;
        QTest::newRow("v1 year 4 digits") << false << "year" << "1999" << true;
        QTest::newRow("v1 year 2 digits") << false << "year" << "99" << false;
        QTest::newRow("v1 year letters") << false << "year" << "19x9" << false;
        QTest::newRow("v1 title outside code page") << false << "title" << QString::fromUtf8("Łódź") << false;
        QTest::newRow("v1 title in code page") << false << "title" << QString::fromUtf8("Größe") << true;
        QTest::newRow("v1 genre of the extended list") << false << "genre" << "Psybient" << true;
        QTest::newRow("v1 genre not in list") << false << "genre" << "Liedermacher" << false;
        QTest::newRow("v2 track n/m") << true << "track" << "3/12" << true;
        QTest::newRow("v2 track n/") << true << "track" << "3/" << false;
        QTest::newRow("v2 track letters") << true << "track" << "drei" << false;
        QTest::newRow("v2 year 2 digits") << true << "year" << "99" << false;
        QTest::newRow("v2 year 4 digits") << true << "year" << "2024" << true;
        QTest::newRow("v2 title any text") << true << "title" << QString::fromUtf8("Łódź") << true;
        QTest::newRow("v2 genre any text") << true << "genre" << "Liedermacher" << true;
    }
    void fieldChecks()
    {
        QFETCH(bool, v2);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        Session s(tree);
        s.click({"a.mp3"});
        Session::type(s.box(field, v2), typed);
        QCOMPARE(s.box(field, v2)->text(), typed);
        QCOMPARE(isMarkedInvalid(s.marked(field, v2)), !valid);
        QCOMPARE(s->btChanges->isEnabled(), valid);
        // The other column is not concerned.
        QVERIFY(!isMarkedInvalid(s.marked(field, !v2)));
        if (!valid) {
            // Mended, the box loses its mark.
            Session::type(s.box(field, v2), "");
            QVERIFY(!isMarkedInvalid(s.marked(field, v2)));
            QVERIFY(s.marked(field, v2)->toolTip().isEmpty());
        }
    }

    void id3v1BoxesHoldWhatTheRecordHolds()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Id3v1{"T", "A", "B", "2000", "C", 0, 17}));
        Session s(tree);
        s.click({"a.mp3"});
        const QString forty = QString("0123456789").repeated(4);
        for (QLineEdit* box : {s->edTitel, s->edInterpret, s->edAlbum, s->edComment}) {
            Session::type(box, forty);
            QCOMPARE(box->text(), forty.left(30));
        }
        Session::type(s->edJahr, "123456");
        QCOMPARE(s->edJahr->text(), QString("1234"));
        // A track takes two bytes of the comment: the 30 characters stay, flagged, not cut.
        Session::type(s->edTrack, "5");
        QCOMPARE(s->edComment->text(), forty.left(30));
        QVERIFY(isMarkedInvalid(s->edComment));
        QVERIFY(!s->btChanges->isEnabled());
        Session::type(s->edComment, forty);
        QCOMPARE(s->edComment->text(), forty.left(28));
        QVERIFY(!isMarkedInvalid(s->edComment));
        QVERIFY(s->btChanges->isEnabled());

        // ID3v2 frames hold any length.
        Session::type(s.box("title", true), forty);
        QCOMPARE(s.box("title", true)->text(), forty);
    }

    // Click file A, press the Down key: B is loaded, and a save writes B only.
    void keyboardSelectionLoadsTheFileAndTheSaveWritesIt()
    {
        TempTree tree;
        const Id3v1 a{"Titel A", "Interpret A", "Album A", "2001", "", 1, 17};
        const Id3v1 b{"Titel B", "Interpret B", "Album B", "2002", "", 2, 8};
        tree.file("a.mp3", mp3OfSeconds(65, a));
        tree.file("b.mp3", mp3OfSeconds(5, b));
        Session s(tree);
        s.click({"a.mp3"});
        QCOMPARE(s->edTitel->text(), QString("Titel A"));
        const QByteArray fileA = readFile(tree.at("a.mp3"));

        QTest::keyClick(s->TreeView1, Qt::Key_Down);
        QCOMPARE(s->TreeView1->Selected(), s.node({"b.mp3"}));
        QCOMPARE(s.fields(), (QStringList{"Titel B", "Interpret B", "Album B", "2002", "2", "", "Jazz", "0:05"}));
        QCOMPARE(s.player()->fileName(), tree.at("b.mp3"));

        Session::type(s->edComment, "Kommentar B");
        s.save();
        QCOMPARE(readFile(tree.at("a.mp3")), fileA);
        Id3v1 saved = b;
        saved.comment = "Kommentar B";
        QCOMPARE(lastRecord(tree.at("b.mp3")), record(saved));
    }

    // The question about unsaved edits, for each way of leaving them, with each answer.
    void unsavedEditsAreAskedAbout_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<SaveAnswer>("answer");
        for (const char* way : {"click", "key", "same node", "rescan", "close"}) {
            QTest::addRow("%s, save", way) << QString(way) << SaveAnswer::Save;
            QTest::addRow("%s, discard", way) << QString(way) << SaveAnswer::Discard;
            QTest::addRow("%s, cancel", way) << QString(way) << SaveAnswer::Cancel;
        }
    }
    void unsavedEditsAreAskedAbout()
    {
        QFETCH(QString, way);
        QFETCH(SaveAnswer, answer);
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        tree.file("b.mp3", mp3OfSeconds(5, Id3v1{"Titel B", "", "", "", "", 0, 255}));
        Session s(tree);
        s.click({"a.mp3"});
        const QByteArray before = readFile(tree.at("a.mp3"));
        Session::type(s->edTitel, "Bearbeitet");
        s.script().nextSaveAnswer(answer);

        if (way == "click")
            s.click({"b.mp3"});
        else if (way == "key")
            QTest::keyClick(s->TreeView1, Qt::Key_Down);
        else if (way == "same node")
            s.click({"a.mp3"});
        else if (way == "rescan")
            QTest::mouseClick(s->btScan, Qt::LeftButton);
        else
            s->close();

        const std::vector<ShownBox> asked = s.questions();
        QCOMPARE(asked.size(), std::size_t{1});
        QVERIFY(asked.front().text.startsWith(QString::fromUtf8("Änderungen speichern?")));
        QVERIFY(asked.front().text.contains(tree.at("a.mp3")));
        QCOMPARE(s.script().unanswered, 0);

        const bool saved = answer == SaveAnswer::Save;
        const QByteArray titleOfA = lastRecord(tree.at("a.mp3")).mid(3, 30);
        QCOMPARE(titleOfA, saved ? QByteArray("Bearbeitet").leftJustified(30, '\0') : QByteArray("Lied").leftJustified(30, '\0'));
        if (!saved)
            QCOMPARE(readFile(tree.at("a.mp3")), before);

        if (answer == SaveAnswer::Cancel) {
            // Everything stays: the file, its node, the edit, the tag, the window.
            QCOMPARE(s->TreeView1->Selected(), s.node({"a.mp3"}));
            QCOMPARE(s->Panel3->PanelPath(), tree.at("a.mp3").toStdU16String());
            QCOMPARE(s->edTitel->text(), QString("Bearbeitet"));
            QVERIFY(s->btChanges->isEnabled());
            QVERIFY(s->isVisible());
            return;
        }
        // The way went on, with the edit saved or dropped.
        QVERIFY(!s->btChanges->isEnabled());
        if (way == "click" || way == "key") {
            QCOMPARE(s->TreeView1->Selected(), s.node({"b.mp3"}));
            QCOMPARE(s->edTitel->text(), QString("Titel B"));
        } else if (way == "same node") {
            QCOMPARE(s->edTitel->text(), saved ? QString("Bearbeitet") : QString("Lied"));
        } else if (way == "rescan") {
            QCOMPARE(s.fields(), emptyPanel());
            QVERIFY(s->Panel3->PanelPath().empty());
        } else {
            QVERIFY(!s->isVisible());
        }
    }

    // Every way of saving checks the fields first. A value the tag cannot hold is never
    // written: the file stays byte for byte, a box names the field and why, and the user stays
    // on the file with the edits, as after "Abbrechen".
    void noWayOfSavingWritesARedField_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("why");
        struct Red {
            const char* name;
            bool v2;
            const char* field;
            QString typed;
            QString why;
        };
        const Red reds[] = {
            {"v1 track 300", false, "track", "300", "Track: eine Zahl von 0 bis 255 oder leer"},
            {"v1 Cyrillic artist", false, "artist", QString::fromUtf8("Кино"),
             QString::fromUtf8("Interpret: diese Zeichen kann ein ID3v1-Tag nicht speichern: Кино")},
            {"v1 year with a letter", false, "year", "19x3", "Jahr: vier Ziffern oder leer"},
            {"v1 genre without number", false, "genre", "Schlager",
             "Genre: dieses Genre hat keine ID3v1-Nummer, ein ID3v1-Tag kann es nicht speichern"},
            {"v2 track of letters", true, "track", "x1", "Track: eine Zahl oder Nummer/Anzahl, etwa 3 oder 3/12"},
        };
        for (const char* way : {"save handler", "Ctrl+S", "Speichern on a click", "Speichern on closing"})
            for (const Red& red : reds)
                QTest::addRow("%s, %s", way, red.name) << QString(way) << red.v2 << QString(red.field) << red.typed
                                                       << red.why;
    }
    void noWayOfSavingWritesARedField()
    {
        QFETCH(QString, way);
        QFETCH(bool, v2);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, why);
        const QByteArray v2Tag = id3v2Tag(3, id3test::cat({id3test::textFrame(3, "TIT2", "Lied"),
                                                           id3test::textFrame(3, "TRCK", "3/12")}));
        TempTree tree;
        tree.file("a.mp3", mp3With(v2Tag, 65, Sample));
        tree.file("b.mp3", mp3OfSeconds(5, Sample));
        Session s(tree);
        s.click({"a.mp3"});
        const QByteArray before = readFile(tree.at("a.mp3"));
        Session::type(s.box("title", v2), "Neuer Titel");   // an edit that could be saved alone
        Session::type(s.box(field, v2), typed);
        QVERIFY(isMarkedInvalid(s.marked(field, v2)));
        QVERIFY(!s->btChanges->isEnabled());
        s.script().nextSaveAnswer(SaveAnswer::Save);

        if (way == "save handler")
            s->btChangesClick(s->btChanges);   // what the button runs; the button itself is disabled
        else if (way == "Ctrl+S")
            QTest::keyClick(s->edTitel, Qt::Key_S, Qt::ControlModifier);
        else if (way == "Speichern on a click")
            s.click({"b.mp3"});
        else
            s->close();

        QCOMPARE(readFile(tree.at("a.mp3")), before);
        QCOMPARE(s.script().count(ShownBox::Error), std::size_t{1});
        const QString told = s.script().shown.back().text;
        QVERIFY2(told.startsWith(QString::fromUtf8("Die Änderungen wurden nicht gespeichert")), qPrintable(told));
        QVERIFY2(told.contains(tree.at("a.mp3")), qPrintable(told));
        QVERIFY2(told.endsWith(QLatin1Char('\n') + why), qPrintable(told));
        // Still on the file, with the edits, as after "Abbrechen".
        QCOMPARE(s->TreeView1->Selected(), s.node({"a.mp3"}));
        QCOMPARE(s->Panel3->PanelPath(), tree.at("a.mp3").toStdU16String());
        QCOMPARE(s.box(field, v2)->text(), typed);
        QCOMPARE(s.box("title", v2)->text(), QString("Neuer Titel"));
        QVERIFY(s->isVisible());
        QCOMPARE(s.script().unanswered, 0);
    }

    void everyFailedSaveIsReported_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("reason");
        // The reason comes from the platform's fault behind the failed step.
        QTest::newRow("read-only, ID3v1") << "read-only" << false << "Zugriff verweigert";
        QTest::newRow("read-only, ID3v2") << "read-only" << true << "Zugriff verweigert";
        QTest::newRow("other writer, ID3v1") << "locked" << false
                                             << "Datei wird gerade von einem anderen Programm benutzt";
        QTest::newRow("other writer, ID3v2") << "locked" << true
                                             << "Datei wird gerade von einem anderen Programm benutzt";
        QTest::newRow("file gone") << "gone" << false << "Datei oder Ordner nicht vorhanden";
        // The write itself fails (EFBIG) after the file was opened.
        QTest::newRow("write fails") << "size limit" << false << QString::fromUtf8("Datei zu groß");
    }
    void everyFailedSaveIsReported()
    {
        QFETCH(QString, obstacle);
        QFETCH(bool, v2);
        QFETCH(QString, reason);
        TempTree tree;
        // Without an ID3v1 record, so that an ID3v1 save has to make the file longer.
        tree.file("a.mp3", mp3With(id3v2Tag(3, id3test::textFrame(3, "TIT2", "Lied")), 65, std::nullopt));
        Session s(tree);
        s.click({"a.mp3"});
        Session::type(s.box("title", v2), "Neuer Titel");
        const QByteArray before = readFile(tree.at("a.mp3"));
        const QStringList typed = s.fields(v2);
        {
            std::optional<WriteProtection> readOnly;
            std::optional<OtherWriter> locked;
            std::optional<SizeLimit> limit;
            if (obstacle == "read-only") {
                readOnly.emplace(tree.path(), tree.at("a.mp3"));
                QVERIFY2(readOnly->holds(), "cannot check file access as another user");
            } else if (obstacle == "locked") {
                locked.emplace(tree.at("a.mp3"));
                QVERIFY(locked->holds());
            } else if (obstacle == "size limit") {
                limit.emplace(before.size());
                QVERIFY(limit->holds());
            } else {
                QVERIFY(QFile::remove(tree.at("a.mp3")));
            }
            s.save();
        }
        QCOMPARE(s.script().count(ShownBox::Error), std::size_t{1});
        const QString message = s.script().shown.back().text;
        QVERIFY2(message.contains("nicht gespeichert"), qPrintable(message));
        QVERIFY2(message.contains(tree.at("a.mp3")), qPrintable(message));
        QVERIFY2(message.contains(QString::fromUtf8("Grund: ") + reason), qPrintable(message));
        if (obstacle != "gone")
            QCOMPARE(readFile(tree.at("a.mp3")), before);
        // The user's text stays, and so does the way to try again.
        QCOMPARE(s.fields(v2), typed);
        QVERIFY(s->btChanges->isEnabled());
        QVERIFY(s->stStatus->text().isEmpty());

        if (obstacle == "gone")
            return;
        // Once the obstacle is gone the same edit saves.
        s.save();
        QCOMPARE(s.script().count(ShownBox::Error), std::size_t{1});
        QCOMPARE(s->stStatus->text(), QString("Gespeichert: a.mp3"));
        QCOMPARE(s.box("title", v2)->text(), QString("Neuer Titel"));
    }

    // Both tags side by side; a tag the file lacks shows an empty column that says so.
    void showsBothTagsSideBySide_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("tags");
        QTest::addColumn<QStringList>("heads");
        QTest::addColumn<QStringList>("titles");
        const QByteArray v23 = id3v2Tag(3, id3test::textFrame(3, "TIT2", "Titel v2"));
        const QByteArray v24 = id3v2Tag(4, id3test::textFrame(4, "TIT2", "Titel v2"));
        const Id3v1 v1{"Titel v1", "", "", "", "", 0, 255};
        const QString v1Absent = "ID3v1 (nicht vorhanden)";
        const QString v2Absent = "ID3v2 (nicht vorhanden)";
        QTest::newRow("ID3v1 only") << mp3With({}, 5, v1) << "nur ID3v1.0" << QStringList{"ID3v1.0", v2Absent}
                                    << QStringList{"Titel v1", ""};
        QTest::newRow("ID3v2.3 only") << mp3With(v23, 5, std::nullopt) << "nur ID3v2.3"
                                      << QStringList{v1Absent, "ID3v2.3"} << QStringList{"", "Titel v2"};
        QTest::newRow("both") << mp3With(v24, 5, Sample) << "ID3v1.1 + ID3v2.4" << QStringList{"ID3v1.1", "ID3v2.4"}
                              << QStringList{"Lied", "Titel v2"};
        QTest::newRow("none") << mp3With({}, 5, std::nullopt) << "kein Tag" << QStringList{v1Absent, v2Absent}
                              << QStringList{"", ""};
    }
    void showsBothTagsSideBySide()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, tags);
        QFETCH(QStringList, heads);
        QFETCH(QStringList, titles);
        TempTree tree;
        tree.file("a.mp3", file);
        Session s(tree);
        s.click({"a.mp3"});
        QCOMPARE(s->stTags->text(), tags);
        QCOMPARE((QStringList{s->Panel3->lbID3v1->text(), s->Panel3->lbID3v2->text()}), heads);
        QCOMPARE((QStringList{s.box("title")->text(), s.box("title", true)->text()}), titles);
        QCOMPARE(s->stDauer->text(), QString("0:05"));
        // Side by side: the ID3v2 column right of the ID3v1 column, row by row.
        QCOMPARE(s.box("title", true)->y(), s.box("title")->y());
        QVERIFY(s.box("title", true)->x() > s.box("title")->geometry().right());
    }

    void id3v2FieldsAreShownAndSavedThroughTheTag()
    {
        using id3test::textFrame;
        const QString longTitle = QString::fromUtf8("Ein Titel mit vierzig Zeichen: ÄÖÜ ĳ ŒŁ!");
        QCOMPARE(longTitle.size(), 40);
        const id3test::Bytes frames = id3test::cat({
            utf16Frame(4, "TIT2", longTitle), textFrame(4, "TPE1", "Interpret"), textFrame(4, "TALB", "Album"),
            textFrame(4, "TDRC", "2013-05-01"), textFrame(4, "TRCK", "3/12"), textFrame(4, "TCON", "(17)Rock"),
            pictureFrame(4), privateFrame(4)});
        const QByteArray tag = id3v2Tag(4, frames);
        TempTree tree;
        tree.file("a.mp3", mp3With(tag, 65, std::nullopt));
        const QByteArray audio = readFile(tree.at("a.mp3")).mid(tag.size());
        Session s(tree);
        s.click({"a.mp3"});
        QCOMPARE(s.fields(true), (QStringList{longTitle, "Interpret", "Album", "2013", "3/12", "", "Rock", "1:05"}));
        QCOMPARE(s.fields().mid(0, 7), (QStringList{"", "", "", "", "", "", ""}));
        QVERIFY(!s->btChanges->isEnabled());

        Session::type(s.box("title", true), QString::fromUtf8("Neu – mit Gedankenstrich"));
        Session::type(s.box("comment", true), "Ein Kommentar");
        s.save();
        QVERIFY(s.script().shown.empty());
        QCOMPARE(s->stStatus->text(), QString("Gespeichert: a.mp3"));

        const QByteArray after = readFile(tree.at("a.mp3"));
        // Still ID3v2.4, the audio byte for byte behind the tag, no ID3v1 record added.
        QCOMPARE(after.left(4), QByteArray("ID3\x04", 4));
        QCOMPARE(after.mid(id3v2Size(after)), audio);
        // The frames the panel does not show, and the date it shows only the year of.
        for (const id3test::Bytes& kept : {pictureFrame(4), privateFrame(4), textFrame(4, "TDRC", "2013-05-01"),
                                           textFrame(4, "TCON", "(17)Rock"), textFrame(4, "TRCK", "3/12")})
            QVERIFY(after.left(id3v2Size(after)).contains(qbytes(kept)));

        TID3v2Tag reread;
        QCOMPARE(reread.ReadFromFile(tree.at("a.mp3").toStdU16String()), MP3ERR_None);
        QCOMPARE(reread.Version().Major, std::uint8_t{4});
        QCOMPARE(qt(reread.GetTitle()), QString::fromUtf8("Neu – mit Gedankenstrich"));
        QCOMPARE(qt(reread.GetStandardComment()), QString("Ein Kommentar"));
        QCOMPARE(qt(reread.GetArtist()), QString("Interpret"));
    }

    // A file without an ID3v2 tag gets one (ID3v2.3) only when something is saved into its
    // column.
    void id3v2TagIsMadeOnlyWhenChosen()
    {
        TempTree tree;
        tree.file("a.mp3", mp3With({}, 5, Sample));
        Session s(tree);
        s.click({"a.mp3"});
        Session::type(s->edTitel, "Nur ID3v1");
        s.save();
        QVERIFY(!readFile(tree.at("a.mp3")).startsWith("ID3"));

        QCOMPARE(s.fields(true).mid(0, 7), (QStringList{"", "", "", "", "", "", ""}));
        Session::type(s.box("title", true), "Jetzt ID3v2");
        Session::type(s.box("track", true), "3/12");
        s.save();
        TID3v2Tag reread;
        QCOMPARE(reread.ReadFromFile(tree.at("a.mp3").toStdU16String()), MP3ERR_None);
        QCOMPARE(qt(reread.GetTitle()), QString("Jetzt ID3v2"));
        QCOMPARE(qt(reread.GetTrack()), QString("3/12"));
        // The ID3v1 record kept what the first save wrote.
        QCOMPARE(lastRecord(tree.at("a.mp3")).mid(3, 30), QByteArray("Nur ID3v1").leftJustified(30, '\0'));
        QCOMPARE(s->stTags->text(), QString("ID3v1.1 + ID3v2.3"));
        QCOMPARE(s->Panel3->lbID3v2->text(), QString("ID3v2.3"));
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
        QCOMPARE(s->stStatus->text(), QString("Gespeichert: a.mp3"));

        // The second save finds no device open and writes all the same.
        Session::type(s->edTitel, "Zweiter");
        QVERIFY(s->stStatus->text().isEmpty());
        s.save();
        QCOMPARE(lastRecord(tree.at("a.mp3")).mid(3, 30), QByteArray("Zweiter").leftJustified(30, '\0'));
        QVERIFY(!s->btChanges->isEnabled());
        QVERIFY(s.player()->isVisible());
        QVERIFY(s.script().shown.empty());
    }

    void withoutACurrentNodeClickAndSaveOnlyMoveTheFocus()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        TestWindow w({tree.root()});
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        // No scan yet: the tree is empty, and the fields can be typed into all the same.
        Session::type(w->edTitel, "Titel");
        QTest::mouseClick(w->TreeView1->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(w->edTitel->text(), QString("Titel"));
        QVERIFY(w->Panel3->PanelPath().empty());
        // No file, nothing to save; the button's click (its shortcut, say) only moves the focus.
        QVERIFY(!w->btChanges->isEnabled());
        w->edTitel->setFocus();
        w->btChangesClick(w->btChanges);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->TreeView1));
        QCOMPARE(readFile(tree.at("a.mp3")), mp3OfSeconds(65, Sample));
        QVERIFY(w.script->shown.empty());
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

    // A tag cut short: the panel says why in German beside the tags, offers the other tag, and
    // saves into it.
    void aTagThatCannotBeReadIsNamedWithItsReasonAndTheOtherTagStaysEditable()
    {
        TempTree tree;
        // The ID3v2 header claims 100000 bytes of tag; the file holds 168.
        tree.file("b.mp3", QByteArray("ID3\x03\x00\x00\x00\x06\x0D\x20", 10) + QByteArray(30, 'x') + record(Sample));
        Session s(tree);
        s.click({"b.mp3"});
        QCOMPARE(s->Panel3->PanelPath(), tree.at("b.mp3").toStdU16String());
        QVERIFY(s->edTitel->isEnabled());
        QVERIFY(!s.box("title", true)->isEnabled());
        QCOMPARE(s->stTags->text(), QString("nur ID3v1.1 (ID3v2 nicht lesbar)"));
        const QString reason = QString::fromUtf8("Das ID3v2-Tag von „%1“ kann nicht gelesen werden: Datei ist zu kurz "
                                                 "oder beschädigt.").arg(tree.at("b.mp3"));
        QCOMPARE(s->stTags->toolTip(), reason);
        QCOMPARE(s->Panel3->lbID3v2->toolTip(), reason);
        QCOMPARE(s.fields().mid(0, 7), (QStringList{"Lied", "Band", "Album", "2013", "7", "Kommentar", "Rock"}));

        Session::type(s->edTitel, "Neu");
        s.save();
        QCOMPARE(lastRecord(tree.at("b.mp3")).mid(3, 30), QByteArray("Neu").leftJustified(30, '\0'));
        QCOMPARE(readFile(tree.at("b.mp3")).left(40), QByteArray("ID3\x03\x00\x00\x00\x06\x0D\x20", 10) + QByteArray(30, 'x'));
    }

    // A file that cannot be opened ends the click with its German reason; the rest of the click
    // does not run.
    void aFileThatCannotBeOpenedEndsTheClickWithItsReason()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(65, Sample));
        Session s(tree);
        ::chmod(tree.at("a.mp3").toStdString().c_str(), 0);
        unprivileged::openToOthers(tree.path().toStdString());
        {
            unprivileged::AsOrdinaryUser user;
            QVERIFY(user.active());
            s.click({"a.mp3"});
        }
        QCOMPARE(s.script().count(ShownBox::Error), std::size_t{1});
        QCOMPARE(s.script().shown.back().text,
                 QString::fromUtf8("Die Datei „%1“ kann nicht geöffnet werden: Zugriff verweigert.").arg(tree.at("a.mp3")));
        QVERIFY(s.player()->isHidden());
        QVERIFY(!s.player()->isOpen());
        QVERIFY(s->Panel3->PanelPath().empty());
        QVERIFY(!s->btChanges->isEnabled());
    }

    // The details line: MPEG version and layer, bitrate and how it was found, sample rate,
    // channel mode, file size and tags.
    void theDetailsLineNamesTheStreamAndHowItsBitrateWasFound_data()
    {
        using namespace mp3builder;
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("parts");
        const auto joined = [](const Bytes& a, const Bytes& b) { return bytes(a) + bytes(b); };
        QTest::newRow("CBR, mono") << bytes(cbrStream(Mpeg2Layer3_64k_22050_Mono, 100)) + record(Sample)
                                   << QStringList{"MPEG-2 Layer III", "64 kbit/s (CBR)", "22050 Hz", "Mono",
                                                  "20.928 Bytes", "Tags: ID3v1.1"};
        QTest::newRow("Xing header") << joined(xingFrame(Mpeg1Layer3_128k_44100, 400), cbrStream(Mpeg1Layer3_128k_44100, 60))
                                     << QStringList{"MPEG-1 Layer III", "(VBR, Xing-Kopf)", "44100 Hz", "Joint Stereo",
                                                    "25.437 Bytes", "kein Tag"};
        QTest::newRow("Info header") << joined(xingFrame(Mpeg1Layer3_128k_44100, 60, "Info"), cbrStream(Mpeg1Layer3_128k_44100, 60))
                                     << QStringList{"128 kbit/s (CBR, Info-Kopf)"};
        QTest::newRow("VBRI header") << joined(vbriFrame(Mpeg1Layer3_128k_44100, 400), cbrStream(Mpeg1Layer3_128k_44100, 60))
                                     << QStringList{"(VBR, VBRI-Kopf)"};
        QTest::newRow("no frame") << bytes(emptyId3v2Tag(20)) + bytes(junk(3000)) + record(Sample)
                                  << QStringList{"kein MPEG-Audio-Frame gefunden", "3.158 Bytes"};
    }
    void theDetailsLineNamesTheStreamAndHowItsBitrateWasFound()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, parts);
        TempTree tree;
        tree.file("a.mp3", file);
        Session s(tree);
        s.click({"a.mp3"});
        const QString shown = s->Panel3->stDetails->text();
        for (const QString& part : parts)
            QVERIFY2(shown.contains(part), qPrintable(shown + " / " + part));
    }

    // ---- several files at once ----

    // Three files that share all but title and album: the shared values show, the others are
    // empty with the placeholder, and a save writes the edited field only, into every file.
    void aSelectionShowsWhatItsFilesShareAndSavesOnlyTheEditedField()
    {
        TempTree tree;
        QList<QByteArray> before;
        for (const char* name : {"a", "b", "c"}) {
            Id3v1 tag = Sample;
            tag.title = QByteArray("Lied ") + name;
            tag.album = QByteArray("Album ") + name;
            tree.file(QString("%1.mp3").arg(name), mp3OfSeconds(5, tag));
            before << readFile(tree.at(QString("%1.mp3").arg(name)));
        }
        Session s(tree);
        s.select({"a.mp3", "b.mp3", "c.mp3"});
        QCOMPARE(s->Panel3->stSelection->text(), QString::fromUtf8("3 Dateien ausgewählt"));
        QCOMPARE(s.fields().mid(0, 7), (QStringList{"", "Band", "", "2013", "7", "Kommentar", "Rock"}));
        for (const char* name : {"title", "album"})
            QCOMPARE(s.box(name)->placeholderText(), QString::fromUtf8("‹verschieden›"));
        QVERIFY(s.box("artist")->placeholderText().isEmpty());
        QVERIFY(s.player()->isHidden());
        QVERIFY(!s->btChanges->isEnabled());

        Session::type(s->edInterpret, "Chor");
        s.save();
        QVERIFY(s.script().shown.empty());
        QCOMPARE(s->stStatus->text(), QString("Gespeichert: 3 Dateien"));
        for (int i = 0; i < 3; ++i) {
            QByteArray expected = before[i];
            expected.replace(expected.size() - 128 + 33, 30, QByteArray("Chor").leftJustified(30, '\0'));
            QCOMPARE(readFile(tree.at(QString("%1.mp3").arg(QChar('a' + i)))), expected);
        }
        // The panel shows the files as they are now, the differing fields still differing.
        QCOMPARE(s->edInterpret->text(), QString("Chor"));
        QCOMPARE(s->edAlbum->placeholderText(), QString::fromUtf8("‹verschieden›"));
        QVERIFY(!s->btChanges->isEnabled());
    }

    // A folder in the selection stands for the MP3 files below it, at every depth; the question
    // about unsaved edits names every file; Ctrl+A selects the nodes of the current folder.
    void aFolderInTheSelectionStandsForItsFiles()
    {
        TempTree tree;
        for (const char* name : {"Album/a.mp3", "Album/CD2/b.mp3", "x.mp3", "y.mp3"})
            tree.file(name, mp3OfSeconds(5, Sample));
        const QByteArray untouched = readFile(tree.at("x.mp3"));
        Session s(tree);
        s.click({"y.mp3"});
        s.click({"Album"}, Qt::ControlModifier);
        QTRY_COMPARE(s->Panel3->PanelPaths().size(), std::size_t{3});
        const std::set<std::u16string> shown(s->Panel3->PanelPaths().begin(), s->Panel3->PanelPaths().end());
        QCOMPARE(shown, (std::set<std::u16string>{tree.at("Album/a.mp3").toStdU16String(),
                                                   tree.at("Album/CD2/b.mp3").toStdU16String(),
                                                   tree.at("y.mp3").toStdU16String()}));

        Session::type(s->edComment, "Neu");
        s.script().nextSaveAnswer(SaveAnswer::Cancel);
        s.click({"x.mp3"});
        QCOMPARE(s.questions().size(), std::size_t{1});
        for (const char* name : {"Album/a.mp3", "Album/CD2/b.mp3", "y.mp3"})
            QVERIFY2(s.questions().front().text.contains(tree.at(name)), name);
        QCOMPARE(s->Panel3->PanelPaths().size(), std::size_t{3});
        QVERIFY(s.node({"Album"})->isSelected() && s.node({"y.mp3"})->isSelected());

        s.save();
        for (const char* name : {"Album/a.mp3", "Album/CD2/b.mp3", "y.mp3"})
            QCOMPARE(lastRecord(tree.at(name)).mid(97, 28), QByteArray("Neu").leftJustified(28, '\0'));
        QCOMPARE(readFile(tree.at("x.mp3")), untouched);

        s.click({"Album", "a.mp3"});
        QTest::keyClick(s->TreeView1, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(s.node({"Album", "CD2"})->isSelected());
        QVERIFY(!s.node({"x.mp3"})->isSelected());
        QTRY_COMPARE(s->Panel3->stSelection->text(), QString::fromUtf8("2 Dateien ausgewählt"));
    }

    // A file that cannot be written is skipped and named with its reason; the others are saved.
    void aFileThatCannotBeWrittenIsSkippedAndTheOthersAreSaved()
    {
        TempTree tree;
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            tree.file(name, mp3OfSeconds(5, Sample));
        const QByteArray before = readFile(tree.at("b.mp3"));
        Session s(tree);
        s.select({"a.mp3", "b.mp3", "c.mp3"});
        Session::type(s->edTitel, "Neu");
        // b.mp3 may be read, not written; the others, and the folder for their journals, may
        // be written by anyone. The save's worker takes the identity of the thread that starts
        // it, so a root test saves as "nobody".
        ::chmod(tree.at("b.mp3").toStdString().c_str(), 0444);
        for (const char* name : {"a.mp3", "c.mp3"})
            ::chmod(tree.at(name).toStdString().c_str(), 0666);
        unprivileged::openToOthers(tree.path().toStdString(), true);
        {
            unprivileged::AsOrdinaryUser user;
            QVERIFY2(user.active(), "cannot check file access as another user");
            s.save();
        }
        QCOMPARE(s.script().shown.size(), std::size_t{1});
        QCOMPARE(s.script().shown.front().text,
                 QString::fromUtf8("2 von 3 Dateien gespeichert.\n1 Datei übersprungen:\n\n%1 (Zugriff verweigert)")
                     .arg(tree.at("b.mp3")));
        QCOMPARE(readFile(tree.at("b.mp3")), before);
        for (const char* name : {"a.mp3", "c.mp3"})
            QCOMPARE(lastRecord(tree.at(name)).mid(3, 30), QByteArray("Neu").leftJustified(30, '\0'));
    }

    // "Abbrechen" in the progress dialog stops the save before the next file and says how many
    // files were written; those keep the edit, the rest stay as they were.
    void aSaveCancelledInTheMiddleSaysHowManyFilesWereWritten()
    {
        TempTree tree;
        const QStringList names{"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"};
        for (const QString& name : names)
            tree.file(name, mp3OfSeconds(5, Sample));
        const QByteArray before = readFile(tree.at("a.mp3"));
        Session s(tree);
        s.select(names);
        Session::type(s->edAlbum, "Gemeinsam");

        // The worker waits before the third file until the dialog's "Abbrechen" was pressed.
        std::promise<void> pressed;
        const std::shared_future<void> released = pressed.get_future().share();
        std::atomic<int> files{0};
        s->LongWork().ItemHook = [&] {
            if (++files == 3)
                released.wait();
        };
        s->LongWork().ProgressDialogDelay = std::chrono::milliseconds(0);
        bool cancelled = false;
        QTimer::singleShot(0, s.w.form.get(), [&] {
            const auto dialog = [&] { return s->findChild<QProgressDialog*>("ProgressDialog"); };
            QTRY_VERIFY(dialog() && dialog()->isVisible());
            auto* cancel = dialog()->findChild<QPushButton*>();
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), QString("Abbrechen"));
            QTest::mouseClick(cancel, Qt::LeftButton);
            cancelled = true;
            pressed.set_value();
        });
        s.save();
        QVERIFY(cancelled);
        QCOMPARE(s.script().shown.size(), std::size_t{1});
        QCOMPARE(s.script().shown.front().text, QString("Speichern abgebrochen: 2 von 5 Dateien gespeichert."));
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(lastRecord(tree.at(names[i])).mid(63, 30),
                     (i < 2 ? QByteArray("Gemeinsam") : QByteArray("Album")).leftJustified(30, '\0'));
        QCOMPARE(readFile(tree.at("e.mp3")), before);
    }

    // "ID3v2 → ID3v1" takes what the record holds of each text and marks the fields it cut;
    // "ID3v1 → ID3v2" copies as they are.
    void copyingBetweenTheTagsMarksTheFieldsThatWereCut()
    {
        const QString longTitle = QString::fromUtf8("Ein Titel, der länger als dreißig Zeichen ist");
        const QByteArray tag = id3v2Tag(3, id3test::cat({utf16Frame(3, "TIT2", longTitle),
                                                         id3test::textFrame(3, "TPE1", "Chor"),
                                                         id3test::textFrame(3, "TCOM", "Komponist")}));
        TempTree tree;
        tree.file("a.mp3", mp3With(tag, 5, Sample));
        Session s(tree);
        s.click({"a.mp3"});
        QTest::mouseClick(s->Panel3->btCopyV2ToV1, Qt::LeftButton);
        QCOMPARE(s.fields().mid(0, 7), (QStringList{longTitle.left(30), "Chor", "", "", "", "", ""}));
        QVERIFY(s->edTitel->property("fitted").toBool());
        QVERIFY2(s->edTitel->toolTip().contains(QString::fromUtf8("gekürzt auf 30 von 45 Zeichen")),
                 qPrintable(s->edTitel->toolTip()));
        QVERIFY(!s->edInterpret->property("fitted").toBool());
        QVERIFY(s->btChanges->isEnabled());
        s.save();
        QVERIFY(s.script().shown.empty());
        QCOMPARE(lastRecord(tree.at("a.mp3")), record(Id3v1{longTitle.left(30).toLatin1(), "Chor", "", "", "", 0, 255}));
        QVERIFY(!s->edTitel->property("fitted").toBool());

        Session::type(s->edJahr, "1999");
        QTest::mouseClick(s->Panel3->btCopyV1ToV2, Qt::LeftButton);
        QCOMPARE(s.box("title", true)->text(), longTitle.left(30));
        QCOMPARE(s.box("year", true)->text(), QString("1999"));
        // A field the ID3v1 tag does not hold keeps its text.
        QCOMPARE(s.box("composer", true)->text(), QString("Komponist"));
    }

    // "Rückgängig" (and Ctrl+Z) gives every file of the last save its bytes back; a file that
    // changed since is left as it is and named.
    void undoRestoresEveryFileOfTheLastSave()
    {
        TempTree tree;
        const QStringList names{"a.mp3", "b.mp3", "c.mp3"};
        QList<QByteArray> before;
        for (const QString& name : names) {
            tree.file(name, mp3With(id3v2Tag(3, id3test::textFrame(3, "TIT2", name.toStdString())), 5, Sample));
            before << readFile(tree.at(name));
        }
        Session s(tree);
        s.select(names);
        QVERIFY(!s->Panel3->btUndo->isEnabled());
        Session::type(s->edAlbum, "Gemeinsam");
        Session::type(s.box("album", true), QString::fromUtf8("Gemeinsam – lang genug, um den Platz zu sprengen"));
        s.save();
        for (qsizetype i = 0; i < names.size(); ++i)
            QVERIFY(readFile(tree.at(names[i])) != before[i]);
        QVERIFY(s->Panel3->btUndo->isEnabled());
        s->TreeView1->setFocus();
        QTest::keyClick(s->TreeView1, Qt::Key_Z, Qt::ControlModifier);
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(readFile(tree.at(names[i])), before[i]);
        QCOMPARE(s->stStatus->text(), QString::fromUtf8("Rückgängig gemacht: 3 Dateien wiederhergestellt"));
        QCOMPARE(s->edAlbum->text(), QString("Album"));
        QVERIFY(!s->Panel3->btUndo->isEnabled());
        QVERIFY(s.script().shown.empty());

        // Saved again, then c.mp3 is changed by another program: undo leaves c.mp3 alone.
        Session::type(s->edAlbum, "Gemeinsam");
        s.save();
        QByteArray changed = readFile(tree.at("c.mp3"));
        changed.replace(changed.size() - 128 + 3, 5, "Fremd");
        tree.file("c.mp3", changed);
        QTest::mouseClick(s->Panel3->btUndo, Qt::LeftButton);
        QCOMPARE(readFile(tree.at("a.mp3")), before[0]);
        QCOMPARE(readFile(tree.at("b.mp3")), before[1]);
        QCOMPARE(readFile(tree.at("c.mp3")), changed);
        QCOMPARE(s.script().shown.size(), std::size_t{1});
        QCOMPARE(s.script().shown.front().text,
                 QString::fromUtf8("2 von 3 Dateien wiederhergestellt.\n1 Datei nicht wiederhergestellt:\n\n"
                                   "%1 (seit dem Speichern verändert, bleibt unverändert)").arg(tree.at("c.mp3")));
    }

    // Esc in an edited box takes it back to what was loaded: the file's text, or for a
    // selection whose files differ the empty box with its placeholder.
    void escTakesAnEditedBoxBackToItsLoadedValue()
    {
        TempTree tree;
        tree.file("a.mp3", mp3OfSeconds(5, Sample));
        Id3v1 other = Sample;
        other.title = "Anders";
        tree.file("b.mp3", mp3OfSeconds(5, other));
        Session s(tree);
        s.click({"a.mp3"});
        Session::type(s->edTitel, "Neu");
        QTest::keyClick(s->edTitel, Qt::Key_Escape);
        QCOMPARE(s->edTitel->text(), QString("Lied"));
        QVERIFY(!s->btChanges->isEnabled());

        s.select({"a.mp3", "b.mp3"});
        // An emptied box empties the field in both files.
        Session::type(s->edTitel, "X");
        QTest::keyClick(s->edTitel, Qt::Key_Backspace);
        QVERIFY(s->btChanges->isEnabled());
        QVERIFY(s->edTitel->placeholderText().isEmpty());
        QTest::keyClick(s->edTitel, Qt::Key_Escape);
        QCOMPARE(s->edTitel->text(), QString());
        QCOMPARE(s->edTitel->placeholderText(), QString::fromUtf8("‹verschieden›"));
        QVERIFY(!s->btChanges->isEnabled());
        QVERIFY(s.questions().empty());
    }

    // A stress test: clicking quickly from file to file, playing now and then, so the player
    // is opened and closed while the media backend is still setting up the previous file.
    // The pauses between clicks vary on purpose; what is checked holds for every timing.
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
