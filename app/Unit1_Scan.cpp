// Reading the folder tree below Root into TreeView1, and the recognition of sound files.
#include "app/Unit1.h"

#include "platform/FileSystem.h"
#include "util/UFolders.h"
#include "util/UStrHelp.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScopeGuard>

namespace {

const std::u16string Delimiter(1, platform::NativePathDelimiter);

} // namespace

void TForm1::btScanClick(QObject*)
{
    // The tree goes, and the track panel with it: unsaved edits are asked about first.
    if (!ConfirmLeavePanel())
        return;
    ClearAllProps();
    ReadTree();
}

void TForm1::ReadTree()
{
    btScan->setEnabled(false);
    // However the scan ends, the button is usable again.
    const auto enableScan = qScopeGuard([this] { btScan->setEnabled(true); });

    TreeView1->clear();   // the nodes take their path strings with them
    Eintrag = nullptr;
    myStrPtr = new std::u16string(Root);
    Eintrag = TreeView1->AddRoot(QString::fromStdU16String(CopyFromLast(Delimiter, Root)), myStrPtr);
    Eintrag->SetImageIndex(ImgOpenFolder);
    Eintrag->SetSelectedIndex(ImgOpenFolder);

    Verzeichnisse_Einlesen(Root, Eintrag);

    TreeView1->SortAll();
    TreeView1->ExpandEveryNode();
    TreeView1->scrollToItem(TreeView1->TopNode(0), QAbstractItemView::PositionAtTop);
}

void TForm1::Verzeichnisse_Einlesen(const std::u16string& Verzeichnis, TTreeNode* Eintrag)
{
    {
        // Repainting resumes however this folder's reading ends, an error included.
        const TTreeView::UpdateLock noRepaint(*TreeView1);
        const std::u16string folder = BackSlash(Verzeichnis);
        std::vector<platform::FolderEntry> entries;
        // A folder that cannot be listed gets no children, and nothing is said about it.
        platform::listFolder(folder, entries);
        for (const platform::FolderEntry& entry : entries) {
            if (!entry.name.empty() && entry.name.front() == u'.')
                continue;
            const QString label = QString::fromStdU16String(entry.name);
            if (entry.isFolder) {
                myStrPtr = new std::u16string(folder + entry.name);
                TTreeNode* EintragNeu = TreeView1->AddChild(Eintrag, label, myStrPtr);
                EintragNeu->SetExpandedImageIndex(ImgOpenFolder);
                EintragNeu->SetImageIndex(ImgClosedFolder);
                EintragNeu->SetSelectedIndex(ImgOpenFolder);
                Verzeichnisse_Einlesen(*EintragNeu->Data(), EintragNeu);
                continue;
            }
            const std::u16string path = folder + entry.name;
            // The kind that made it a sound file gives its picture, so each file is opened once.
            const int image = SoundImage(path);
            if (image < 0)
                continue;
            myStrPtr = new std::u16string(path);
            TTreeNode* EintragNeu = TreeView1->AddChild(Eintrag, label, myStrPtr);
            EintragNeu->SetImageIndex(image);
            EintragNeu->SetSelectedIndex(image);
        }
    }
    rgHPL->show();
    btHPL->show();
}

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
    return SoundImage(fname) >= 0;
}

void TForm1::TreeView1Expanded(QObject*, TTreeNode* Node)
{
    Node->SetImageIndex(ImgOpenFolder);
    Node->SetSelectedIndex(ImgOpenFolder);
}

void TForm1::TreeView1Collapsed(QObject*, TTreeNode* Node)
{
    Node->SetImageIndex(ImgClosedFolder);
    Node->SetSelectedIndex(ImgClosedFolder);
}
