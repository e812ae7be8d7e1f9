// The cover view of the track panel: a file's front cover with its size and kind, a new one set
// from a picture file (file dialog or a drop onto the thumbnail), removed, saved into a file; a
// selection's common cover or "‹verschieden›"; files it refuses. The choice goes into a save
// through the core, which must leave the other frames and the audio as they were.
#include "app/CoverView.h"
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/WindowTestSupport.h"

#include "util/AlbumSave.h"
#include "util/CoverPicture.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <filesystem>

using windowtest::DialogScript;
using windowtest::ScriptedDialogs;
using windowtest::ShownBox;
using windowtest::TempTree;

namespace {

using id3test::Bytes;
using id3test::ascii;
using id3test::cat;

// A picture of width x height in the format ("PNG", "JPEG"), made here.
Bytes image(int width, int height, const char* format, QColor colour)
{
    // The expected byte counts in the info texts are taken from these same encoded bytes, so no
    // size is written into the tests.
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return Bytes(encoded.begin(), encoded.end());
}

// An ID3v2.3 picture frame.
Bytes apic(const std::string& mime, int type, const Bytes& picture)
{
    // Body: encoding byte 0, the MIME type and its closing zero, the picture type (3 for the front
    // cover, 4 for the back cover, as ID3v2 numbers them), the description "Bild" and its zero,
    // then the picture bytes.
    return id3test::frame(3, "APIC", cat({id3test::bytes({0}), ascii(mime), id3test::bytes({0, type}), ascii("Bild"),
                                          id3test::bytes({0}), picture}));
}

// An MP3 file: an ID3v2.3 tag with the frames and some padding, MPEG audio and an ID3v1 record.
struct Track {
    // The whole ID3v2 tag, its 10-byte header included.
    Bytes tag;
    Bytes rest;   // the audio and the record: what follows the tag
    Bytes all() const { return cat({tag, rest}); }
};

Track track(const std::vector<Bytes>& frames)
{
    Bytes body;
    for (const Bytes& frame : frames)
        body = cat({body, frame});
    // The 64 zeros are padding inside the tag body, so the frames do not end the tag; split finds
    // the tag's end from its header's size, not from the last frame.
    body = cat({body, id3test::zeros(64)});
    // An ID3v1 record of 128 bytes: "TAG" (3) plus "Lied" (4) plus 121 zeros.
    Bytes record = cat({ascii("TAG"), ascii("Lied"), id3test::zeros(125 - 4)});
    // The audio from mp3builder's MPEG 1 Layer III preset and the record form rest, which every
    // save must leave byte for byte.
    return {id3test::tag(3, 0, body), cat({mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 20), record})};
}

// The tag bytes at the start of a file and the bytes behind them.
std::pair<Bytes, Bytes> split(const Bytes& file)
{
    // Fewer than 10 bytes cannot hold an ID3v2 header; the empty pair then fails the test's check
    // on tagAfter.
    if (file.size() < 10)
        return {};
    // Bytes 6 to 9 hold the tag size as a syncsafe integer, 7 bits per byte, without the 10-byte
    // header. Example: 00 00 02 01 gives 2 << 7 | 1 = 257, so the tag ends at byte 267.
    const std::size_t size = 10 + (std::size_t(file[6]) << 21 | std::size_t(file[7]) << 14 |
                                   std::size_t(file[8]) << 7 | std::size_t(file[9]));
    // A size beyond the file also gives the empty pair instead of a read past the end.
    if (size > file.size())
        return {};
    return {Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)),
            Bytes(file.begin() + static_cast<std::ptrdiff_t>(size), file.end())};
}

