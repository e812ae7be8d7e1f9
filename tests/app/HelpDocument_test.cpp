// The help document: the manual that the build renders to "myLiedwerk.pdf" beside the program,
// and the help button that shows it over the tree and the track panel and hides it again.
#include "support/WindowTestSupport.h"

#include <QFrame>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfView>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using windowtest::TestWindow;

namespace {

// What the window's dialogs showed, for failure messages.
QByteArray shownText(const windowtest::DialogScript& script)
{
    QStringList texts;
    for (const auto& box : script.shown)
        texts << box.caption + QStringLiteral(": ") + box.text;
    return texts.join(QLatin1Char('\n')).toUtf8();
}

const QString HelpOpen = QString::fromUtf8("Hilfedatei öffnen");
const QString HelpClose = QString::fromUtf8("Hilfedatei schließen");
// Set for a copy of this program that runs in a folder without the document.
const char* const AloneVariable = "LIEDWERK_HELP_TEST_ALONE";

QString besideTheProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/myLiedwerk.pdf");
}

// All text of a PDF file, whitespace collapsed; empty when it does not load.
QString pdfText(const QString& path, int* pages = nullptr)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return QString();
    if (pages)
        *pages = document.pageCount();
    QString text;
    for (int page = 0; page < document.pageCount(); ++page)
        text += document.getAllText(page).text() + QLatin1Char(' ');
    return text.simplified();
}

// Whether the help view is what a user sees at this point of the window.
bool helpShownAt(TForm1* form, const QPoint& point)
{
    QWidget* top = form->childAt(point);
    return top && (top == form->WebBrowser1 || form->WebBrowser1->isAncestorOf(top));
}

QPoint middleOfTheTree(TForm1* form)
{
    return form->TreeView1->mapTo(form, form->TreeView1->rect().center());
}

// A window on an existing root folder, so that leaving the root's edit box, which has the
// focus at start, raises no message.
std::unique_ptr<TestWindow> openWindow()
{
    auto w = std::make_unique<TestWindow>(std::vector<std::u16string>{QDir::tempPath().toStdU16String()});
    (*w)->show();
    if (!QTest::qWaitForWindowExposed(w->form.get()))
        return nullptr;
    return w;
}

} // namespace

class HelpDocumentTest : public QObject {
    Q_OBJECT

private slots:
    void theBuildPutsTheManualBesideTheProgram()
    {
        if (qEnvironmentVariableIsSet(AloneVariable))
            QSKIP("the copy runs without the document");
        // The window tests are built beside the window program, so this is its document too.
        QCOMPARE(QFileInfo(QStringLiteral(LIEDWERK_BIN)).absolutePath(), QCoreApplication::applicationDirPath());
        int pages = 0;
        const QString text = pdfText(besideTheProgram(), &pages);
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        // A manual of the whole workflow: every step and the three path forms of the playlists,
        // the choice of tag, the red fields, the question about unsaved edits, what a run
        // skips and the progress window.
        for (const char* phrase :
             {"Tanviks Liedwerk und ID3-Editor", "Ausgangsordner wählen", "Verzeichnis existiert nicht!",
              "Verzeichnis scannen", "Playlisten erstellen", "relative Pfadnamen", "vollständige Pfadnamen",
              "volle Pfade ohne Laufwerk", "Tags bearbeiten", "Änderungen speichern", "Titel abspielen",
              "Hilfedatei schließen", "ID3v1 / ID3v2", "Rote Felder", "Änderungen speichern?", "Verwerfen",
              "Warnzeichen", "übersprungen", "Fortschrittsfenster", "Abbrechen"})
            QVERIFY2(text.contains(QString::fromUtf8(phrase)), phrase);
    }

