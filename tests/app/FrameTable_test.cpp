// "Weitere Felder": every ID3v2 frame of a file as a row with a German name; texts edited in
// place, frames removed and added as a user does it, the edits saved through the core with the
// frames nobody touched (one the program does not know among them) and the audio kept byte for
// byte; several files shown as a note that takes no edits.
#include "app/FrameTable.h"
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/WindowTestSupport.h"

#include "util/AlbumSave.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>

using windowtest::TempTree;

namespace {

using id3test::Bytes;
using id3test::ascii;
using id3test::cat;

Bytes withZero(std::string_view text)
{
    return cat({ascii(text), id3test::bytes({0})});
}

const Bytes Title = id3test::textFrame(3, "TIT2", "Lied");
const Bytes Mood = id3test::frame(3, "TXXX", cat({id3test::bytes({0}), withZero("Stimmung"), ascii("ruhig")}));
const Bytes Unknown = id3test::frame(3, "XLWK", ascii("eigene Bytes"));
const Bytes Private = id3test::frame(3, "PRIV", cat({withZero("liedwerk.example"), id3test::bytes({1, 2, 3})}));
const Bytes ArtistUrl = id3test::frame(3, "WOAR", ascii("http://band.example/"));

// The file: an ID3v2.3 tag of those frames with padding, then audio and an ID3v1 record.
Bytes tagBytes()
{
    return id3test::tag(3, 0, cat({Title, Mood, Unknown, Private, ArtistUrl, id3test::zeros(100)}));
}
Bytes restBytes()
{
    return cat({mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 10), ascii("TAG"), id3test::zeros(125)});
}

Bytes behindTheTag(const Bytes& file)
{
    const std::size_t size = 10 + (std::size_t(file[6]) << 21 | std::size_t(file[7]) << 14 |
                                   std::size_t(file[8]) << 7 | std::size_t(file[9]));
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(std::min(size, file.size())), file.end());
}

QString cell(const FrameTable& table, int row, int column)
{
    const QTableWidgetItem* item = table.ftFrames->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// The table's row of the frame with that id (the first), -1 for none.
int rowOf(const FrameTable& table, const char* id, const QString& description = {})
{
    for (int row = 0; row < table.ftFrames->rowCount(); ++row)
        if (cell(table, row, FrameTable::IdColumn) == QLatin1String(id) &&
            (description.isNull() || cell(table, row, FrameTable::DescriptionColumn) == description))
            return row;
    return -1;
}

// The cell editor open in the table, nullptr for none (a closed one is hidden at once and
// deleted later).
QWidget* openEditor(const FrameTable& table)
{
    for (QWidget* child : table.ftFrames->viewport()->findChildren<QWidget*>())
        if ((qobject_cast<QLineEdit*>(child) || qobject_cast<QPlainTextEdit*>(child)) && child->isVisible())
            return child;
    return nullptr;
}

// Opens the cell's editor with F2, as a user does; the editor, or nullptr when none opens.
QWidget* editCell(FrameTable& table, int row, int column)
{
    table.ftFrames->setFocus();
    table.ftFrames->setCurrentCell(row, column);
    QTest::keyClick(table.ftFrames, Qt::Key_F2);
    return openEditor(table);
}

// Types text over the line editor's text and confirms it with Enter.
bool typeLine(FrameTable& table, int row, int column, const QString& text)
{
    auto* editor = qobject_cast<QLineEdit*>(editCell(table, row, column));
    if (!editor)
        return false;
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Enter confirms through a queued call.
    return QTest::qWaitFor([&table] { return !openEditor(table); });
}

void chooseToAdd(FrameTable& table, const char* id)
{
    table.ftAddId->setCurrentIndex(table.ftAddId->findData(QString::fromLatin1(id)));
    QTest::mouseClick(table.ftAdd, Qt::LeftButton);
}

struct Shown {
    FrameTable table;
    Shown()
    {
        table.resize(560, 320);
        table.show();
    }
};

} // namespace

