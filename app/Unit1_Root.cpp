// The root folder of the next scan (typed into edRoot or chosen in the folder dialog) and the
// help document shown over the tree and the track panel.
#include "app/Unit1.h"

#include "platform/FileSystem.h"
#include "util/UFolders.h"
#include "util/UStrHelp.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>

namespace {

// Qt's folder dialog refuses a typed folder that does not exist. This one lets it through, so
// that BitBtn1Click can offer to create it.
class FolderDialog : public QFileDialog {
public:
    FolderDialog(QWidget* owner, const QString& caption, const QString& folder)
        : QFileDialog(owner, caption, folder)
    {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
        // accept() below is the Qt dialog's; a native dialog would not call it.
        setOption(QFileDialog::DontUseNativeDialog);
    }

protected:
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && !QFileInfo::exists(chosen.front()))
            QDialog::accept();
        else
            QFileDialog::accept();
    }
};

// Where the window keeps what it remembers between runs (~/.config/Tanvik/Liedwerk.conf).
QSettings windowSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tanvik"),
                     QStringLiteral("Liedwerk"));
}

const QString KeyRoot = QStringLiteral("Ausgangsordner");
const QString KeyGeometry = QStringLiteral("Fenster/Geometrie");
const QString KeyTreeWidth = QStringLiteral("Fenster/Baumbreite");

const QString HelpOpen = QStringLiteral("Hilfedatei \u00f6ffnen");        // open help file
const QString HelpClose = QStringLiteral("Hilfedatei schlie\u00dfen");    // close help file
const std::u16string HelpFileName = u"myLiedwerk.pdf";

} // namespace

bool ChooseFolder(QWidget* owner, const QString& caption, QString& folder)
{
    FolderDialog dialog(owner, caption, folder);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    folder = QDir::cleanPath(chosen.front());
    return true;
}

void TForm1::WireRootAndHelp()
{
    connect(edRoot, &TEdit::Exited, this, [this] { RunHandler([this] { edRootExit(edRoot); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { RunHandler([this] { BitBtn1Click(BitBtn1); }); });
    connect(btHelp, &QPushButton::clicked, this, [this] { RunHandler([this] { btHelpClick(btHelp); }); });
}

void TForm1::edRootExit(QObject*)
{
    const std::u16string text = edRoot->text().toStdU16String();
    if (platform::folderExists(text)) {
        Root = text;   // as typed, a trailing delimiter included
        return;
    }
    Dialogs().ShowMessage(this, QStringLiteral("Verzeichnis existiert nicht!"));
    edRoot->setFocus(Qt::OtherFocusReason);
}

void TForm1::BitBtn1Click(QObject*)
{
    QString folder = QString::fromStdU16String(Root);
    bool confirmed = Dialogs().SelectDirectory(this, QStringLiteral("Ausgangsordner ausw\u00e4hlen"), folder);
    if (confirmed && !QDir(folder).exists()) {
        // A typed folder that does not exist yet is created once the user agrees.
        confirmed = Dialogs().AskYesNo(this, QStringLiteral("Ordner anlegen"),
                                       QStringLiteral("Der Ordner \"%1\" existiert nicht.\n"
                                                      "Soll er angelegt werden?").arg(folder));
        if (confirmed && !QDir().mkpath(folder)) {
            Dialogs().ShowError(this, windowTitle(),
                                QStringLiteral("Der Ordner \"%1\" konnte nicht angelegt werden.").arg(folder));
            confirmed = false;
        }
    }
    if (!confirmed)
        return;   // Root and the edit box stay as they were
    edRoot->setText(folder);
    Root = folder.toStdU16String();
}

void TForm1::CloseHelpDocument()
{
    QPdfDocument* document = WebBrowser1->document();
    WebBrowser1->setDocument(nullptr);
    delete document;
}

std::u16string TForm1::HelpDocumentPath() const
{
    const std::u16string program = platform::programFilePath();
    const std::size_t delimiter = program.rfind(platform::NativePathDelimiter);
    const std::u16string folder = delimiter == std::u16string::npos ? std::u16string() : program.substr(0, delimiter);
    const std::u16string beside = BackSlash(folder) + HelpFileName;
    // An installed program keeps it with the documentation: <prefix>/share/doc/liedwerk.
    const std::u16string installed = BackSlash(folder) + u"../share/doc/liedwerk/" + HelpFileName;
    if (!platform::fileExists(beside) && platform::fileExists(installed))
        return platform::absolutePath(installed);
    return beside;
}

void TForm1::btHelpClick(QObject*)
{
    if (btHelp->text() == HelpOpen) {
        const std::u16string url = HelpDocumentPath();
        // Without the document beside the program the button does nothing.
        if (!platform::fileExists(url))
            return;
        btHelp->setText(HelpClose);
        WebBrowser1->raise();
        if (!WebBrowser1->document()) {
            // Owned by the window and released by CloseHelpDocument: a document destroyed
            // with the view would report its closing to the half-destroyed view.
            auto* document = new QPdfDocument(this);
            WebBrowser1->setDocument(document);
            WebBrowser1->setPageMode(QPdfView::PageMode::MultiPage);
            WebBrowser1->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        }
        // Loaded anew at every opening, so a document rebuilt meanwhile shows its new content.
        // A document that cannot be shown leaves the view empty; the viewer's own business.
        WebBrowser1->document()->load(QString::fromStdU16String(url));
    } else {
        btHelp->setText(HelpOpen);
        WebBrowser1->lower();
    }
}

// ---- what the window remembers ---------------------------------------------------------------

std::u16string TForm1::RememberedRoot() const
{
    const std::u16string last = windowSettings().value(KeyRoot).toString().toStdU16String();
    if (!last.empty() && platform::folderExists(last))
        return last;
    const std::u16string music = GetMyMusic();
    if (!music.empty() && platform::folderExists(music))
        return music;
    return platform::homeFolder();
}

void TForm1::RestoreWindowSettings()
{
    const QSettings settings = windowSettings();
    if (const QByteArray geometry = settings.value(KeyGeometry).toByteArray(); !geometry.isEmpty()) {
        restoreGeometry(geometry);
        AlignPanels();   // a hidden window gets its resize event only when it is shown
    }
    // The splitter's place as the tree's width, set once the window has its size.
    if (const int tree = settings.value(KeyTreeWidth, -1).toInt(); tree > 0) {
        const int total = Splitter1->width() - Splitter1->handleWidth();
        Splitter1->setSizes({tree, std::max(0, total - tree)});
    }
}

void TForm1::SaveSettings() const
{
    QSettings settings = windowSettings();
    settings.setValue(KeyRoot, QString::fromStdU16String(Root));
    settings.setValue(KeyGeometry, saveGeometry());
    settings.setValue(KeyTreeWidth, Splitter1->sizes().value(0));
}
