#pragma once
// The folder tree and its scan: the format check boxes and the scan button of the top panel,
// the tree view with its nodes and pictures, and the scan itself, whose listing (util/
// SoundListing) runs on a worker while the window goes on; the tree is built from it once it is
// complete, sorted and expanded. Entries that could not be read are marked with the warning
// picture and their reason, and named in one message.
#include "app/WindowControls.h"
#include "util/SoundListing.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QWidget;
class TLongWork;
class TWindowDialogs;

class TreeScan : public QObject {
    Q_OBJECT
public:
    // The controls are made without a parent; the window puts them into its layouts.
    TreeScan(TLongWork& longWork, QObject* parent = nullptr);

    void SetDialogs(TWindowDialogs* dialogs) { m_dialogs = dialogs; }

    QPushButton* btScan;
    QGroupBox* gbFormate;   // "Formate": formats
    QCheckBox* cbMP3;
    QCheckBox* cbWMA;
    QCheckBox* cbOGG;
    TTreeView* TreeView1;

    // Picture indexes in the tree's image list.
    enum : int { ImgOpenFolder = 0, ImgClosedFolder = 1, ImgMp3 = 2, ImgWma = 3, ImgOgg = 4, ImgWarning = 5 };
    // The pictures, in the order that gives them these indexes.
    static const char* const PictureNames[6];

    // The kinds the check boxes enable now.
    SoundFormats Formats() const;

    // What a scan left in the tree: its root node and the path string created last.
    struct Built {
        TTreeNode* root = nullptr;
        PmyStrPtr lastPath = nullptr;
    };
    // Lists root on a worker and replaces the tree by its nodes; nothing, and the old tree
    // kept, when the scan was cancelled or the window closed meanwhile.
    std::optional<Built> ReadTree(const std::u16string& root);
    // Names in one message what the last scan could not read; nothing when it read everything.
    void TellUnreadable();
    // The picture of a node that was expanded or collapsed.
    void NodeExpanded(TTreeNode* node);
    void NodeCollapsed(TTreeNode* node);

private:
    Built BuildTree(const std::u16string& root, const ListedEntry& listing);
    void AddNodes(TTreeNode* parent, const ListedEntry& listing, Built& built);

    TLongWork& m_longWork;
    // What the last scan could not read: each path and why, in German.
    std::vector<std::pair<std::u16string, QString>> m_unreadable;
    TWindowDialogs* m_dialogs = nullptr;
};