class FrameTableTest : public QObject {
    Q_OBJECT

private slots:
    void everyFrameIsListedWithItsGermanName()
    {
        TempTree tree;
        const QString mp3 = tree.at(QStringLiteral("a.mp3"));
        id3test::writeAll(mp3.toStdString(), cat({tagBytes(), restBytes()}));
        Shown s;
        s.table.Load(loadTrack(mp3.toStdU16String()).frames);
        QCOMPARE(s.table.title(), QStringLiteral("Weitere Felder"));
        QCOMPARE(s.table.ftFrames->rowCount(), 5);
        const QStringList ids{"TIT2", "TXXX", "XLWK", "PRIV", "WOAR"};
        const QStringList names{"Titel", "Benutzertext", "Unbekannt", "Privat", "Interpreten-URL"};
        for (int row = 0; row < 5; ++row) {
            QCOMPARE(cell(s.table, row, FrameTable::IdColumn), ids[row]);
            QCOMPARE(cell(s.table, row, FrameTable::KindColumn), names[row]);
        }
        QCOMPARE(cell(s.table, 0, FrameTable::ContentColumn), QStringLiteral("Lied"));
        QCOMPARE(cell(s.table, 1, FrameTable::DescriptionColumn), QStringLiteral("Stimmung"));
        QCOMPARE(cell(s.table, 1, FrameTable::ContentColumn), QStringLiteral("ruhig"));
        QCOMPARE(cell(s.table, 4, FrameTable::ContentColumn), QStringLiteral("http://band.example/"));
        // What is no text is said in German: the unknown frame's 12 bytes, the private frame's owner and data.
        QCOMPARE(cell(s.table, 2, FrameTable::ContentColumn), QStringLiteral("12 Bytes"));
        QCOMPARE(cell(s.table, 3, FrameTable::ContentColumn), QStringLiteral("liedwerk.example, 3 Bytes"));
        // The frames whose content is no text take no editor; nor does a loaded description.
        QVERIFY(!editCell(s.table, 2, FrameTable::ContentColumn));
        QVERIFY(!editCell(s.table, 3, FrameTable::ContentColumn));
        QVERIFY(!editCell(s.table, 1, FrameTable::DescriptionColumn));
        QVERIFY(s.table.Edits().empty());
        // The common frames to add, by German name.
        QStringList offered;
        for (int i = 0; i < s.table.ftAddId->count(); ++i)
            offered << s.table.ftAddId->itemText(i);
        QCOMPARE(offered, (QStringList{"Albuminterpret (TPE2)", "CD-Nummer (TPOS)", "Komponist (TCOM)", "BPM (TBPM)",
                                       "Liedtext (USLT)", "Benutzertext (TXXX)", "URL (WXXX)", "Interpreten-URL (WOAR)"}));
    }

