#pragma once
// The small control classes of the window that stand in for the design's controls: the image
// list of the tree's pictures, the tree and its nodes (each carrying its path), the edit box
// that reports leaving it and the radio group; and the loading of the program's own pictures.
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QCollator;
class QRadioButton;

// The path string that a tree node carries; the node owns it.
using PmyStrPtr = std::u16string*;

// Pictures of one size; indexes follow the order of adding. Larger or smaller pictures are
// scaled to the list's size as they are added.
class TImageList {
public:
    TImageList(int width, int height);

    int AddIcon(const QIcon& icon);   // returns the new picture's index
    int Count() const { return static_cast<int>(m_pictures.size()); }
    QSize Size() const { return m_size; }
    QPixmap Picture(int index) const;  // a null pixmap for an index outside the list

    // The icon of a tree node: picture `image` normally, picture `selected` while the node is
    // selected (the same picture when `selected` is not set, i.e. negative).
    QIcon NodeIcon(int image, int selected) const;

private:
    QSize m_size;
    std::vector<QPixmap> m_pictures;
    mutable std::map<std::pair<int, int>, QIcon> m_nodeIcons;
};

class TTreeView;

// A node of TreeView1: a label, the path string it owns, and its three picture indexes.
class TTreeNode : public QTreeWidgetItem {
public:
    TTreeNode(const QString& label, PmyStrPtr path);

    PmyStrPtr Data() const { return m_path.get(); }
    int ImageIndex() const { return m_imageIndex; }
    int SelectedIndex() const { return m_selectedIndex; }
    int ExpandedImageIndex() const { return m_expandedImageIndex; }
    void SetImageIndex(int index);
    void SetSelectedIndex(int index);
    void SetExpandedImageIndex(int index);   // the picture while expanded; -1 for none

    TTreeNode* ParentNode() const { return static_cast<TTreeNode*>(parent()); }
    TTreeNode* ChildNode(int index) const { return static_cast<TTreeNode*>(child(index)); }

    // The picture comes from the tree's image list, by the indexes above.
    QVariant data(int column, int role) const override;
    // Sorting by label with the tree's collation.
    bool operator<(const QTreeWidgetItem& other) const override;

private:
    TTreeView* tree() const;

    std::unique_ptr<std::u16string> m_path;
    int m_imageIndex = -1;
    int m_selectedIndex = -1;
    int m_expandedImageIndex = -1;
};

// The folder tree: one column of TTreeNodes with expand arrows, pictures from an image list,
// labels that cannot be edited, repainting that can be suspended in nested steps. Several
// nodes may be selected (Ctrl- and Shift-click, Shift+arrows, Ctrl+A in a folder).
class TTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TTreeView(QWidget* parent = nullptr);
    ~TTreeView() override;

    void SetImages(TImageList* images);
    TImageList* Images() const { return m_images; }

    TTreeNode* AddRoot(const QString& label, PmyStrPtr path);   // as the last top-level node
    TTreeNode* AddChild(TTreeNode* parent, const QString& label, PmyStrPtr path);
    TTreeNode* TopNode(int index) const { return static_cast<TTreeNode*>(topLevelItem(index)); }
    TTreeNode* Selected() const { return static_cast<TTreeNode*>(currentItem()); }

    // Asked before the user moves the current node away from a node by mouse or keyboard;
    // false keeps the current node where it is.
    void SetLeaveGate(std::function<bool()> gate) { m_leaveGate = std::move(gate); }

signals:
    // A left click that left the current node as it was: on the current node itself, or
    // beside the nodes. A click that makes another node current reports that change instead.
    void CurrentNodeClicked();

public:

    // The children of every node, at every depth, by label with the tree's collation.
    void SortAll();
    // Expands every node that has children, parents first; each fires itemExpanded.
    void ExpandEveryNode();
    const QCollator& Collator() const { return *m_collator; }

    // Suspends repainting; the tree repaints when the outermost suspension ends.
    void BeginUpdate();
    void EndUpdate();
    int UpdateDepth() const { return m_updateDepth; }
    class UpdateLock {
    public:
        explicit UpdateLock(TTreeView& tree) : m_tree(tree) { m_tree.BeginUpdate(); }
        ~UpdateLock() { m_tree.EndUpdate(); }
        UpdateLock(const UpdateLock&) = delete;
        UpdateLock& operator=(const UpdateLock&) = delete;

    private:
        TTreeView& m_tree;
    };

protected:
    // The leave gate is asked before a press on another node and before a key moves on.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    // Ctrl+A selects the nodes of the current node's folder, not the whole tree.
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool mayLeave(const QModelIndex& target) const;

    std::function<bool()> m_leaveGate;
    bool m_pressKeptCurrent = false;   // the last left press neither moved nor was refused
    TImageList* m_images = nullptr;
    std::unique_ptr<QCollator> m_collator;
    int m_updateDepth = 0;
};

// The collation that sorts the tree: the user's locale, letters alphabetically first and
// letter case only for ties. For the C or POSIX locale, which has no collation of its own,
// the language-neutral root collation stands in, never byte order.
QCollator TreeCollator(const QLocale& locale);

// An edit box that reports when the keyboard focus leaves it for another control.
class TEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
signals:
    void Exited();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

// A group box of radio buttons, one selected: the items and the selected item's index.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    int ItemIndex() const;             // -1 while no item is selected
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(m_buttons.size()); }
    QRadioButton* Button(int index) const { return m_buttons.at(static_cast<std::size_t>(index)); }

private:
    QButtonGroup* m_group;
    std::vector<QRadioButton*> m_buttons;
};

// Loads one of the program's own pictures ("outopen", "mp3logo", "id3icon", "mainicon", ...).
// A null icon for an unknown name.
QIcon LoadIconResource(const QString& name);

// Lays out widget and everything in it now, as showing it would: a window not shown yet has its
// size, but its parts get theirs only when it is shown.
void LayOutNow(QWidget* widget);

// Enter on a focused push button of window presses it, as Space does.
void PressButtonsOnEnter(QWidget* window);