    void helpButtonShowsAndHidesTheDocumentTwice()
    {
        if (qEnvironmentVariableIsSet(AloneVariable))
            QSKIP("the copy runs without the document");
        QVERIFY(QFileInfo::exists(besideTheProgram()));
        auto w = openWindow();
        QVERIFY(w);
        TForm1* form = w->form.get();
        QCOMPARE(form->btHelp->text(), HelpOpen);
        QVERIFY(!helpShownAt(form, middleOfTheTree(form)));

        for (int round = 1; round <= 2; ++round) {
            QTest::mouseClick(form->btHelp, Qt::LeftButton);
            QCOMPARE(form->btHelp->text(), HelpClose);
            QVERIFY2(helpShownAt(form, middleOfTheTree(form)), "the document covers the tree");
            QPdfDocument* document = form->WebBrowser1->document();
            QVERIFY(document);
            QCOMPARE(document->status(), QPdfDocument::Status::Ready);
            QVERIFY(document->pageCount() >= 3);
            // The top panel stays in view and usable.
            const QPoint button = form->btScan->mapTo(form, form->btScan->rect().center());
            QCOMPARE(form->childAt(button), static_cast<QWidget*>(form->btScan));

            QTest::mouseClick(form->btHelp, Qt::LeftButton);
            QCOMPARE(form->btHelp->text(), HelpOpen);
            QVERIFY2(!helpShownAt(form, middleOfTheTree(form)), "the tree is visible again");
            QVERIFY(form->TreeView1->isVisible());
        }
        QVERIFY2(w->script->shown.empty(), shownText(*w->script).constData());
        // The window closes while the document is shown.
        QTest::mouseClick(form->btHelp, Qt::LeftButton);
        QCOMPARE(form->btHelp->text(), HelpClose);
        w.reset();
    }

    void helpButtonWithoutTheDocumentDoesNothing()
    {
        if (!qEnvironmentVariableIsSet(AloneVariable)) {
            // Run a copy of this program from a folder that holds no document.
            QTemporaryDir folder;
            QVERIFY(folder.isValid());
            const QString copy = folder.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
            QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
            QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(AloneVariable), QStringLiteral("1"));
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(copy, {QStringLiteral("helpButtonWithoutTheDocumentDoesNothing")});
            QVERIFY(child.waitForFinished(120000));
            const QByteArray output = child.readAll();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
            QVERIFY2(output.contains("PASS   : HelpDocumentTest::helpButtonWithoutTheDocumentDoesNothing()"),
                     output.constData());
            return;
        }
        QVERIFY(!QFileInfo::exists(besideTheProgram()));
        auto w = openWindow();
        QVERIFY(w);
        TForm1* form = w->form.get();
        for (int round = 1; round <= 2; ++round) {
            QTest::mouseClick(form->btHelp, Qt::LeftButton);
            QCOMPARE(form->btHelp->text(), HelpOpen);
            QVERIFY(!helpShownAt(form, middleOfTheTree(form)));
        }
        QVERIFY2(w->script->shown.empty(), shownText(*w->script).constData());
    }

    void helpdocRendersMarkdownAndFailsCleanly()
    {
        if (qEnvironmentVariableIsSet(AloneVariable))
            QSKIP("not needed in the copy");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString source = folder.filePath("hilfe.md");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# Überschrift\n\nText mit Umlauten: äöüß.\n\n| Spalte | Wert |\n|---|---|\n| eins | 1 |\n");
        file.close();

        QProcess tool;
        tool.start(QStringLiteral(HELPDOC_BIN), {source, folder.filePath("hilfe.pdf")});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        const QString text = pdfText(folder.filePath("hilfe.pdf"));
        for (const char* phrase : {"Überschrift", "Text mit Umlauten: äöüß.", "Spalte", "eins"})
            QVERIFY2(text.contains(QString::fromUtf8(phrase)), qPrintable(text));

        // A missing source: an exit code, a message naming it, and no document.
        tool.start(QStringLiteral(HELPDOC_BIN), {folder.filePath("fehlt.md"), folder.filePath("fehlt.pdf")});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY(tool.readAllStandardError().contains("fehlt.md"));
        QVERIFY(!QFileInfo::exists(folder.filePath("fehlt.pdf")));

        // A folder that cannot take the document.
        tool.start(QStringLiteral(HELPDOC_BIN), {source, folder.filePath("kein/Ordner/hilfe.pdf")});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 1);
    }
};

QTEST_MAIN(HelpDocumentTest)
#include "HelpDocument_test.moc"
