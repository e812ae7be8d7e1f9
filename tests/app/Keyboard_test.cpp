// The window as a native program: keys and shortcuts, the tab order, the tree's behaviour,
// what it remembers between runs, its layout at small and large sizes, and Qt's own dialogs
// in German.
#include "support/WindowTestSupport.h"
#include "app/FrameTable.h"
#include "app/PlaylistControls.h"

#include "tags/LiedTags_ID3v1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using windowtest::TempTree;
using windowtest::TestWindow;

namespace {

void showAndActivate(TestWindow& w)
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
}

bool scanned(TestWindow& w)
{
    return w->TreeView1->topLevelItemCount() == 1 && w->TreeView1->TopNode(0)->childCount() > 0;
}

// The centre of a node's row, in the tree's viewport.
QPoint rowCentre(TTreeView* tree, TTreeNode* node)
{
    return tree->visualItemRect(node).center();
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        // A home of our own: what the window remembers goes there, not to the user's.
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
    }

    void keysThatScan_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Enter in the folder box") << "box";
        QTest::newRow("Enter on the scan button") << "button";
        QTest::newRow("F5 anywhere") << "f5";
    }
    void keysThatScan()
    {
        QFETCH(QString, how);
        TempTree tree;
        tree.file(QStringLiteral("a/song.mp3"), windowtest::id3Start());
        TempTree other;
        TestWindow w({other.root()});
        showAndActivate(w);
        if (how == QLatin1String("box")) {
            // The typed folder is taken and scanned, without leaving the box.
            w->edRoot->setFocus();
            w->edRoot->setText(tree.path());
            QTest::keyClick(w->edRoot, Qt::Key_Return);
            QCOMPARE(QString::fromStdU16String(w->Root), tree.path());
        } else {
            // The box has the focus at start and gives its folder to Root when it is left.
            w->edRoot->setText(tree.path());
            w->Root = tree.root();
            if (how == QLatin1String("button")) {
                w->btScan->setFocus();
                QTest::keyClick(w->btScan, Qt::Key_Return);
            } else {
                w->TreeView1->setFocus();
                QTest::keyClick(w->TreeView1, Qt::Key_F5);
            }
        }
        QTRY_VERIFY(scanned(w));
        QVERIFY(windowtest::nodeAt(w->TreeView1, {"a", "song.mp3"}));
        QVERIFY(w.script->shown.empty());
    }

    void enterOnAMissingFolderSaysSoAndDoesNotScan()
    {
        TempTree tree;
        TestWindow w({tree.root()});
        showAndActivate(w);
        w->edRoot->setFocus();
        w->edRoot->setText(tree.at(QStringLiteral("nirgends")));
        QTest::keyClick(w->edRoot, Qt::Key_Return);
        QCOMPARE(w.script->shown.size(), std::size_t(1));
        QCOMPARE(w.script->shown[0].text, QStringLiteral("Verzeichnis existiert nicht!"));
        QCOMPARE(w->TreeView1->topLevelItemCount(), 0);
        QCOMPARE(w->Root, tree.root());
    }

    void ctrlSSavesThePanel()
    {
        TempTree tree;
        // With an ID3v1 record, so the panel shows and saves that tag.
        tree.file(QStringLiteral("a.mp3"),
                  windowtest::id3Start() + windowtest::frameStart() + QByteArray("TAG") + QByteArray(125, '\0'));
        TestWindow w({tree.root()});
        showAndActivate(w);
        QTest::mouseClick(w->btScan, Qt::LeftButton);
        TTreeNode* node = windowtest::nodeAt(w->TreeView1, {"a.mp3"});
        QVERIFY(node);
        QTest::mouseClick(w->TreeView1->viewport(), Qt::LeftButton, {}, rowCentre(w->TreeView1, node));
        QTRY_COMPARE(w->TreeView1->currentItem(), node);
        w->edTitel->setText(QStringLiteral("Neuer Titel"));
        QTRY_VERIFY(w->btChanges->isEnabled());
        QTest::keyClick(w->edTitel, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(!w->btChanges->isEnabled());
        TID3v1Tag tag;
        QCOMPARE(tag.ReadFromFile(tree.at(QStringLiteral("a.mp3")).toStdU16String()), MP3ERR_None);
        QCOMPARE(tag.GetTitle(), std::u16string(u"Neuer Titel"));
    }

    void f1OpensTheHelpAndEscClosesIt()
    {
        TestWindow w;
        showAndActivate(w);
        if (!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/myLiedwerk.pdf")))
            QSKIP("the help document is built beside the window program");
        QTest::keyClick(w.form.get(), Qt::Key_F1);
        QCOMPARE(w->btHelp->text(), QStringLiteral("Hilfedatei schlie\u00dfen"));
        // F1 again leaves it open; Esc closes it, and again does nothing more.
        QTest::keyClick(w.form.get(), Qt::Key_F1);
        QCOMPARE(w->btHelp->text(), QStringLiteral("Hilfedatei schlie\u00dfen"));
        QTest::keyClick(w.form.get(), Qt::Key_Escape);
        QCOMPARE(w->btHelp->text(), QStringLiteral("Hilfedatei \u00f6ffnen"));
        QTest::keyClick(w.form.get(), Qt::Key_Escape);
        QCOMPARE(w->btHelp->text(), QStringLiteral("Hilfedatei \u00f6ffnen"));
    }

    void tabGoesFromTopLeftToBottomRight()
    {
        TempTree tree;
        TestWindow w({tree.root()});
        showAndActivate(w);
        w->edRoot->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->edRoot));
        // The playlist controls are hidden before a scan and so are passed over.
        const QWidgetList expected = {w->BitBtn1,     w->cbMP3,   w->cbWMA,  w->cbOGG,
                                      w->btScan,      w->btHelp,  w->TreeView1, w->edTitel,
                                      w->edInterpret, w->edAlbum, w->edJahr, w->edTrack,
                                      w->edComment};
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void afterAScanTabPassesThePlaylistButtonAndTheNamesChoice()
    {
        TempTree tree;
        tree.file(QStringLiteral("a.mp3"), windowtest::id3Start());
        TestWindow w({tree.root()});
        showAndActivate(w);
        QTest::mouseClick(w->btScan, Qt::LeftButton);
        QTRY_VERIFY(w->btHPL->isVisible());
        w->btHPL->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->btHPL));
        const QWidgetList expected = {w->Playlists().cbNamesID3v2, w->btHelp, w->TreeView1};
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void theTreeShowsArrowsAndSelectsARowWhereverItIsClicked()
    {
        TempTree tree;
        tree.file(QStringLiteral("Album/a.mp3"), windowtest::id3Start());
        tree.file(QStringLiteral("b.mp3"), windowtest::id3Start());
        TestWindow w({tree.root()});
        showAndActivate(w);
        QTest::mouseClick(w->btScan, Qt::LeftButton);
        QVERIFY(w->TreeView1->rootIsDecorated());
        TTreeNode* file = windowtest::nodeAt(w->TreeView1, {"b.mp3"});
        // Far right of the label, in the empty part of the row.
        const QRect row = w->TreeView1->visualItemRect(file);
        const QPoint farRight(w->TreeView1->viewport()->width() - 4, row.center().y());
        QTest::mouseClick(w->TreeView1->viewport(), Qt::LeftButton, {}, farRight);
        QCOMPARE(w->TreeView1->currentItem(), file);
        // A collapsed folder still shows that it has something inside.
        TTreeNode* album = windowtest::nodeAt(w->TreeView1, {"Album"});
        album->setExpanded(false);
        QCOMPARE(album->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
        QCOMPARE(album->childCount(), 1);
    }

    void theWindowRemembersFolderSizeAndSplitter()
    {
        const auto home = std::make_shared<windowtest::SettingsHome>();
        TempTree last;
        int treeWidth = 0;
        {
            TestWindow w({last.root()}, home);
            showAndActivate(w);
            w->resize(1100, 700);
            QTRY_COMPARE(w->size(), QSize(1100, 700));
            w->Splitter1->setSizes({400, 600});
            treeWidth = w->TreeView1->width();
            QVERIFY(treeWidth != 300);
            w->close();
        }
        {
            TestWindow w({}, home);   // no argument: the last folder
            QCOMPARE(w->Root, last.root());
            QCOMPARE(w->edRoot->text(), last.path());
            QCOMPARE(w->size(), QSize(1100, 700));
            QCOMPARE(w->Splitter1->sizes().front(), treeWidth);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
            QCOMPARE(w->TreeView1->width(), treeWidth);
            // An argument that names a folder still wins.
            TempTree given;
            TestWindow g({given.root()}, home);
            QCOMPARE(g->Root, given.root());
        }
    }

    void withoutALastFolderTheMusicFolderElseTheHome()
    {
        const QString music = m_home.filePath(QStringLiteral("Music"));
        const auto home = std::make_shared<windowtest::SettingsHome>();
        {
            TempTree gone;
            TestWindow w({gone.root()}, home);
            w->close();   // remembers a folder that is removed right after
        }
        QVERIFY(QDir().mkpath(music));
        {
            TestWindow w({}, home);
            QCOMPARE(w->edRoot->text(), music + QLatin1Char('/'));
        }
        QVERIFY(QDir(music).removeRecursively());
        {
            TestWindow w({}, home);
            QCOMPARE(w->edRoot->text(), m_home.path());
            QVERIFY(QFileInfo(w->edRoot->text()).isDir());
        }
    }

    // The format check boxes and the path form are kept with the other settings; a scan keeps
    // them, and the root folder, at once, not only a window that closes as it should.
    void formatsPathFormAndRootAreKeptFromEveryScan()
    {
        const auto home = std::make_shared<windowtest::SettingsHome>();
        TempTree scanned;
        scanned.file(QStringLiteral("a.wma"), QByteArray("wma"));
        {
            TempTree other;
            TestWindow w({other.root()}, home);
            w->cbMP3->setChecked(false);
            w->cbWMA->setChecked(true);
            w->Root = scanned.root();
            QTest::mouseClick(w->btScan, Qt::LeftButton);
            QVERIFY(windowtest::nodeAt(w->TreeView1, {"a.wma"}));
            // Gone without closing: what the scan kept is all there is.
        }
        {
            TestWindow w({}, home);
            QCOMPARE(w->Root, scanned.root());
            QVERIFY(!w->cbMP3->isChecked());
            QVERIFY(w->cbWMA->isChecked());
            QVERIFY(!w->cbOGG->isChecked());
            QCOMPARE(w->rgHPL->ItemIndex(), 0);
            QTest::mouseClick(w->btScan, Qt::LeftButton);
            QTest::mouseClick(w->rgHPL->Button(2), Qt::LeftButton);
            w->close();
        }
        TestWindow w({}, home);
        QCOMPARE(w->rgHPL->ItemIndex(), 2);
        // A window of its own starts with the design's choices.
        TestWindow fresh;
        QVERIFY(fresh->cbMP3->isChecked() && !fresh->cbWMA->isChecked());
        QCOMPARE(fresh->rgHPL->ItemIndex(), 0);
    }

    // Beyond the design: a folder named on the command line is scanned as the window starts.
    void aFolderArgumentIsScannedAtOnce()
    {
        TempTree tree;
        tree.file(QStringLiteral("a.mp3"), windowtest::id3Start());
        TestWindow given({tree.root()});
        given->ScanArgumentFolder();
        QVERIFY(windowtest::nodeAt(given->TreeView1, {"a.mp3"}));
        QVERIFY(given->rgHPL->isVisibleTo(given.form.get()));
        // Without a usable argument the window waits for the user.
        TestWindow missing({tree.root() + u"/fehlt"});
        missing->ScanArgumentFolder();
        QCOMPARE(missing->TreeView1->topLevelItemCount(), 0);
        TestWindow none;
        none->ScanArgumentFolder();
        QCOMPARE(none->TreeView1->topLevelItemCount(), 0);
    }

    void layoutKeepsSaveButtonAndPlayerInView_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("640 x 480") << QSize(640, 480);
        QTest::newRow("1600 x 1200") << QSize(1600, 1200);
    }
    void layoutKeepsSaveButtonAndPlayerInView()
    {
        QFETCH(QSize, size);
        TempTree tree;
        TestWindow w({tree.root()});
        showAndActivate(w);
        w->MediaPlayer1->show();   // as after a click on a sound file
        w->resize(size);
        QTRY_VERIFY(w->Panel2->height() == w->height() - 107);
        // Never smaller than what keeps the top panel's design places.
        QVERIFY(w->width() >= size.width() && w->height() >= size.height());
        QVERIFY(w->Panel1->rect().contains(w->btHelp->geometry()));
        QVERIFY(w->Panel1->rect().contains(w->lbCopyRight->geometry()));

        const QRect panel = w->Panel3->rect();
        QVERIFY2(w->Panel3->width() >= 299, qPrintable(QString::number(w->Panel3->width())));
        for (QWidget* control : {static_cast<QWidget*>(w->btChanges), static_cast<QWidget*>(w->MediaPlayer1)})
            QVERIFY2(panel.contains(control->geometry()), control->objectName().toLatin1());
        // No control of the panel lies over another, and all lie inside it.
        const QWidgetList controls = w->Panel3->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* a : controls) {
            if (!a->isVisible())
                continue;
            QVERIFY2(panel.contains(a->geometry()), a->objectName().toLatin1());
            for (QWidget* b : controls) {
                if (a != b && b->isVisible())
                    QVERIFY2(!a->geometry().intersects(b->geometry()),
                             (a->objectName() + QLatin1Char('/') + b->objectName()).toLatin1());
            }
        }
        // The two columns share the panel's width; the frame list reaches the right margin.
        const TrackPanel& p = *w->Panel3;
        QVERIFY(p.edTitelV2->x() > w->edTitel->geometry().right());
        QVERIFY(qAbs(p.edTitelV2->width() - w->edTitel->width()) <= 1);
        QVERIFY(w->Panel3->width() - (p.Frames->geometry().right() + 1) <= 24);
        // A long status line or tag line does not widen the panel at the tree's cost.
        const int treeWidth = w->TreeView1->width();
        w->stTags->setText(QString(120, QLatin1Char('x')));
        w->stStatus->setText(QStringLiteral("Gespeichert: ") + QString(120, QLatin1Char('y')));
        for (int depth = 0; depth < 3; ++depth)   // the panel's layout, the splitter's, the window's
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(w->TreeView1->width(), treeWidth);
        QCOMPARE(w->edTitel->geometry().right(), w->cbGenre->geometry().right());
        QCOMPARE(p.edTitelV2->geometry().right(), p.cbGenreV2->geometry().right());
    }

    void qtsOwnDialogsSpeakGerman()
    {
        QVERIFY(InstallGermanTranslations());
        QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
        QVERIFY2(box.button(QDialogButtonBox::Cancel)->text().contains(QStringLiteral("Abbrechen")),
                 qPrintable(box.button(QDialogButtonBox::Cancel)->text()));
        QVERIFY2(box.button(QDialogButtonBox::Open)->text().contains(QStringLiteral("\u00d6ffnen")),
                 qPrintable(box.button(QDialogButtonBox::Open)->text()));
    }
};

QTEST_MAIN(KeyboardTest)
#include "Keyboard_test.moc"