bool holds(const Bytes& haystack, const Bytes& needle)
{
    // A frame counts as kept only when all of its bytes appear together and in order.
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

QString fileName(const TempTree& tree, const char* name)
{
    return tree.at(QString::fromLatin1(name));
}

void writeFile(const QString& path, const Bytes& bytes)
{
    id3test::writeAll(path.toStdString(), bytes);
}

// Drops the files onto target as a drag from a file manager would; whether target took them.
bool drop(QWidget* target, const QList<QUrl>& urls)
{
    // As in a real drag, the enter event must be accepted first; when target refuses it, the drop
    // is never sent and the result is false.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    // QDropEvent takes a QPointF and the enter event a QPoint; both point at the centre of target.
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

// The view with dialogs the test answers.
struct View {
    // The script is shared with dialogs, so a test can queue answers with nextFile before a click
    // and read what was shown after it.
    std::shared_ptr<DialogScript> script = std::make_shared<DialogScript>();
    ScriptedDialogs dialogs{script};
    CoverView view;
    View() { view.SetDialogs(&dialogs); }
};

// The codecs of the attached pictures as ffprobe, another program, reads them from the file.
QStringList picturesByFfprobe(const QString& path)
{
    // A failed start, a timeout or a non-zero exit returns a single entry holding the error text,
    // which then fails the comparison with the expected list and shows why.
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                           QStringLiteral("stream=codec_name:stream_disposition=attached_pic"),
                                           QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return {QStringLiteral("ffprobe failed: ") + QString::fromUtf8(probe.readAllStandardError())};
    QStringList pictures;
    // With csv=p=0 each stream becomes a line such as "mjpeg,1": the codec name, then the
    // attached_pic disposition; only lines ending in ",1" are pictures.
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.endsWith(QStringLiteral(",1")))
            pictures << line.section(QLatin1Char(','), 0, 0);
    // Sorted so that the result does not depend on the order of the frames in the tag.
    pictures.sort();
    return pictures;
}

// The sizes 2 × 3, 4 × 4 and 5 × 4 are the ones the info texts below must show.
const Bytes FrontPng = image(2, 3, "PNG", Qt::red);
const Bytes BackPng = image(4, 4, "PNG", Qt::blue);
const Bytes NewJpeg = image(5, 4, "JPEG", Qt::green);

} // namespace