    void editsRemovalsAndAdditionsAreSavedAndTheRestKept()
    {
        TempTree tree;
        const QString mp3 = tree.at(QStringLiteral("a.mp3"));
        id3test::writeAll(mp3.toStdString(), cat({tagBytes(), restBytes()}));
        Shown s;
        QSignalSpy changed(&s.table, &FrameTable::changed);
        s.table.Load(loadTrack(mp3.toStdU16String()).frames);

        QVERIFY(typeLine(s.table, rowOf(s.table, "TIT2"), FrameTable::ContentColumn, QStringLiteral("Neues Lied")));
        s.table.ftFrames->selectRow(rowOf(s.table, "PRIV"));
        QTest::mouseClick(s.table.ftRemove, Qt::LeftButton);
        QCOMPARE(rowOf(s.table, "PRIV"), -1);

        // Lyrics keep their line breaks: the editor takes several lines, Tab confirms.
        chooseToAdd(s.table, "USLT");
        auto* lyrics = qobject_cast<QPlainTextEdit*>(openEditor(s.table));
        QVERIFY2(lyrics, "adding a frame opens the editor of its text");
        QTest::keyClicks(lyrics, QStringLiteral("Zeile eins"));
        QTest::keyClick(lyrics, Qt::Key_Return);
        QTest::keyClicks(lyrics, QStringLiteral("Zeile zwei"));
        QTest::keyClick(lyrics, Qt::Key_Tab);
        QTRY_VERIFY(!openEditor(s.table));

        chooseToAdd(s.table, "TXXX");
        const int added = s.table.ftFrames->rowCount() - 1;
        QVERIFY(openEditor(s.table));
        QTest::keyClick(openEditor(s.table), Qt::Key_Escape);
        QVERIFY(typeLine(s.table, added, FrameTable::DescriptionColumn, QStringLiteral("Quelle")));
        QVERIFY(typeLine(s.table, added, FrameTable::ContentColumn, QStringLiteral("Kassette")));
        QVERIFY(changed.count() >= 4);

        const std::vector<FrameEdit> edits = s.table.Edits();
        QCOMPARE(edits.size(), std::size_t(4));
        QCOMPARE(edits[0].op, FrameEdit::Op::SetText);
        QCOMPARE(edits[0].index, std::size_t(0));
        QCOMPARE(edits[0].id, std::string("TIT2"));
        QCOMPARE(edits[0].text, std::u16string(u"Neues Lied"));
        QCOMPARE(edits[1].op, FrameEdit::Op::Remove);
        QCOMPARE(edits[1].index, std::size_t(3));
        QCOMPARE(edits[1].id, std::string("PRIV"));
        QCOMPARE(edits[2].op, FrameEdit::Op::Add);
        QCOMPARE(edits[2].id, std::string("USLT"));
        QCOMPARE(edits[2].text, std::u16string(u"Zeile eins\nZeile zwei"));
        QCOMPARE(edits[3].op, FrameEdit::Op::Add);
        QCOMPARE(edits[3].id, std::string("TXXX"));
        QCOMPARE(edits[3].description, std::u16string(u"Quelle"));
        QCOMPARE(edits[3].text, std::u16string(u"Kassette"));

        TrackEdits save;
        save.frames = edits;
        QVERIFY(saveTrackEdits(mp3.toStdU16String(), save, SaveOptions{}).saved());
        const Bytes after = id3test::readAll(mp3.toStdString());
        QVERIFY2(behindTheTag(after) == restBytes(), "the audio and the ID3v1 record are as they were");
        for (const Bytes* kept : {&Mood, &Unknown, &ArtistUrl})
            QVERIFY2(std::search(after.begin(), after.end(), kept->begin(), kept->end()) != after.end(),
                     "a frame nobody edited is kept byte for byte");

        // The file as the table shows it when it is loaded again.
        s.table.Load(loadTrack(mp3.toStdU16String()).frames);
        QCOMPARE(s.table.ftFrames->rowCount(), 6);
        QCOMPARE(rowOf(s.table, "PRIV"), -1);
        QCOMPARE(cell(s.table, rowOf(s.table, "TIT2"), FrameTable::ContentColumn), QStringLiteral("Neues Lied"));
        const QModelIndex lyricsCell = s.table.ftFrames->model()->index(rowOf(s.table, "USLT"), FrameTable::ContentColumn);
        QCOMPARE(lyricsCell.data(Qt::EditRole).toString(), QStringLiteral("Zeile eins\nZeile zwei"));
        // Shown on its one line with both lines of the text.
        auto* delegate = qobject_cast<QStyledItemDelegate*>(s.table.ftFrames->itemDelegate());
        QVERIFY(delegate);
        QCOMPARE(delegate->displayText(lyricsCell.data(Qt::DisplayRole), QLocale()),
                 QStringLiteral("Zeile eins \u21b5 Zeile zwei"));
        QCOMPARE(cell(s.table, rowOf(s.table, "TXXX", QStringLiteral("Quelle")), FrameTable::ContentColumn),
                 QStringLiteral("Kassette"));
        QCOMPARE(cell(s.table, rowOf(s.table, "TXXX", QStringLiteral("Stimmung")), FrameTable::ContentColumn),
                 QStringLiteral("ruhig"));
        QVERIFY(rowOf(s.table, "XLWK") >= 0);
    }

