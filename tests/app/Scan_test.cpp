// The scan button: the folder tree read into TreeView1, sorted, expanded, with its pictures and
// paths; the format check boxes; errors during a scan.
#include "support/KillingOps.h"
#include "support/Mp3Builder.h"
#include "support/Unprivileged.h"
#include "support/WindowTestSupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QtTest>


using windowtest::ShownBox;
using windowtest::TempTree;
using windowtest::TestWindow;
using windowtest::labels;
using windowtest::nodeAt;
using windowtest::pictures;

namespace {

// A small music folder: files and folders of every kind, in mixed letter case.
void makeMusic(const TempTree& tree)
{
    // Banana.mp3 starts with an ID3v2 tag and apple.mp3 with a bare frame. The expected trees list
    // both as MP3 files with picture 2, so either start is enough to count as MP3.
    tree.file(QStringLiteral("Banana.mp3"), windowtest::id3Start());
    tree.file(QStringLiteral("apple.mp3"), windowtest::frameStart());        // no ID3v2 tag
    tree.file(QStringLiteral("Cello/b.mp3"), windowtest::id3Start());
    tree.file(QStringLiteral("Cello/A.MP3"), windowtest::frameStart());
    // The picture file is absent from every expected tree: only sound files and folders become
    // nodes.
    tree.file(QStringLiteral("Cello/cover.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4));
    // A folder with nothing in it still gets a node, shown closed ("Empty:1/0/0" in the first
    // test).
    tree.folder(QStringLiteral("Empty"));
    tree.file(QStringLiteral("zeta/Sub/deep.mp3"), windowtest::id3Start());
    // The text file is absent from every expected tree, whatever its bytes hold.
    tree.file(QStringLiteral("notes.txt"), QByteArray("ID3 but not a sound file"));
    // song.wma and tune.OGG appear only in the data rows whose WMA or OGG check box is checked;
    // the upper-case OGG extension still matches.
    tree.file(QStringLiteral("song.wma"), QByteArray("wma"));
    tree.file(QStringLiteral("tune.OGG"), QByteArray("ogg"));
    // fake.mp3 and short.mp3 carry the .mp3 extension but are missing from the expected trees, so
    // the MP3 test looks at the contents and not only at the name.
    tree.file(QStringLiteral("fake.mp3"), QByteArray("plain text"));
    tree.file(QStringLiteral("short.mp3"), QByteArray("\xFF\xFB\x90", 3));   // no room for a header
    // Neither this dot file nor anything under the dot folder shows up in any expected tree.
    tree.file(QStringLiteral(".hidden.mp3"), windowtest::id3Start());
    tree.file(QStringLiteral(".git/objects/x.mp3"), windowtest::id3Start());
}

// Scans the way a user does, by clicking btScan, so the button's click handler does the work in
// every test.
void scan(TestWindow& w)
{
    QTest::mouseClick(w->btScan, Qt::LeftButton);
}

// Renders the node's column-0 icon at 14x14 in the given mode. In Selected mode the icon shows the
// node's selected picture, so both pictures can be compared with the image list's.
QImage shown(const TTreeNode* node, QIcon::Mode mode)
{
    return node->icon(0).pixmap(QSize(14, 14), mode).toImage();
}

} // namespace

// Each slot makes its own TempTree and TestWindow, so no test sees another test's files or tree.
class ScanTest : public QObject {
    Q_OBJECT

private slots:
    void theScanReadsTheTreeSortedAndExpanded()
    {
        TempTree tree;
        makeMusic(tree);
        TestWindow w({tree.root()});
        w->show();
        // The window must be on screen: isVisible and itemAt below only give meaningful answers
        // for a shown window.
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        scan(w);

        // The root node is labelled with the last component of the folder path.
        const QString root = QFileInfo(tree.path()).fileName();
        QCOMPARE(w->TreeView1->topLevelItemCount(), 1);
        // Folders and files sorted together by their names, letter case only breaking ties.
        QCOMPARE(labels(w->TreeView1->TopNode(0)),
                 root + QStringLiteral("(apple.mp3,Banana.mp3,Cello(A.MP3,b.mp3),Empty,zeta(Sub(deep.mp3)))"));
        // After a scan, Eintrag is the tree's single top node.
        QCOMPARE(w->Eintrag, w->TreeView1->TopNode(0));

        // Root and folders with children open, the empty folder closed; files by kind.
        QCOMPARE(pictures(w->Eintrag),
                 root + QStringLiteral(":0/0/-1(apple.mp3:2/2/-1,Banana.mp3:2/2/-1,"
                                       "Cello:0/0/0(A.MP3:2/2/-1,b.mp3:2/2/-1),Empty:1/0/0,"
                                       "zeta:0/0/0(Sub:0/0/0(deep.mp3:2/2/-1)))"));
        // An empty path stands for the root node itself. These four nodes are all the folders with
        // children, and each must be open; Empty is left out because it stays closed.
        for (const QStringList& path : {QStringList{}, QStringList{"Cello"}, QStringList{"zeta"},
                                        QStringList{"zeta", "Sub"}})
            QVERIFY2(nodeAt(w->TreeView1, path)->isExpanded(), qPrintable(path.join('/')));

        // What the nodes show is the image list's pictures.
        const TImageList& images = *w->MyImageList;
        // Picture 0 is the open folder, 1 the closed one and 2 an MP3 file. The closed Empty
        // folder shows picture 1 normally but picture 0 when selected.
        QCOMPARE(shown(w->Eintrag, QIcon::Normal), images.Picture(0).toImage());
        QCOMPARE(shown(nodeAt(w->TreeView1, {"Empty"}), QIcon::Normal), images.Picture(1).toImage());
        QCOMPARE(shown(nodeAt(w->TreeView1, {"Empty"}), QIcon::Selected), images.Picture(0).toImage());
        QCOMPARE(shown(nodeAt(w->TreeView1, {"apple.mp3"}), QIcon::Normal), images.Picture(2).toImage());

        // Every node carries its full path.
        const std::u16string base = tree.root();
        // Data holds the node's full path as a UTF-16 string. The root node carries the root
        // exactly as given, and each child adds "/" and its own name.
        QCOMPARE(*w->Eintrag->Data(), base);
        QCOMPARE(*nodeAt(w->TreeView1, {"Cello"})->Data(), base + u"/Cello");
        QCOMPARE(*nodeAt(w->TreeView1, {"Cello", "b.mp3"})->Data(), base + u"/Cello/b.mp3");
        QCOMPARE(*nodeAt(w->TreeView1, {"zeta", "Sub", "deep.mp3"})->Data(), base + u"/zeta/Sub/deep.mp3");
        // The scan leaves myStrPtr set.
        QVERIFY(w->myStrPtr != nullptr);

        // The playlist controls appear; the button is usable; the tree repaints and shows its top.
        QVERIFY(w->rgHPL->isVisible());
        QVERIFY(w->btHPL->isVisible());
        QVERIFY(w->btScan->isEnabled());
        // If the scan left updates switched off or UpdateDepth above 0, the tree would stop
        // repainting.
        QVERIFY(w->TreeView1->updatesEnabled());
        QCOMPARE(w->TreeView1->UpdateDepth(), 0);
        // The point (2,2) lies on the root node, so the view is scrolled to its top.
        QCOMPARE(w->TreeView1->itemAt(QPoint(2, 2)), w->Eintrag);
    }

    // With a trailing delimiter the root's label is empty, while its Data keeps the slash. The
    // child's path gets a single slash, "/Live" rather than "//Live".
    void aRootWithADelimiterHasAnEmptyLabel()
    {
        TempTree tree;
        tree.file(QStringLiteral("Live/a.mp3"), windowtest::id3Start());
        TestWindow w({tree.root() + u"/"});
        scan(w);
        QCOMPARE(labels(w->Eintrag), QStringLiteral("(Live(a.mp3))"));
        QCOMPARE(*w->Eintrag->Data(), tree.root() + u"/");
        QCOMPARE(*nodeAt(w->TreeView1, {"Live"})->Data(), tree.root() + u"/Live");
    }

    // The picture follows the open or closed state whichever way it changes: by the Left and Right
    // keys here, and by collapseItem on the root below.
    void collapsingAndExpandingChangeTheFolderPicture()
    {
        TempTree tree;
        makeMusic(tree);
        TestWindow w({tree.root()});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        scan(w);

        TTreeNode* cello = nodeAt(w->TreeView1, {"Cello"});
        w->TreeView1->setCurrentItem(cello);
        w->TreeView1->setFocus();
        // Left on an open current item collapses it in a QTreeWidget; Right opens it again.
        QTest::keyClick(w->TreeView1, Qt::Key_Left);   // the user closes the folder
        QVERIFY(!cello->isExpanded());
        // The closed folder shows picture 1 as both its normal and its selected picture; open, it
        // shows 0 and 0.
        QCOMPARE(pictures(cello), QStringLiteral("Cello:1/1/0(A.MP3:2/2/-1,b.mp3:2/2/-1)"));
        // Closed, also while it is selected.
        QVERIFY(cello->isSelected());
        QCOMPARE(shown(cello, QIcon::Selected), w->MyImageList->Picture(1).toImage());
        QCOMPARE(shown(cello, QIcon::Normal), w->MyImageList->Picture(1).toImage());

        QTest::keyClick(w->TreeView1, Qt::Key_Right);  // and opens it again
        QVERIFY(cello->isExpanded());
        // "Cello:0/0/0" is 11 characters long, so only the folder's own pictures are compared and
        // its children are ignored.
        QCOMPARE(pictures(cello).left(11), QStringLiteral("Cello:0/0/0"));
        QCOMPARE(shown(cello, QIcon::Normal), w->MyImageList->Picture(0).toImage());

        // The root follows the same rule.
        w->TreeView1->collapseItem(w->Eintrag);
        // The first two numbers in the pictures string are ImageIndex and SelectedIndex, and both
        // become 1 when the folder is closed.
        QCOMPARE(w->Eintrag->ImageIndex(), 1);
        QCOMPARE(w->Eintrag->SelectedIndex(), 1);
    }

    // Each row sets the MP3, WMA and OGG boxes and gives the expected tree. ":3" and ":4" are the
    // pictures of WMA and OGG files. Folders stay in the tree even when no file of a checked kind
    // is left in them, as the "none" row shows.
    void theFormatCheckBoxesChooseTheKinds_data()
    {
        QTest::addColumn<bool>("mp3");
        QTest::addColumn<bool>("wma");
        QTest::addColumn<bool>("ogg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << false << false << false << "(Cello,Empty,zeta(Sub))";
        QTest::newRow("wma only") << false << true << false << "(Cello,Empty,song.wma:3,zeta(Sub))";
        QTest::newRow("ogg only") << false << false << true << "(Cello,Empty,tune.OGG:4,zeta(Sub))";
        QTest::newRow("all") << true << true << true
                             << "(apple.mp3:2,Banana.mp3:2,Cello(A.MP3:2,b.mp3:2),Empty,song.wma:3,tune.OGG:4,"
                                "zeta(Sub(deep.mp3:2)))";
    }

    void theFormatCheckBoxesChooseTheKinds()
    {
        QFETCH(bool, mp3);
        QFETCH(bool, wma);
        QFETCH(bool, ogg);
        QFETCH(QString, expected);
        TempTree tree;
        makeMusic(tree);
        // The root is given with a trailing slash, so its label is empty and every expected string
        // starts with "(".
        TestWindow w({tree.root() + u"/"});
        w->cbMP3->setChecked(mp3);
        w->cbWMA->setChecked(wma);
        w->cbOGG->setChecked(ogg);
        scan(w);

        // Labels, with the picture of each file.
        std::function<QString(const TTreeNode*)> describe = [&](const TTreeNode* node) {
            QString out = node->text(0);
            // Only file pictures (index 2 and above) are appended; folders use 0 and 1 and are
            // left bare.
            if (node->ImageIndex() >= 2)
                out += QStringLiteral(":%1").arg(node->ImageIndex());
            if (node->childCount() > 0) {
                QStringList children;
                for (int i = 0; i < node->childCount(); ++i)
                    children << describe(node->ChildNode(i));
                out += QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
            }
            return out;
        };
        QCOMPARE(describe(w->Eintrag), expected);
    }

    // is_sound reads the check boxes at each call. Toggling a box changes its answer with no new
    // scan and no new window.
    void isSoundReadsTheCheckBoxesAtTheCall()
    {
        TempTree tree;
        makeMusic(tree);
        TestWindow w({tree.root()});
        const std::u16string mp3 = tree.at(QStringLiteral("apple.mp3")).toStdU16String();
        const std::u16string wma = tree.at(QStringLiteral("song.wma")).toStdU16String();
        const std::u16string ogg = tree.at(QStringLiteral("tune.OGG")).toStdU16String();
        const std::u16string text = tree.at(QStringLiteral("fake.mp3")).toStdU16String();

        // is_mp3 turns down fake.mp3 despite its name, so it reads the file. is_wma and is_ogg go
        // by the extension, ignoring letter case.
        QVERIFY(w->is_mp3(mp3) && !w->is_mp3(wma) && !w->is_mp3(text));
        QVERIFY(w->is_wma(wma) && !w->is_wma(mp3));
        QVERIFY(w->is_ogg(ogg) && !w->is_ogg(mp3));
        QVERIFY(w->is_sound(mp3) && !w->is_sound(wma) && !w->is_sound(ogg) && !w->is_sound(text));
        w->cbMP3->setChecked(false);
        w->cbWMA->setChecked(true);
        QVERIFY(!w->is_sound(mp3) && w->is_sound(wma) && !w->is_sound(ogg));
        w->cbOGG->setChecked(true);
        QVERIFY(w->is_sound(ogg));
        // The extension tests never open a file.
        QVERIFY(w->is_wma(u"/nowhere/x.WMA"));
        QVERIFY(w->is_sound(u"/nowhere/x.ogg"));
    }

    // A second scan replaces the tree instead of adding to it: still one top node, with the same
    // labels and node count.
    void aSecondScanReplacesTheFirst()
    {
        TempTree tree;
        makeMusic(tree);
        TestWindow w({tree.root()});
        scan(w);
        const QString first = labels(w->Eintrag);
        const int firstCount = windowtest::countNodes(w->Eintrag);
        scan(w);
        QCOMPARE(w->TreeView1->topLevelItemCount(), 1);
        QCOMPARE(labels(w->Eintrag), first);
        QCOMPARE(windowtest::countNodes(w->Eintrag), firstCount);

        // The tree follows the folder only when scanned again; a new Root takes effect then.
        tree.file(QStringLiteral("Empty/new.mp3"), windowtest::id3Start());
        // A file added after the scan stays invisible until the next scan reads the folder again.
        QCOMPARE(nodeAt(w->TreeView1, {"Empty"})->childCount(), 0);
        scan(w);
        QCOMPARE(nodeAt(w->TreeView1, {"Empty"})->childCount(), 1);
        // Setting Root directly takes effect at the next scan. The root label is then just "zeta".
        w->Root = tree.at(QStringLiteral("zeta")).toStdU16String();
        scan(w);
        QCOMPARE(labels(w->Eintrag), QStringLiteral("zeta(Sub(deep.mp3))"));
    }

    // A root that does not exist gives a root node with the open-folder picture, the playlist
    // controls, and no message box.
    void aMissingRootGivesTheRootNodeAlone()
    {
        TempTree tree;
        TestWindow w({tree.root()});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        // Leave the edit box first: leaving it takes its text as the root.
        w->TreeView1->setFocus();
        // Focus moves through events, so QTRY waits until the tree really has it before Root is
        // set.
        QTRY_VERIFY(w->TreeView1->hasFocus());
        w->Root = tree.at(QStringLiteral("missing")).toStdU16String();
        scan(w);
        QCOMPARE(labels(w->Eintrag), QStringLiteral("missing"));
        QCOMPARE(w->Eintrag->ImageIndex(), 0);
        QVERIFY(w->rgHPL->isVisible());
        QVERIFY(w->btHPL->isVisible());
        QVERIFY(w.script->shown.empty());
    }

    void aTooShortMp3FileIsMarkedAndTheScanGoesOn()
    {
        TempTree tree;
        tree.file(QStringLiteral("a/first.mp3"), windowtest::id3Start());
        // Two bytes are too few for any header.
        tree.file(QStringLiteral("a/second.mp3"), QByteArray("ID", 2));
        tree.file(QStringLiteral("a/third.mp3"), windowtest::id3Start());
        tree.file(QStringLiteral("b/later.mp3"), windowtest::id3Start());
        TestWindow w({tree.root()});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        // The message comes when the scan is complete: the tree built, the playlist offered.
        bool completeWhenTold = false;
        // The hook runs while the message box is up, so it records the window's state at that
        // moment rather than after the scan.
        w.script->whenShown = [&](const ShownBox&) {
            completeWhenTold = w->rgHPL->isVisible() && w->btHPL->isVisible() && w->Eintrag != nullptr;
        };
        scan(w);

        QVERIFY(completeWhenTold);
        // Exactly one Message for the one bad file; its text starts with the count and names the
        // file.
        QCOMPARE(w.script->shown.size(), std::size_t(1));
        QCOMPARE(w.script->shown[0].kind, ShownBox::Message);
        QVERIFY2(w.script->shown[0].text.startsWith(QStringLiteral("1 Eintrag konnte nicht gelesen werden")),
                 qPrintable(w.script->shown[0].text));
        QVERIFY2(w.script->shown[0].text.contains(QStringLiteral("second.mp3")), qPrintable(w.script->shown[0].text));
        const QString root = QFileInfo(tree.path()).fileName();
        QCOMPARE(labels(w->Eintrag), root + QStringLiteral("(a(first.mp3,second.mp3,third.mp3),b(later.mp3))"));
        const TTreeNode* second = nodeAt(w->TreeView1, {"a", "second.mp3"});
        // The short file is still listed, with the warning picture and its reason as tooltip, and
        // its siblings and the later folder b are scanned as normal.
        QCOMPARE(second->ImageIndex(), int(TreeScan::ImgWarning));
        QCOMPARE(second->toolTip(0), QStringLiteral("Datei ist zu kurz oder besch\u00e4digt"));
        QVERIFY(w->btScan->isEnabled());
        QVERIFY(w->TreeView1->updatesEnabled());
        QCOMPARE(w->TreeView1->UpdateDepth(), 0);
    }

    void aFileLeftHalfWrittenIsRestoredAndTheScanSaysSoInGerman()
    {
        TempTree tree;
        tree.folder(QStringLiteral("Rock"));
        // XDG_STATE_HOME points into the test folder for the duration of the scan, and the
        // variable is unset afterwards.
        qputenv("XDG_STATE_HOME", tree.at(QStringLiteral("state")).toLocal8Bit());
        const std::filesystem::path file = tree.at(QStringLiteral("Rock/song.mp3")).toStdString();
        id3test::Bytes original = id3test::tag(3, 0, id3test::cat({id3test::textFrame(3, "TIT2", "alt"), id3test::zeros(300)}));
        mp3builder::append(original, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 300));
        id3test::writeAll(file, original);
        // A second name makes the write happen in place, under a rollback journal.
        std::filesystem::create_hard_link(file, file.parent_path() / "second-name.mp3");
        // Leaves the file half rewritten and returns its journal; the two checks confirm the file
        // really differs before the scan.
        const std::filesystem::path journal = killing::interruptAWrite(file, original);
        QVERIFY(!journal.empty());
        QVERIFY(id3test::readAll(file) != original);

        TestWindow w({tree.root()});
        // The library's notices go to the window's boxes only during the scan; the previous hook
        // is put back afterwards so later tests are not affected.
        const platform::NoticeHook previous = platform::setNoticeHook(w->NoticeHook());
        scan(w);
        platform::setNoticeHook(previous);
        qunsetenv("XDG_STATE_HOME");

        // The scan rolled the file back to its original bytes, removed the journal, reported it
        // once in German, and listed the song as an ordinary MP3.
        QVERIFY(id3test::readAll(file) == original);
        QVERIFY(!std::filesystem::exists(journal));
        QCOMPARE(w.script->shown.size(), std::size_t(1));
        QCOMPARE(w.script->shown[0].kind, ShownBox::Message);
        QCOMPARE(w.script->shown[0].text,
                 QString::fromUtf8("„%1“ war von einem unterbrochenen Schreibvorgang halb geschrieben und "
                                   "wurde wiederhergestellt.")
                     .arg(QString::fromStdString(file.string())));
        QCOMPARE(nodeAt(w->TreeView1, {"Rock", "song.mp3"})->ImageIndex(), int(TreeScan::ImgMp3));
    }

    void anUnreadableMp3FileIsMarkedWithTheReason()
    {
        TempTree tree;
        tree.file(QStringLiteral("locked.mp3"), windowtest::id3Start());
        tree.file(QStringLiteral("open.mp3"), windowtest::id3Start());
        tree.folder(QStringLiteral("Zu"));
        // Both the file and the folder lose all permissions. openToOthers lets the ordinary user
        // reach the test folder itself.
        QFile::setPermissions(tree.at(QStringLiteral("locked.mp3")), QFileDevice::Permissions());
        QFile::setPermissions(tree.at(QStringLiteral("Zu")), QFileDevice::Permissions());
        unprivileged::openToOthers(tree.path().toStdString());
        TestWindow w({tree.root()});
        {
            unprivileged::AsOrdinaryUser user;  // root would read it
            QVERIFY(user.active());
            scan(w);
        }
        // The folder gets owner permissions back once the ordinary-user scope has ended, since a
        // folder without execute permission cannot be entered to remove what is in it.
        QFile::setPermissions(tree.at(QStringLiteral("Zu")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner);
        // Read failures are collected into one Message box, not shown as Errors; the German count
        // uses the plural for 2.
        QCOMPARE(w.script->count(ShownBox::Error), std::size_t(0));
        QCOMPARE(w.script->count(ShownBox::Message), std::size_t(1));
        // Each named with what it is and why.
        const QString text = w.script->shown[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("2 Eintr\u00e4ge konnten nicht gelesen werden")), qPrintable(text));
        QVERIFY2(text.contains(tree.at(QStringLiteral("locked.mp3")) +
                               QStringLiteral(" (Datei kann nicht gelesen werden: Zugriff verweigert)")),
                 qPrintable(text));
        QVERIFY2(text.contains(tree.at(QStringLiteral("Zu")) +
                               QStringLiteral(" (Ordner kann nicht gelesen werden: Zugriff verweigert)")),
                 qPrintable(text));
        // The unreadable folder and file both get the warning picture, while the readable sibling
        // stays an MP3 node.
        QCOMPARE(nodeAt(w->TreeView1, {"Zu"})->ImageIndex(), int(TreeScan::ImgWarning));
        const TTreeNode* locked = nodeAt(w->TreeView1, {"locked.mp3"});
        QCOMPARE(locked->ImageIndex(), int(TreeScan::ImgWarning));
        QCOMPARE(locked->toolTip(0), QStringLiteral("Datei kann nicht gelesen werden: Zugriff verweigert"));
        QCOMPARE(nodeAt(w->TreeView1, {"open.mp3"})->ImageIndex(), int(TreeScan::ImgMp3));
        QVERIFY(w->btScan->isEnabled());
    }

    // The labels must stay as they are: the items lack ItemIsEditable, and F2 opens no line
    // editor.
    void nodeLabelsCannotBeEdited()
    {
        // A renamed label would no longer name its file.
        TempTree tree;
        tree.file(QStringLiteral("a.mp3"), windowtest::id3Start());
        TestWindow w({tree.root()});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        scan(w);
        TTreeNode* node = nodeAt(w->TreeView1, {"a.mp3"});
        QVERIFY(!(node->flags() & Qt::ItemIsEditable));
        w->TreeView1->setCurrentItem(node);
        w->TreeView1->setFocus();
        QTest::keyClick(w->TreeView1, Qt::Key_F2);
        QVERIFY(!w->TreeView1->findChild<QLineEdit*>());
        QCOMPARE(node->text(0), QStringLiteral("a.mp3"));
    }
};

// QTEST_MAIN builds the application and runs every private slot. The .moc include supplies the
// meta-object code that Q_OBJECT needs for a class declared in a .cpp file.
QTEST_MAIN(ScanTest)
#include "Scan_test.moc"
