// The window as it starts: every control at its place with its initial state, the root folder
// chosen from the command line, the version label, and the error box of the handlers.
#include "support/WindowTestSupport.h"

#include "platform/FileSystem.h"
#include "platform/Notice.h"
#include "platform/VersionInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPdfView>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QtTest>

#include <cerrno>
#include <stdexcept>

using windowtest::ShownBox;
using windowtest::TestWindow;

namespace {

// Every control with its parent, place (width -1: sized to its text) and text.
struct ControlRow {
    const char* name;
    const char* parent;
    QRect place;
    const char* text;
};

const ControlRow Controls[] = {
    {"WebBrowser1", "Form1", {0, 107, 1016, 729}, nullptr},
    {"Panel1", "Form1", {0, 0, 1016, 107}, nullptr},
    {"lbRoot", "Panel1", {8, 12, -1, -1}, "Ausgangsordner ausw\u00e4hlen oder editieren"},
    {"lbCopyRight", "Panel1", {720, 12, -1, -1}, nullptr},
    {"edRoot", "Panel1", {217, 9, 392, 21}, nullptr},
    {"BitBtn1", "Panel1", {615, 7, 27, 25}, ""},
    {"btHelp", "Panel1", {720, 40, 121, 25}, "Hilfedatei \u00f6ffnen"},
    {"rgHPL", "Panel1", {208, 36, 273, 65}, "hierarchische PlayList"},
    {"btHPL", "Panel1", {383, 56, 75, 25}, "erstellen"},
    {"btScan", "Panel1", {95, 36, 105, 65}, "Verzeichnis\r\nscannen"},
    {"gbFormate", "Panel1", {8, 31, 81, 70}, "Formate"},
    {"cbMP3", "gbFormate", {16, 15, 49, 17}, ".mp3"},
    {"cbWMA", "gbFormate", {16, 33, 49, 17}, ".wma"},
    {"cbOGG", "gbFormate", {16, 51, 49, 17}, ".ogg"},
    {"Panel2", "Form1", {0, 107, 1016, 729}, nullptr},
    {"Splitter1", "Panel2", {1, 1, 1014, 727}, nullptr},
    {"TreeView1", "Panel2", {1, 1, 300, 727}, nullptr},
    {"Panel3", "Panel2", {304, 1, 711, 727}, nullptr},
};

QString textOf(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title();
    return QString();
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QString m_music;   // the music folder the window falls back to, with its delimiter

private slots:
    void initTestCase()
    {
        // A home of our own, without user-dirs settings: the music folder is ~/Music.
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        m_music = m_home.path() + QStringLiteral("/Music/");
        // The music folder is taken only where it exists.
        QVERIFY(QDir().mkpath(m_music));
    }

    void everyControlStartsAtItsPlaceWithItsState()
    {
        windowtest::TempTree music;
        TestWindow w({music.root()});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));

        QCOMPARE(w->windowTitle(), QStringLiteral("Tanviks Liedwerk und ID3-Editor"));
        QCOMPARE(w->size(), QSize(1016, 836));

        QSet<QString> names;
        for (const ControlRow& row : Controls) {
            const QString name = QString::fromLatin1(row.name);
            const auto found = w->findChildren<QWidget*>(name);
            QVERIFY2(found.size() == 1, row.name);
            QWidget* control = found.front();
            names.insert(name);
            QWidget* parent = QString::fromLatin1(row.parent) == QLatin1String("Form1")
                                  ? static_cast<QWidget*>(w.form.get())
                                  : w->findChild<QWidget*>(QString::fromLatin1(row.parent));
            QVERIFY2(parent && parent->isAncestorOf(control), row.name);
            const QPoint at = control->mapTo(parent, QPoint(0, 0));
            QCOMPARE(at, row.place.topLeft());
            if (row.place.width() >= 0) {
                QCOMPARE(control->size(), row.place.size());
            } else if (row.place.width() == -1) {
                // Sized to its text.
                QCOMPARE(control->size(), control->sizeHint());
            }
            if (row.text)
                QCOMPARE(textOf(control), QString::fromUtf8(row.text));
        }
        QCOMPARE(names.size(), 18);

        // Hidden and disabled at start; everything else visible and enabled.
        QVERIFY(w->rgHPL->isHidden());
        QVERIFY(w->btHPL->isHidden());
        QVERIFY(w->MediaPlayer1->isHidden());
        QVERIFY(!w->btChanges->isEnabled());
        for (QWidget* shown : std::initializer_list<QWidget*>{
                 w->edRoot, w->BitBtn1, w->btHelp, w->btScan, w->cbMP3, w->cbWMA, w->cbOGG, w->TreeView1,
                 w->edTitel, w->cbGenre, w->WebBrowser1, w->Panel2, w->Panel3})
            QVERIFY2(shown->isVisible() && shown->isEnabled(), qPrintable(shown->objectName()));