// Each slot with a _data twin runs once per row of its table; QFETCH takes the row's columns by
// name.
class CoverViewTest : public QObject {
    Q_OBJECT

private slots:
    // The three ways of choosing, each saved through the core: the front cover changes, and the
    // other frames (text, an unknown frame, a back cover) and the audio stay byte for byte.
    void aChosenCoverIsSavedAndEverythingElseStays_data()
    {
        // frontBefore and backBefore choose the file's pictures; the three info columns are the
        // view's text after loading, after the action and after loading the saved file;
        // ffprobeAfter lists the codecs of the pictures the file ends up with.
        QTest::addColumn<bool>("frontBefore");
        QTest::addColumn<bool>("backBefore");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("infoBefore");
        QTest::addColumn<QString>("infoChosen");
        QTest::addColumn<QString>("infoSaved");
        QTest::addColumn<QStringList>("ffprobeAfter");
        // The info text is width × height in pixels, then the byte count and the picture's kind.
        const QString newInfo = QStringLiteral("5 \u00d7 4 Pixel\n%1 Bytes, JPEG").arg(NewJpeg.size());
        const QString frontInfo = QStringLiteral("2 \u00d7 3 Pixel\n%1 Bytes, PNG").arg(FrontPng.size());
        QTest::newRow("set through the dialog")
            << false << false << "dialog" << "kein Bild" << newInfo << newInfo << QStringList{"mjpeg"};
        // The drop replaces the red PNG front cover while the back cover stays, so ffprobe sees a
        // JPEG (mjpeg) and a PNG.
        QTest::newRow("replaced by a drop")
            << true << true << "drop" << frontInfo << newInfo << newInfo << QStringList{"mjpeg", "png"};
        // With the front cover gone, the back cover is the first picture: the one shown.
        QTest::newRow("removed") << true << true << "remove" << frontInfo << "kein Bild"
                                 << QStringLiteral("4 \u00d7 4 Pixel\n%1 Bytes, PNG").arg(BackPng.size())
                                 << QStringList{"png"};
    }
    void aChosenCoverIsSavedAndEverythingElseStays()
    {
        QFETCH(bool, frontBefore);
        QFETCH(bool, backBefore);
        QFETCH(QString, action);
        QFETCH(QString, infoBefore);
        QFETCH(QString, infoChosen);
        QFETCH(QString, infoSaved);
        QFETCH(QStringList, ffprobeAfter);
        TempTree tree;
        const Bytes title = id3test::textFrame(3, "TIT2", "Lied");
        // A frame the reader does not know, with flag bytes 0 and 0; it must come through the save
        // unchanged.
        const Bytes unknown = id3test::frame(3, "XLWK", ascii("eigene Bytes"), 0x00, 0x00);
        const Bytes back = apic("image/png", 4, BackPng);
        const Bytes front = apic("image/png", 3, FrontPng);
        std::vector<Bytes> frames{title};
        // The front cover, when present, sits between the title and the unknown frame, so removing
        // or replacing it changes the middle of the tag.
        if (frontBefore)
            frames.push_back(front);
        frames.push_back(unknown);
        if (backBefore)
            frames.push_back(back);
        const Track before = track(frames);
        const QString mp3 = fileName(tree, "a.mp3");
        const QString jpeg = fileName(tree, "neu.jpg");
        writeFile(mp3, before.all());
        writeFile(jpeg, NewJpeg);

        View v;
        // The spy is attached before Load, so the count of 1 after the action also shows that
        // loading does not emit changed.
        QSignalSpy changed(&v.view, &CoverView::changed);
        const LoadedTrack loaded = loadTrack(mp3.toStdU16String());
        QVERIFY(loaded.ok());
        v.view.Load(loaded);
        QCOMPARE(v.view.cvInfo->text(), infoBefore);
        // The button's label tells whether a cover would be replaced or added; removal is offered
        // only when there is a front cover.
        QCOMPARE(v.view.cvSet->text(), frontBefore ? QStringLiteral("Bild ersetzen\u2026") : QStringLiteral("Bild setzen\u2026"));
        QCOMPARE(v.view.cvRemove->isEnabled(), frontBefore);
        QVERIFY(!v.view.cvReset->isEnabled());
        QVERIFY(!v.view.Changed());

        if (action == QStringLiteral("dialog")) {
            // The answer is queued before the click, and the file dialog the click opens returns
            // jpeg.
            v.script->nextFile(jpeg);
            QTest::mouseClick(v.view.cvSet, Qt::LeftButton);
            QCOMPARE(v.script->count(ShownBox::File), std::size_t(1));
        } else if (action == QStringLiteral("drop")) {
            QVERIFY(v.view.cvThumb->acceptDrops());
            QVERIFY(drop(v.view.cvThumb, {QUrl::fromLocalFile(jpeg)}));
        } else {
            QTest::mouseClick(v.view.cvRemove, Qt::LeftButton);
        }
        // Every way of choosing emits changed once, enables reset and shows no error box.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(v.view.cvInfo->text(), infoChosen);
        QVERIFY(v.view.cvReset->isEnabled());
        QCOMPARE(v.script->count(ShownBox::Error), std::size_t(0));

        TrackEdits edits;
        // ApplyTo puts the view's choice into the edits; the save itself then goes through the
        // core alone.
        v.view.ApplyTo(edits);
        const SaveResult saved = saveTrackEdits(mp3.toStdU16String(), edits, SaveOptions{});
        QVERIFY(saved.saved());

        const Bytes after = id3test::readAll(mp3.toStdString());
        const auto [tagAfter, restAfter] = split(after);
        QVERIFY(!tagAfter.empty());
        QVERIFY2(restAfter == before.rest, "the audio and the ID3v1 record are as they were");
        for (const Bytes* kept : {&title, &unknown})
            QVERIFY2(holds(tagAfter, *kept), "a frame the cover does not touch is kept byte for byte");
        QCOMPARE(holds(tagAfter, back), backBefore);
        // The old front frame must be gone in every row, also when it is replaced, since the new
        // picture is a JPEG.
        QCOMPARE(holds(tagAfter, front), false);
        const LoadedTrack reread = loadTrack(mp3.toStdU16String());
        QVERIFY(reread.cover);
        // After a removal the back cover (type 4) is the only picture and is the cover the reader
        // reports; otherwise it is the new JPEG with type 3.
        QCOMPARE(reread.cover->data, action == QStringLiteral("remove") ? BackPng : NewJpeg);
        QCOMPARE(reread.cover->pictureType, std::uint8_t(action == QStringLiteral("remove") ? 4 : 3));
        // pictureCount must equal the number of pictures ffprobe finds: 1 in the dialog and remove
        // rows, 2 in the drop row.
        QCOMPARE(reread.pictureCount, std::size_t(ffprobeAfter.size()));
        // The view shows what the file now holds.
        v.view.Load(reread);
        QCOMPARE(v.view.cvInfo->text(), infoSaved);
        // ffprobe, reading the file apart from this library, must find the same pictures.
        QCOMPARE(picturesByFfprobe(mp3), ffprobeAfter);
    }

