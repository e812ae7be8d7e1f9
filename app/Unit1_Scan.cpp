// Reading the folder tree below Root into TreeView1, and the recognition of sound files.
#include "app/Unit1.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "util/UFolders.h"
#include "util/UStrHelp.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScopeGuard>

#include <cerrno>

namespace {

// Passed to CopyFromLast so that the root node is labelled with the part of Root after its last
// delimiter.
const std::u16string Delimiter(1, platform::NativePathDelimiter);

} // namespace

// ConfirmLeavePanel may save, discard or cancel; on cancel neither the tree nor the track panel
// changes.
void TForm1::btScanClick(QObject*)
{
    // The tree goes, and the track panel with it: unsaved edits are asked about first.
    if (!ConfirmLeavePanel())
        return;
    // Clearing the panel empties its file path, so no later save can write into a file of the old
    // tree.
    ClearAllProps();
    ReadTree();
}

void TForm1::ReadTree()
{
    // The file-system work runs on a worker; the tree is built here once the listing is
    // complete. A cancelled scan leaves the old tree as it was.
    const std::u16string root = Root;
    // The check boxes are read here, before the worker starts, so the whole listing uses one fixed
    // set of formats.
    const TFormats formats = CurrentFormats();
    TScanEntry listing;
    WorkProgress progress;
    progress.setItemHook(WorkItemHook);
    const TLongWork::Outcome outcome = RunLongWork(QStringLiteral("Verzeichnis scannen"), progress, [&] {
        ListFolderTree(root, listing, formats, &progress);
    });
    // A cancelled or closed scan returns here; the panel was already emptied by btScanClick.
    if (outcome != TLongWork::Outcome::Done)
        return;

    BuildTree(root, listing);

    // One message for everything that could not be read; each such entry carries its reason
    // in its tooltip.
    std::vector<std::pair<std::u16string, int>> unreadable;
    // Each path is built as the parent path joined with the entry's name, the same way
    // AddScanNodes builds node data, so the message names the same paths as the tree.
    for (const TScanEntry& child : listing.children)
        CollectUnreadable(child, BackSlash(root) + child.name, unreadable);
    if (!unreadable.empty()) {
        constexpr std::size_t Named = 5;
        // One entry gets the singular sentence; any other count is put into the plural one.
        QString text = unreadable.size() == 1
                           ? QStringLiteral("1 Eintrag konnte nicht gelesen werden und ist mit einem Warnzeichen markiert:\n")
                           : QStringLiteral("%1 Eintr\u00e4ge konnten nicht gelesen werden und sind mit einem "
                                            "Warnzeichen markiert:\n").arg(unreadable.size());
        // At most five entries are named; with six or more, a final "…" line stands for the rest.
        for (std::size_t i = 0; i < unreadable.size() && i < Named; ++i)
            text += QStringLiteral("\n%1 (%2)").arg(QString::fromStdU16String(unreadable[i].first),
                                                   GermanUnreadableReason(unreadable[i].second));
        if (unreadable.size() > Named)
            text += QStringLiteral("\n\u2026");
        Dialogs().ShowMessage(this, text);
    }
}

void TForm1::BuildTree(const std::u16string& root, const TScanEntry& listing)
{
    btScan->setEnabled(false);
    // However the building ends, the button is usable again.
    const auto enableScan = qScopeGuard([this] { btScan->setEnabled(true); });
    TreeView1->clear();   // the nodes take their path strings with them
    Eintrag = nullptr;
    // The node takes this string as its data; TreeView1->clear() releases it again.
    myStrPtr = new std::u16string(root);
    Eintrag = TreeView1->AddRoot(QString::fromStdU16String(CopyFromLast(Delimiter, root)), myStrPtr);
    Eintrag->SetImageIndex(ImgOpenFolder);
    Eintrag->SetSelectedIndex(ImgOpenFolder);
    {
        // Repainting is held off only while the nodes are added; the lock ends with this block,
        // before sorting and expanding.
        const TTreeView::UpdateLock noRepaint(*TreeView1);
        AddScanNodes(Eintrag, root, listing);
    }
    // The playlist controls appear once a tree exists; btHPLClick hides them again after a
    // successful run.
    rgHPL->show();
    btHPL->show();

    TreeView1->SortAll();
    TreeView1->ExpandEveryNode();
    TreeView1->scrollToItem(TreeView1->TopNode(0), QAbstractItemView::PositionAtTop);
}

// Depth-first and parent before children, so the dialog lists a folder before the unreadable
// entries below it.
void TForm1::CollectUnreadable(const TScanEntry& entry, const std::u16string& path,
                               std::vector<std::pair<std::u16string, int>>& into)
{
    if (entry.unreadable)
        into.emplace_back(path, entry.systemError);
    for (const TScanEntry& child : entry.children)
        CollectUnreadable(child, BackSlash(path) + child.name, into);
}

TForm1::TFormats TForm1::CurrentFormats() const
{
    return TFormats{cbMP3->isChecked(), cbWMA->isChecked(), cbOGG->isChecked()};
}

