// The root folder of the next scan: typed into edRoot (checked when the box loses the focus)
// or chosen in the folder dialog, which creates a typed new folder once the user agrees.
#include "support/WindowTestSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using windowtest::ShownBox;
using windowtest::TempTree;
using windowtest::TestWindow;

namespace {

const QString NoFolder = QStringLiteral("Verzeichnis existiert nicht!");

// A window on `start`, shown and active.
std::unique_ptr<TestWindow> openWindow(const QString& start)
{
    auto w = std::make_unique<TestWindow>(std::vector<std::u16string>{start.toStdU16String()});
    (*w)->show();
    if (!QTest::qWaitForWindowActive(w->form.get()))
        return nullptr;
    return w;
}

// Types text into the edit box, replacing what it holds, and leaves it with the tab key.
void typeAndLeave(TForm1* form, const QString& text)
{
    form->edRoot->setFocus(Qt::MouseFocusReason);
    form->edRoot->selectAll();
    QTest::keyClick(form->edRoot, Qt::Key_Backspace);
    QTest::keyClicks(form->edRoot, text);
    QTest::keyClick(form->edRoot, Qt::Key_Tab);
}

QString root(const TForm1* form)
{
    return QString::fromStdU16String(form->Root);
}

// Answers the next folder dialog as a user does: types into its name field (unless typed is
// null) and presses key. A dialog still open after ten seconds is cancelled.
void answerFolderDialog(const QString& typed, Qt::Key key)
{
    auto* poll = new QTimer;
    auto* waited = new QElapsedTimer;
    waited->start();
    QObject::connect(poll, &QTimer::timeout, [poll, waited, typed, key] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            if (waited->elapsed() > 10000) {
                poll->deleteLater();
                delete waited;
            }
            return;
        }
        poll->stop();
        poll->deleteLater();
        delete waited;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            dialog->reject();
            return;
        }
        if (!typed.isNull())
            name->setText(typed);
        QTest::keyClick(name, key);
        if (dialog->isVisible())   // the key did not close it: the test fails, nothing hangs
            QTimer::singleShot(10000, dialog, &QDialog::reject);
    });
    poll->start(10);
}

} // namespace