        QVERIFY(w->cbMP3->isChecked());
        QVERIFY(!w->cbWMA->isChecked());
        QVERIFY(!w->cbOGG->isChecked());
        QCOMPARE(w->rgHPL->Count(), 3);
        QCOMPARE(w->rgHPL->Button(0)->text(), QStringLiteral("relative Pfadnamen"));
        QCOMPARE(w->rgHPL->Button(1)->text(), QStringLiteral("vollst\u00e4ndige Pfadnamen"));
        QCOMPARE(w->rgHPL->Button(2)->text(), QStringLiteral("volle Pfade ohne Laufwerk"));
        QCOMPARE(w->rgHPL->ItemIndex(), 0);
        QVERIFY(w->cbGenre->isEditable());
        QCOMPARE(w->cbGenre->currentIndex(), -1);
        QVERIFY(!w->BitBtn1->icon().isNull());
        QCOMPARE(w->BitBtn1->iconSize(), QSize(16, 16));
        QVERIFY(!w->btScan->icon().isNull());
        QCOMPARE(w->btScan->iconSize(), QSize(20, 20));

        // The tree: empty, 19 pixels of indent, the pictures of the image list.
        QCOMPARE(w->TreeView1->topLevelItemCount(), 0);
        QCOMPARE(w->TreeView1->indentation(), 19);
        QCOMPARE(w->TreeView1->Images(), w->MyImageList.get());
        QCOMPARE(w->Eintrag, nullptr);