// Fills into with the folders and matching sound files below Verzeichnis. With a progress object,
// cancellation is checked on entering each folder and before each file, and a cancelled run
// returns with a partial listing.
void TForm1::ListFolderTree(const std::u16string& Verzeichnis, TScanEntry& into, const TFormats& formats,
                            WorkProgress* progress)
{
    if (progress) {
        if (progress->cancelled())
            return;
        progress->enterFolder(Verzeichnis);
    }
    const std::u16string folder = BackSlash(Verzeichnis);
    std::vector<platform::FolderEntry> entries;
    int listError = 0;
    // A failed listing ends this folder; ENOENT leaves it as an empty folder node, and any other
    // error number marks it unreadable.
    if (!platform::listFolder(folder, entries, &listError)) {
        // A folder that does not exist is simply empty; one that cannot be read is marked.
        into.unreadable = listError != ENOENT;
        into.systemError = listError;
        return;
    }
    for (const platform::FolderEntry& entry : entries) {
        // Names starting with '.' are skipped, both folders and files.
        if (!entry.name.empty() && entry.name.front() == u'.')
            continue;
        // Folders are kept even when nothing below them matches, so the tree mirrors the folder
        // structure.
        if (entry.isFolder) {
            TScanEntry& sub = into.children.emplace_back();
            sub.name = entry.name;
            sub.isFolder = true;
            ListFolderTree(folder + entry.name, sub, formats, progress);
            continue;
        }
        // Only files advance the progress; nextFile returning true stops the listing of this
        // folder.
        if (progress && progress->nextFile())
            return;
        const std::u16string path = folder + entry.name;
        int image = -1;
        try {
            // The first enabled format that matches wins, in the order MP3, WMA, OGG.
            if (formats.mp3 && IsMp3File(path))
                image = ImgMp3;
            else if (formats.wma && IsWmaFile(path))
                image = ImgWma;
            else if (formats.ogg && IsOggFile(path))
                image = ImgOgg;
        } catch (const platform::StreamError& error) {
            // An .mp3 file that cannot be opened or is too short to test: listed with a warning.
            TScanEntry& bad = into.children.emplace_back();
            bad.name = entry.name;
            bad.image = ImgWarning;
            bad.unreadable = true;
            bad.systemError = error.systemError();
            continue;
        }
        // A file of no enabled format is left out of the listing.
        if (image < 0)
            continue;
        TScanEntry& file = into.children.emplace_back();
        file.name = entry.name;
        file.image = image;
    }
    if (progress)
        progress->folderDone();
}

// Each child gets a newly allocated path string as its node data; a subfolder recurses with its
// own node's data, which is folder plus name.
void TForm1::AddScanNodes(TTreeNode* parent, const std::u16string& Verzeichnis, const TScanEntry& listing)
{
    const std::u16string folder = BackSlash(Verzeichnis);
    for (const TScanEntry& entry : listing.children) {
        const QString label = QString::fromStdU16String(entry.name);
        myStrPtr = new std::u16string(folder + entry.name);
        TTreeNode* EintragNeu = TreeView1->AddChild(parent, label, myStrPtr);
        if (entry.isFolder) {
            EintragNeu->SetExpandedImageIndex(ImgOpenFolder);
            // An unreadable folder shows the warning image whether selected or not; only its
            // expanded image stays the open folder.
            EintragNeu->SetImageIndex(entry.unreadable ? ImgWarning : ImgClosedFolder);
            EintragNeu->SetSelectedIndex(entry.unreadable ? ImgWarning : ImgOpenFolder);
            if (entry.unreadable)
                EintragNeu->setToolTip(0, QStringLiteral("Ordner kann nicht gelesen werden: ") +
                                              GermanSystemError(entry.systemError));
            AddScanNodes(EintragNeu, *EintragNeu->Data(), entry);
            continue;
        }
        EintragNeu->SetImageIndex(entry.image);
        EintragNeu->SetSelectedIndex(entry.image);
        if (entry.unreadable)
            EintragNeu->setToolTip(0, GermanUnreadableReason(entry.systemError));
    }
}

// Lists and adds one folder synchronously, without progress, so it cannot be cancelled.
void TForm1::Verzeichnisse_Einlesen(const std::u16string& Verzeichnis, TTreeNode* Eintrag)
{
    {
        // Repainting resumes however this folder's reading ends, an error included.
        const TTreeView::UpdateLock noRepaint(*TreeView1);
        TScanEntry listing;
        ListFolderTree(Verzeichnis, listing, CurrentFormats(), nullptr);
        AddScanNodes(Eintrag, Verzeichnis, listing);
    }
    rgHPL->show();
    btHPL->show();
}

// The same order as ListFolderTree, but the check boxes are read at each call; -1 means no enabled
// format matches.
int TForm1::SoundImage(const std::u16string& fname) const
{
    if (cbMP3->isChecked() && is_mp3(fname))
        return ImgMp3;
    if (cbWMA->isChecked() && is_wma(fname))
        return ImgWma;
    if (cbOGG->isChecked() && is_ogg(fname))
        return ImgOgg;
    return -1;
}

bool TForm1::is_mp3(const std::u16string& fname) const
{
    return IsMp3File(fname);
}

bool TForm1::is_wma(const std::u16string& fname) const
{
    return IsWmaFile(fname);
}

bool TForm1::is_ogg(const std::u16string& fname) const
{
    return IsOggFile(fname);
}

bool TForm1::is_sound(const std::u16string& fname) const
{
    // So a file counts as sound only while its format's check box is ticked.
    return SoundImage(fname) >= 0;
}

void TForm1::TreeView1Expanded(QObject*, TTreeNode* Node)
{
    // Expanding shows the open-folder image whether the node is selected or not.
    Node->SetImageIndex(ImgOpenFolder);
    Node->SetSelectedIndex(ImgOpenFolder);
}

void TForm1::TreeView1Collapsed(QObject*, TTreeNode* Node)
{
    // Collapsing shows the closed-folder image whether the node is selected or not.
    Node->SetImageIndex(ImgClosedFolder);
    Node->SetSelectedIndex(ImgClosedFolder);
}