class RootFolderTest : public QObject {
    Q_OBJECT

private slots:
    void typedExistingFolderBecomesTheRootAsTyped_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("without trailing delimiter") << "";
        QTest::newRow("with trailing delimiter") << "/";
    }
    void typedExistingFolderBecomesTheRootAsTyped()
    {
        QFETCH(QString, suffix);
        TempTree tree;
        tree.folder("Start");
        tree.file("Musik/a.mp3", windowtest::id3Start());
        auto w = openWindow(tree.at("Start"));
        QVERIFY(w);
        TForm1* form = w->form.get();

        typeAndLeave(form, tree.at("Musik") + suffix);
        QCOMPARE(root(form), tree.at("Musik") + suffix);
        QVERIFY(w->script->shown.empty());
        QVERIFY(!form->edRoot->hasFocus());

        // The new root is read by the next scan, not before.
        QCOMPARE(form->TreeView1->topLevelItemCount(), 0);
        QTest::mouseClick(form->btScan, Qt::LeftButton);
        QCOMPARE(*form->TreeView1->TopNode(0)->Data(), (tree.at("Musik") + suffix).toStdU16String());
        QCOMPARE(form->TreeView1->TopNode(0)->childCount(), 1);
    }

    void typedTextThatIsNoFolderIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << "";
        QTest::newRow("missing folder") << "Fehlt";
        QTest::newRow("a file") << "datei.txt";
    }
    void typedTextThatIsNoFolderIsRefused()
    {
        QFETCH(QString, typed);
        TempTree tree;
        tree.folder("Start");
        tree.file("datei.txt", "text");
        auto w = openWindow(tree.at("Start"));
        QVERIFY(w);
        TForm1* form = w->form.get();
        const QString text = typed.isEmpty() ? QString() : tree.at(typed);

        typeAndLeave(form, text);
        QCOMPARE(w->script->shown.size(), std::size_t{1});
        QCOMPARE(w->script->shown[0].kind, ShownBox::Message);
        QCOMPARE(w->script->shown[0].text, NoFolder);
        QCOMPARE(root(form), tree.at("Start"));
        // The focus is back in the box, with the text left as typed for mending.
        QVERIFY(form->edRoot->hasFocus());
        QCOMPARE(form->edRoot->text(), text);

        // Every time the box is left with such a text, the message comes again.
        QTest::keyClick(form->edRoot, Qt::Key_Tab);
        QCOMPARE(w->script->count(ShownBox::Message), std::size_t{2});
        QCOMPARE(root(form), tree.at("Start"));
    }

    void folderDialogCancelledChangesNothing()
    {
        TempTree tree;
        tree.folder("Start");
        auto w = openWindow(tree.at("Start"));
        QVERIFY(w);
        TForm1* form = w->form.get();
        w->script->nextCancel();
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);

        QCOMPARE(w->script->shown.size(), std::size_t{1});
        QCOMPARE(w->script->shown[0].kind, ShownBox::Folder);
        QCOMPARE(w->script->shown[0].text, tree.at("Start"));   // the dialog starts at the root
        QCOMPARE(root(form), tree.at("Start"));
        QCOMPARE(form->edRoot->text(), tree.at("Start"));
    }

    void folderDialogStartsAtTheRootNotAtTheTypedText()
    {
        TempTree tree;
        tree.folder("Start");
        auto w = openWindow(tree.at("Start"));
        QVERIFY(w);
        TForm1* form = w->form.get();
        typeAndLeave(form, tree.at("Fehlt"));
        w->script->nextCancel();
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
        QCOMPARE(w->script->shown.back().kind, ShownBox::Folder);
        QCOMPARE(w->script->shown.back().text, tree.at("Start"));
    }

    void folderDialogConfirmedSetsBoxAndRoot()
    {
        TempTree tree;
        tree.folder("Start");
        tree.folder("Neu");
        auto w = openWindow(tree.at("Start"));
        QVERIFY(w);
        TForm1* form = w->form.get();
        w->script->nextFolder(tree.at("Neu"));
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);

        QCOMPARE(form->edRoot->text(), tree.at("Neu"));
        QCOMPARE(root(form), tree.at("Neu"));
        QCOMPARE(w->script->shown.size(), std::size_t{1});   // the dialog, and no message
    }

    void folderDialogCreatesATypedNewFolderOnlyWhenTheUserAgrees_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void folderDialogCreatesATypedNewFolderOnlyWhenTheUserAgrees()
    {
        QFETCH(bool, agree);
        TempTree tree;
        tree.folder("Start");
        auto w = openWindow(tree.at("Start"));
        QVERIFY(w);
        TForm1* form = w->form.get();
        const QString fresh = tree.at("Neu/Alben");
        w->script->nextFolder(fresh);
        agree ? w->script->nextYes() : w->script->nextNo();
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);

        QCOMPARE(w->script->count(ShownBox::Question), std::size_t{1});
        QVERIFY(w->script->shown[1].text.contains(fresh));
        QCOMPARE(QDir(fresh).exists(), agree);
        const QString expected = agree ? fresh : tree.at("Start");
        QCOMPARE(form->edRoot->text(), expected);
        QCOMPARE(root(form), expected);
    }

    // Qt's own folder dialog, as the window shows it, without the test's scripted answers.
    void realFolderDialog_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("result");   // relative to the temporary folder
        QTest::newRow("typed new folder") << "Neu/Alben" << int(Qt::Key_Return) << true << "Neu/Alben";
        QTest::newRow("typed existing folder") << "Da" << int(Qt::Key_Return) << true << "Da";
        QTest::newRow("cancelled") << "Neu" << int(Qt::Key_Escape) << false << "Start";
    }
    void realFolderDialog()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(bool, confirmed);
        QFETCH(QString, result);
        TempTree tree;
        tree.folder("Start");
        tree.folder("Da");
        QString folder = tree.at("Start");
        answerFolderDialog(tree.at(typed), static_cast<Qt::Key>(key));
        TWindowDialogs dialogs;
        QCOMPARE(dialogs.SelectDirectory(nullptr, QStringLiteral("Ordner"), folder), confirmed);
        QCOMPARE(folder, tree.at(result));
        // Choosing creates nothing; that is left to the window, after asking.
        QVERIFY(!QFileInfo::exists(tree.at("Neu")));
    }

    void folderThatCannotBeCreatedIsReportedAndChangesNothing()
    {
        TempTree tree;
        tree.folder("Start");
        tree.file("datei.txt", "text");
        auto w = openWindow(tree.at("Start"));
        QVERIFY(w);
        TForm1* form = w->form.get();
        w->script->nextFolder(tree.at("datei.txt/Unter"));   // below a file: no folder can go there
        w->script->nextYes();
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);

        QCOMPARE(w->script->count(ShownBox::Error), std::size_t{1});
        QCOMPARE(form->edRoot->text(), tree.at("Start"));
        QCOMPARE(root(form), tree.at("Start"));
    }
};

QTEST_MAIN(RootFolderTest)
#include "RootFolder_test.moc"