    void resetForgetsTheChoice()
    {
        View v;
        // A selection's common cover is loaded directly, with no file behind it.
        v.view.Load(CommonCover::Same, CoverPicture{"image/png", 3, u"", FrontPng});
        const QString loaded = v.view.cvInfo->text();
        QSignalSpy changed(&v.view, &CoverView::changed);
        QTest::mouseClick(v.view.cvRemove, Qt::LeftButton);
        QCOMPARE(v.view.Op(), TrackEdits::CoverOp::Remove);
        QCOMPARE(v.view.cvState->text(), QStringLiteral("wird beim Speichern entfernt"));
        QTest::mouseClick(v.view.cvReset, Qt::LeftButton);
        QCOMPARE(v.view.Op(), TrackEdits::CoverOp::Keep);
        QCOMPARE(v.view.cvInfo->text(), loaded);
        QVERIFY(!v.view.cvReset->isEnabled());
        // Both the removal and the reset emit changed.
        QCOMPARE(changed.count(), 2);
        TrackEdits edits;
        // Edits preset to Remove show that ApplyTo writes Keep after a reset instead of leaving
        // the field as it was.
        edits.cover = TrackEdits::CoverOp::Remove;
        v.view.ApplyTo(edits);
        QCOMPARE(edits.cover, TrackEdits::CoverOp::Keep);
    }

    // A new cover chosen for a file without one and removed again leaves nothing to do.
    void removingANewCoverOfAFileWithoutOneKeepsTheFile()
    {
        TempTree tree;
        const QString jpeg = fileName(tree, "neu.jpg");
        writeFile(jpeg, NewJpeg);
        View v;
        v.view.Load(CommonCover::None, std::nullopt);
        QVERIFY(v.view.SetFromFile(jpeg));
        QCOMPARE(v.view.Op(), TrackEdits::CoverOp::Set);
        // A new cover removed again on a file that had none falls back to Keep, not Remove: the
        // file has nothing to remove.
        QTest::mouseClick(v.view.cvRemove, Qt::LeftButton);
        QCOMPARE(v.view.Op(), TrackEdits::CoverOp::Keep);
        QVERIFY(!v.view.Changed());
    }