        // The help document lies behind Panel2: Panel2 is above it and takes the clicks.
        const QObjectList& stack = w->children();
        QVERIFY(stack.indexOf(w->WebBrowser1) < stack.indexOf(w->Panel2));
        QCOMPARE(w->childAt(500, 400) == w->WebBrowser1 || w->WebBrowser1->isAncestorOf(w->childAt(500, 400)),
                 false);
    }

    void theImageListHoldsSixDistinctPictures()
    {
        TestWindow w;
        QCOMPARE(w->MyImageList->Count(), 6);   // the five of the design and the warning
        QCOMPARE(w->MyImageList->Size(), QSize(14, 14));
        QList<QImage> seen;
        for (int i = 0; i < 6; ++i) {
            const QImage picture = w->MyImageList->Picture(i).toImage();
            QCOMPARE(picture.size(), QSize(14, 14));
            QVERIFY2(!seen.contains(picture), qPrintable(QString::number(i)));
            seen << picture;
        }
        QVERIFY(w->MyImageList->Picture(6).isNull());
        QVERIFY(!w->windowIcon().isNull());
        for (const char* name : {"mainicon", "id3icon", "outopen", "outclos", "mp3logo", "wmvlogo", "ogglogo",
                                 "lupe", "ordnerwahl", "warnung"})
            QVERIFY2(!LoadIconResource(QString::fromLatin1(name)).isNull(), name);
        QVERIFY(LoadIconResource(QStringLiteral("nothing")).isNull());
    }

    void theWindowGrowsWithTheTreeAndTheTrackPanel()
    {
        TestWindow w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        w->resize(1300, 900);
        QTRY_COMPARE(w->Panel2->size(), QSize(1300, 793));
        QCOMPARE(w->Panel1->size(), QSize(1300, 107));
        // The folder box takes the width gained; what lies right of it moves with the edge, the
        // rest keeps its place.
        QCOMPARE(w->edRoot->geometry(), QRect(217, 9, 392 + 284, 21));
        QCOMPARE(w->BitBtn1->pos(), QPoint(615 + 284, 7));
        QCOMPARE(w->btHelp->pos(), QPoint(720 + 284, 40));
        QCOMPARE(w->lbCopyRight->pos(), QPoint(720 + 284, 12));
        QCOMPARE(w->btScan->pos(), QPoint(95, 36));
        QCOMPARE(w->btHPL->mapTo(w->Panel1, QPoint()), QPoint(383, 56));
        QCOMPARE(w->WebBrowser1->geometry(), w->Panel2->geometry());
        // Both grow, and share the window's width between them.
        QVERIFY2(w->TreeView1->width() > 300, qPrintable(QString::number(w->TreeView1->width())));
        QVERIFY2(w->Panel3->width() > 711, qPrintable(QString::number(w->Panel3->width())));
        QCOMPARE(w->TreeView1->width() + w->Panel3->width(), 1300 - 2 - 3);
        QCOMPARE(w->TreeView1->height(), 791);
        // The splitter widens the tree.
        w->Splitter1->setSizes({650, 645});
        QCOMPARE(w->TreeView1->width(), 650);
    }

    void theRootComesFromTheFirstArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");   // "@" stands for the temporary folder
        QTest::newRow("existing folder") << QStringList{"@"} << "@";
        QTest::newRow("existing folder with delimiter") << QStringList{"@/"} << "@/";
        QTest::newRow("only the first counts") << QStringList{"@", "/nowhere"} << "@";
        QTest::newRow("missing folder") << QStringList{"/nowhere/at/all"} << "music";
        QTest::newRow("missing first, existing second") << QStringList{"/nowhere", "@"} << "music";
        QTest::newRow("a file is no folder") << QStringList{"@/file.mp3"} << "music";
        QTest::newRow("no argument") << QStringList{} << "music";
    }

    void theRootComesFromTheFirstArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        windowtest::TempTree folder;
        folder.file(QStringLiteral("file.mp3"), windowtest::id3Start());
        std::vector<std::u16string> args;
        for (QString a : arguments)
            args.push_back(a.replace(QLatin1Char('@'), folder.path()).toStdU16String());
        expected = expected == QLatin1String("music") ? m_music : expected.replace(QLatin1Char('@'), folder.path());

        TestWindow w(args);
        QCOMPARE(QString::fromStdU16String(w->Root), expected);
        QCOMPARE(w->edRoot->text(), expected);
        // Start-up does not scan.
        QCOMPARE(w->TreeView1->topLevelItemCount(), 0);
        QVERIFY(w->rgHPL->isHidden());
    }

    void theDevelopersFolderIsTheRootWhereItExists()
    {
        // The built-in folder is a Windows path; here it can only exist as a relative name.
        windowtest::TempTree cwd;
        const QString developer = QStringLiteral("l:\\Brusveld\\mp3\\Musik\\Geburtstagslieder");
        cwd.folder(developer);
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(cwd.path()));
        TestWindow w;
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(QString::fromStdU16String(w->Root), developer);
        QCOMPARE(w->edRoot->text(), developer);
    }

    void theVersionLabelEndsInTheProgramFilesVersion()
    {
        TestWindow w;
        // This test program carries no version information, so the label ends in the prefix.
        QCOMPARE(w->GetVersion(), std::u16string());
        QCOMPARE(w->lbCopyRight->text(), TForm1::AuthorNotice + QStringLiteral(" - Version: "));
        // The window program itself carries 0.2.0.0.
        QCOMPARE(QString::fromStdU16String(platform::fileVersionText(QString::fromUtf8(LIEDWERK_BIN).toStdU16String())),
                 QStringLiteral("0.2.0.0"));
        const auto info = platform::readFileVersionInfo(QString::fromUtf8(LIEDWERK_BIN).toStdU16String());
        QVERIFY(info.has_value());
        QCOMPARE(info->productVersionMS, 0x00010000u);
        QCOMPARE(info->language, std::uint16_t(0x0407));
        QCOMPARE(info->codePage, std::uint16_t(1252));
    }

    void anErrorInAHandlerEndsItAndShowsTheErrorBox()
    {
        TestWindow w;
        bool after = false;
        w->RunHandler([&] {
            throw platform::FileOpenError("Cannot open file \"/m/\xC3\xA4.mp3\". Permission denied", EACCES,
                                          "/m/\xC3\xA4.mp3");
            after = true;
        });
        QVERIFY(!after);
        QCOMPARE(w.script->shown.size(), std::size_t(1));
        QCOMPARE(w.script->shown[0].kind, ShownBox::Error);
        // In German, from the error's fault and the file it recorded, not from its English text.
        QCOMPARE(w.script->shown[0].text,
                 QStringLiteral("Die Datei \u201e/m/\u00e4.mp3\u201c kann nicht ge\u00f6ffnet werden: Zugriff verweigert."));
        // The next event runs as usual.
        w->RunHandler([&] { after = true; });
        QVERIFY(after);
        QCOMPARE(w.script->shown.size(), std::size_t(1));

        // An error that is no file's says so in German; its English text is not shown.
        w->RunHandler([] { throw std::runtime_error("vector::_M_range_check: __n is out of range"); });
        QCOMPARE(w.script->shown.size(), std::size_t(2));
        QCOMPARE(w.script->shown[1].text, QStringLiteral("Unerwarteter Fehler. Der Vorgang wurde abgebrochen."));
    }

    void theLibrarysNoticesAppearInTheErrorBox()
    {
        TestWindow w;
        const platform::NoticeHook previous = platform::setNoticeHook(w->NoticeHook());
        // The library records the fault before it raises the notice; the notice's own English
        // text plays no part.
        platform::recordFileFault(ENOSPC, "/m/a.mp3");
        platform::showNotice("Error Error", "Stream write error in \"/m/a.mp3\"");
        platform::setNoticeHook(previous);
        QCOMPARE(w.script->shown.size(), std::size_t(1));
        QCOMPARE(w.script->shown[0].kind, ShownBox::Error);
        QCOMPARE(w.script->shown[0].caption, QStringLiteral("Fehler"));
        QCOMPARE(w.script->shown[0].text,
                 QStringLiteral("Fehler beim Zugriff auf \u201e/m/a.mp3\u201c: kein Platz mehr auf dem Datentr\u00e4ger."));
    }
};

QTEST_MAIN(WindowTest)
#include "Window_test.moc"