    void whatIsTakenBackLeavesNothingToSave()
    {
        FrameRow title{"TIT2", FrameKind::Text, u"Lied", true, u"Lied", u"", "", 0, "", 0, "", 0, 0, 0};
        FrameRow picture{"APIC", FrameKind::Picture, u"image/png, type 3, 70 bytes", false, u"", u"", "", 1,
                         "image/png", 3, "", 0, 0, 70};
        Shown s;
        s.table.Load({title, picture});
        QSignalSpy changed(&s.table, &FrameTable::changed);

        QVERIFY(typeLine(s.table, 0, FrameTable::ContentColumn, QStringLiteral("Anders")));
        QVERIFY(s.table.Changed());
        QVERIFY(typeLine(s.table, 0, FrameTable::ContentColumn, QStringLiteral("Lied")));
        QVERIFY(!s.table.Changed());

        // An added frame left empty adds nothing, but can be reset away.
        chooseToAdd(s.table, "TCOM");
        QVERIFY(openEditor(s.table));
        QTest::keyClick(openEditor(s.table), Qt::Key_Escape);
        QCOMPARE(s.table.ftFrames->rowCount(), 3);
        QVERIFY(s.table.Edits().empty());
        QVERIFY(s.table.ftReset->isEnabled());

        s.table.ftFrames->selectAll();
        QTest::mouseClick(s.table.ftRemove, Qt::LeftButton);
        QCOMPARE(s.table.ftFrames->rowCount(), 0);
        QCOMPARE(s.table.Edits().size(), std::size_t(2));
        QCOMPARE(s.table.Edits()[0].id, std::string("APIC"));   // the last frame first
        QCOMPARE(s.table.Edits()[1].id, std::string("TIT2"));

        const int before = changed.count();
        QTest::mouseClick(s.table.ftReset, Qt::LeftButton);
        QCOMPARE(changed.count(), before + 1);
        QCOMPARE(s.table.ftFrames->rowCount(), 2);
        QCOMPARE(cell(s.table, 0, FrameTable::ContentColumn), QStringLiteral("Lied"));
        QCOMPARE(cell(s.table, 1, FrameTable::ContentColumn), QStringLiteral("PNG-Bild, Bildtyp 3, 70 Bytes"));
        QVERIFY(!s.table.Changed());
        QVERIFY(!s.table.ftReset->isEnabled());
    }

    void severalFilesShowANoteAndTakeNoEdits()
    {
        Shown s;
        s.table.Load({FrameRow{"TIT2", FrameKind::Text, u"Lied", true, u"Lied", u"", "", 0, "", 0, "", 0, 0, 0}});
        s.table.LoadSelection(3);
        QVERIFY(s.table.ftNote->isVisible());
        QVERIFY(!s.table.ftFrames->isVisible());
        QVERIFY2(s.table.ftNote->text().contains(QStringLiteral("einzelne Datei")), qPrintable(s.table.ftNote->text()));
        QVERIFY2(s.table.ftNote->text().contains(QStringLiteral("3 Dateien")), qPrintable(s.table.ftNote->text()));
        for (QWidget* control : {static_cast<QWidget*>(s.table.ftAdd), static_cast<QWidget*>(s.table.ftAddId),
                                 static_cast<QWidget*>(s.table.ftRemove), static_cast<QWidget*>(s.table.ftReset)})
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        s.table.Add("TPE2");
        QVERIFY(s.table.Edits().empty());

        // One file again: the list is back.
        s.table.Load({});
        QVERIFY(s.table.ftFrames->isVisible());
        QVERIFY(!s.table.ftNote->isVisible());
        QVERIFY(s.table.ftAdd->isEnabled());
    }
};

QTEST_MAIN(FrameTableTest)
#include "FrameTable_test.moc"