    void aDropOfAnythingButOneFileIsNotTaken()
    {
        TempTree tree;
        const QString jpeg = fileName(tree, "neu.jpg");
        writeFile(jpeg, NewJpeg);
        View v;
        // No file shown yet: nothing to set a cover in.
        QVERIFY(!drop(v.view.cvThumb, {QUrl::fromLocalFile(jpeg)}));
        v.view.Load(CommonCover::None, std::nullopt);
        // A drop of two files is refused, even of the same file twice, and so is a URL that is not
        // a local file.
        QVERIFY(!drop(v.view.cvThumb, {QUrl::fromLocalFile(jpeg), QUrl::fromLocalFile(jpeg)}));
        QVERIFY(!drop(v.view.cvThumb, {QUrl(QStringLiteral("https://example.org/cover.jpg"))}));
        // None of the refused drops changed the choice.
        QCOMPARE(v.view.Op(), TrackEdits::CoverOp::Keep);
        QVERIFY(drop(v.view.cvThumb, {QUrl::fromLocalFile(jpeg)}));
        QCOMPARE(v.view.NewCover().data, NewJpeg);
        QCOMPARE(v.view.NewCover().mime, std::string("image/jpeg"));
        // A dropped picture becomes the front cover, with the JPEG's MIME type.
        QCOMPARE(v.view.NewCover().pictureType, FrontCoverType);
    }

