/*
 * Builds the window's folder tree of sound files, with a scan button and a group of format check
 * boxes. ReadTree lists the chosen root on the worker through the window's long-work runner. Only
 * a listing that completed is turned into nodes, by BuildTree and the recursive AddNodes. Each
 * node is given its full path as a new string. Entries that could not be read are kept in
 * m_unreadable until TellUnreadable reports them in one box, so ReadTree must run before it.
 * Expanding and collapsing a folder only swap its images.
 */
#include "app/TreeScan.h"

#include "app/DesignGrid.h"
#include "app/GermanTexts.h"
#include "app/LongWork.h"
#include "app/WindowDialogs.h"
#include "platform/FileSystem.h"
#include "util/UStrHelp.h"
#include "util/WorkProgress.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScopeGuard>

#include <utility>

namespace {

// The platform's path separator as a one-character string; CopyFromLast uses it to take the root's
// last path part as the root node's text.
const std::u16string Delimiter(1, platform::NativePathDelimiter);

// Each format box is a child of the group and carries an objectName so it can be found by name;
// its size is fixed at 49 x 17.
QCheckBox* formatBox(QWidget* parent, const char* name, const QString& text)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setFixedSize(49, 17);
    return box;
}

} // namespace

const char* const TreeScan::PictureNames[6] = {"outopen", "outclos", "mp3logo", "wmvlogo", "ogglogo", "warnung"};

TreeScan::TreeScan(TLongWork& longWork, QObject* parent) : QObject(parent), m_longWork(longWork)
{
    btScan = new QPushButton(QStringLiteral("Verzeichnis scannen"));
    btScan->setObjectName(QStringLiteral("btScan"));
    btScan->setFixedSize(105, 65);
    btScan->setIconSize(QSize(20, 20));

    gbFormate = new QGroupBox(QStringLiteral("Formate"));
    gbFormate->setObjectName(QStringLiteral("gbFormate"));
    gbFormate->setFixedSize(81, 70);
    cbMP3 = formatBox(gbFormate, "cbMP3", QStringLiteral(".mp3"));
    cbWMA = formatBox(gbFormate, "cbWMA", QStringLiteral(".wma"));
    cbOGG = formatBox(gbFormate, "cbOGG", QStringLiteral(".ogg"));
    // Only .mp3 starts ticked, so a first scan lists MP3 files unless the user ticks more.
    cbMP3->setChecked(true);
    // One under the other, as the design puts them into the 81 x 70 group.
    DesignGrid formats(gbFormate, gbFormate->size(), {{16, 65}, 65}, {{15, 33, 51, 68}, 68});
    formats.put(cbMP3, 16, 15);
    formats.put(cbWMA, 16, 33);
    formats.put(cbOGG, 16, 51);

    TreeView1 = new TTreeView;
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setIndentation(19);
}

SoundFormats TreeScan::Formats() const
{
    return SoundFormats{cbMP3->isChecked(), cbWMA->isChecked(), cbOGG->isChecked()};
}

std::optional<TreeScan::Built> TreeScan::ReadTree(const std::u16string& root)
{
    // The file-system work runs on a worker; the tree is built here once the listing is
    // complete, so a cancelled scan leaves the old tree as it was.
    const SoundFormats formats = Formats();
    ListedEntry listing;
    WorkProgress progress;
    const TLongWork::Outcome outcome = m_longWork.Start(QStringLiteral("Verzeichnis scannen"), progress, [&] {
        listing = listSoundTree(root, formats, &progress);
    });
    // A cancelled or failed scan returns nothing and leaves m_unreadable from the previous scan
    // untouched.
    if (outcome != TLongWork::Outcome::Done)
        return std::nullopt;
    // The list is replaced only after a completed scan; each entry keeps its path and a German
    // reason.
    m_unreadable.clear();
    for (const UnreadableEntry& item : unreadableEntries(listing, root))
        m_unreadable.emplace_back(item.path, GermanUnreadable(*item.entry));
    return BuildTree(root, listing);
}