    void aFileThatIsNoUsablePictureIsRefusedInGerman_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("text") << "lied.txt" << "ist kein JPEG- oder PNG-Bild";
        QTest::newRow("GIF") << "bild.gif" << "ist kein JPEG- oder PNG-Bild";
        QTest::newRow("above 16 MiB") << "gross.jpg" << "ist gr\u00f6\u00dfer als 16 MiB";
        QTest::newRow("missing") << "fehlt.jpg" << "l\u00e4sst sich nicht lesen";
        QTest::newRow("a folder") << "Ordner.jpg" << "l\u00e4sst sich nicht lesen";
    }
    void aFileThatIsNoUsablePictureIsRefusedInGerman()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        TempTree tree;
        // All five files are made for every row; only the row's file is answered in the dialog.
        writeFile(fileName(tree, "lied.txt"), ascii("kein Bild"));
        // The GIF signature, a 2 by 2 screen descriptor and the trailer: a picture format the view
        // must still refuse as neither JPEG nor PNG.
        writeFile(fileName(tree, "bild.gif"), cat({ascii("GIF89a"), id3test::bytes({2, 0, 2, 0, 0, 0, 0}), ascii(";")}));
        // JPEG's first bytes, then one byte more than a cover may have (a sparse file).
        writeFile(fileName(tree, "gross.jpg"), id3test::bytes({0xFF, 0xD8, 0xFF, 0xE0}));
        // resize_file extends the 4 bytes with zeros to one byte over the limit, so the size is
        // the reason for the refusal.
        std::filesystem::resize_file(fileName(tree, "gross.jpg").toStdString(), MaxCoverFileBytes + 1);
        // A folder with a picture's name must be refused as unreadable, like a missing file.
        tree.folder(QStringLiteral("Ordner.jpg"));

        View v;
        const CoverPicture loaded{"image/png", 3, u"", FrontPng};
        v.view.Load(CommonCover::Same, loaded);
        const QString info = v.view.cvInfo->text();
        QSignalSpy changed(&v.view, &CoverView::changed);
        v.script->nextFile(fileName(tree, qPrintable(file)));
        QTest::mouseClick(v.view.cvSet, Qt::LeftButton);

        // One error box with the German prefix, the reason and the file name; the choice, the
        // shown info and the changed count stay as they were.
        QCOMPARE(v.script->count(ShownBox::Error), std::size_t(1));
        const QString shown = v.script->shown.back().text;
        QVERIFY2(shown.startsWith(QStringLiteral("Das Bild wurde nicht gesetzt: ")), qPrintable(shown));
        QVERIFY2(shown.contains(message), qPrintable(shown));
        QVERIFY2(shown.contains(file), qPrintable(shown));
        QCOMPARE(v.view.Op(), TrackEdits::CoverOp::Keep);
        QCOMPARE(v.view.cvInfo->text(), info);
        QCOMPARE(changed.count(), 0);
    }

    // What a selection shows, and what it offers.
    void aSelectionShowsItsCommonCover_data()
    {
        QTest::addColumn<int>("first");    // 0: no cover, 1: the red one, 2: the blue one
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("info");
        QTest::addColumn<bool>("removable");
        QTest::addColumn<bool>("savable");
        const QString red = QStringLiteral("2 \u00d7 3 Pixel\n%1 Bytes, PNG").arg(FrontPng.size());
        QTest::newRow("the same cover") << 1 << 1 << red << true << true;
        QTest::newRow("different covers") << 1 << 2 << "\u2039verschieden\u203a" << true << false;
        QTest::newRow("one without") << 0 << 1 << "\u2039verschieden\u203a" << true << false;
        QTest::newRow("none") << 0 << 0 << "kein Bild" << false << false;
    }
    void aSelectionShowsItsCommonCover()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(QString, info);
        QFETCH(bool, removable);
        QFETCH(bool, savable);
        const auto made = [](int which) {
            LoadedTrack loaded;
            if (which > 0)
                loaded.cover = CoverPicture{"image/png", 3, u"", which == 1 ? FrontPng : BackPng};
            loaded.pictureCount = which > 0 ? 1 : 0;
            return loaded;
        };
        View v;
        // Three tracks, the first one repeated: the result depends only on whether first and
        // second agree, e.g. rows 1 and 2 give ‹verschieden›.
        v.view.Load(std::vector<LoadedTrack>{made(first), made(second), made(first)});
        QCOMPARE(v.view.cvInfo->text(), info);
        // Removal is offered when any track has a cover; saving into a file only when all share
        // one picture, the one shown.
        QCOMPARE(v.view.cvRemove->isEnabled(), removable);
        QCOMPARE(v.view.cvSave->isEnabled(), savable);
        // Setting a cover is offered in every row, also when no track has one.
        QVERIFY(v.view.cvSet->isEnabled());
        if (removable) {
            QTest::mouseClick(v.view.cvRemove, Qt::LeftButton);
            QCOMPARE(v.view.Op(), TrackEdits::CoverOp::Remove);
            QCOMPARE(v.view.cvInfo->text(), QStringLiteral("kein Bild"));
        }
    }

    void theShownCoverIsSavedIntoAFile()
    {
        TempTree tree;
        const QString jpeg = fileName(tree, "neu.jpg");
        writeFile(jpeg, NewJpeg);
        View v;
        // The third argument is the folder where the save dialog starts.
        v.view.Load(CommonCover::Same, CoverPicture{"image/png", 3, u"", FrontPng}, tree.path());
        const QString saved = fileName(tree, "titel.png");
        v.script->nextFile(saved);
        QTest::mouseClick(v.view.cvSave, Qt::LeftButton);
        QCOMPARE(v.script->shown.back().kind, ShownBox::File);
        // The dialog starts in the folder given, with a name of the picture's kind.
        QCOMPARE(v.script->shown.back().text, fileName(tree, "cover.png"));
        // The file holds exactly the picture's bytes.
        QCOMPARE(id3test::readAll(saved.toStdString()), FrontPng);

        // A new cover not saved yet is what is shown, and what goes into the file.
        QVERIFY(v.view.SetFromFile(jpeg));
        const QString second = fileName(tree, "zweit.jpg");
        v.script->nextFile(second);
        QTest::mouseClick(v.view.cvSave, Qt::LeftButton);
        QCOMPARE(id3test::readAll(second.toStdString()), NewJpeg);

        // A path through folders that do not exist: saving fails with an error box, and no folder
        // is made on the way.
        v.script->nextFile(fileName(tree, "kein/Ordner/bild.jpg"));
        QTest::mouseClick(v.view.cvSave, Qt::LeftButton);
        QCOMPARE(v.script->count(ShownBox::Error), std::size_t(1));
        QVERIFY2(v.script->shown.back().text.startsWith(QStringLiteral("Das Bild wurde nicht gespeichert.")),
                 qPrintable(v.script->shown.back().text));
        QVERIFY(!QFile::exists(fileName(tree, "kein")));
    }
};

// QTEST_MAIN creates the application object the widgets need and runs every private slot.
QTEST_MAIN(CoverViewTest)
#include "CoverView_test.moc"