TreeScan::Built TreeScan::BuildTree(const std::u16string& root, const ListedEntry& listing)
{
    // The button stays disabled while nodes are built, so no second scan can start in the middle.
    btScan->setEnabled(false);
    // However the building ends, the button is usable again.
    const auto enableScan = qScopeGuard([this] { btScan->setEnabled(true); });
    TreeView1->clear();   // the nodes take their path strings with them
    Built built;
    // The root node's data is the full root path, while its text is only the last part; lastPath
    // ends as the string of the last node made.
    built.lastPath = new std::u16string(root);
    built.root = TreeView1->AddRoot(QString::fromStdU16String(CopyFromLast(Delimiter, root)), built.lastPath);
    built.root->SetImageIndex(ImgOpenFolder);
    built.root->SetSelectedIndex(ImgOpenFolder);
    // An unreadable root shows the warning image, but its selected image stays the open folder.
    if (listing.unreadable) {
        built.root->SetImageIndex(ImgWarning);
        built.root->setToolTip(0, GermanUnreadable(listing));
    }
    {
        // Repainting is held off only while nodes are added; the lock ends at the brace, before
        // sorting and expanding.
        const TTreeView::UpdateLock noRepaint(*TreeView1);
        AddNodes(built.root, listing, built);
    }
    TreeView1->SortAll();
    TreeView1->ExpandEveryNode();
    TreeView1->scrollToItem(TreeView1->TopNode(0), QAbstractItemView::PositionAtTop);
    return built;
}

void TreeScan::AddNodes(TTreeNode* parent, const ListedEntry& listing, Built& built)
{
    // A child's path is the parent node's stored path, passed through BackSlash, followed by the
    // entry's name.
    const std::u16string folder = BackSlash(*parent->Data());
    for (const ListedEntry& entry : listing.children) {
        built.lastPath = new std::u16string(folder + entry.name);
        TTreeNode* node = TreeView1->AddChild(parent, QString::fromStdU16String(entry.name), built.lastPath);
        if (entry.unreadable)
            node->setToolTip(0, GermanUnreadable(entry));
        if (entry.isFolder) {
            node->SetExpandedImageIndex(ImgOpenFolder);
            // An unreadable folder shows the warning image both collapsed and selected; expanded,
            // it shows the open folder.
            node->SetImageIndex(entry.unreadable ? ImgWarning : ImgClosedFolder);
            node->SetSelectedIndex(entry.unreadable ? ImgWarning : ImgOpenFolder);
            AddNodes(node, entry, built);
            continue;
        }
        // A file whose kind is None keeps the warning image.
        int image = ImgWarning;
        switch (entry.kind) {
        case SoundKind::Mp3: image = ImgMp3; break;
        case SoundKind::Wma: image = ImgWma; break;
        case SoundKind::Ogg: image = ImgOgg; break;
        case SoundKind::None: break;
        }
        node->SetImageIndex(image);
        node->SetSelectedIndex(image);
    }
}

void TreeScan::TellUnreadable()
{
    // One message for everything that could not be read; each such node carries its reason
    // in its tooltip.
    const auto unreadable = std::exchange(m_unreadable, {});
    if (unreadable.empty() || !m_dialogs)
        return;
    // The singular text is used for exactly one entry; for more, the count is put into the plural
    // text.
    const QString lead = unreadable.size() == 1
                             ? QStringLiteral("1 Eintrag konnte nicht gelesen werden und ist mit einem "
                                              "Warnzeichen markiert:\n")
                             : QStringLiteral("%1 Eintr\u00e4ge konnten nicht gelesen werden und sind mit einem "
                                              "Warnzeichen markiert:\n")
                                   .arg(unreadable.size());
    // Each listed line reads "path (reason)".
    m_dialogs->ShowMessage(TreeView1->window(), GermanListing(lead, unreadable, [](const auto& item) {
                               return QStringLiteral("%1 (%2)").arg(QString::fromStdU16String(item.first), item.second);
                           }));
}

void TreeScan::NodeExpanded(TTreeNode* node)
{
    // Expanding sets the open-folder image for both states, replacing a warning image the folder
    // had.
    node->SetImageIndex(ImgOpenFolder);
    node->SetSelectedIndex(ImgOpenFolder);
}

void TreeScan::NodeCollapsed(TTreeNode* node)
{
    node->SetImageIndex(ImgClosedFolder);
    node->SetSelectedIndex(ImgClosedFolder);
}
