/*
 * Implements the window's small controls: an image list that scales pictures to one size and
 * caches node icons, a tree whose nodes draw those pictures and sort by a locale collation, an
 * edit box, a radio group, SVG icon loading, forced layout and an Enter-press filter. The tree
 * holds an image list it does not own, set by SetImages, and each node reaches it through its tree
 * widget to build its decoration. The leave gate is asked before a mouse press or cursor move
 * changes the current node. The press records whether it kept the current node, and the matching
 * release reads that to emit CurrentNodeClicked.
 */
#include "app/WindowControls.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QCollator>
#include <QFocusEvent>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QSvgRenderer>


// ---- TImageList -------------------------------------------------------------------------------

TImageList::TImageList(int width, int height) : m_size(width, height) {}

int TImageList::AddIcon(const QIcon& icon)
{
    // QIcon::pixmap can return a smaller picture than asked for, so the size check below is
    // needed.
    QPixmap picture = icon.pixmap(m_size);
    if (picture.size() != m_size) {
        // A picture of another size is scaled to the list's size, keeping its proportions.
        QPixmap scaled(m_size);
        scaled.fill(Qt::transparent);
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Example: a 32x16 picture in a 16x16 list fits as 16x8 and is drawn at (0,4), centred on
        // a transparent background.
        const QSize fitted = picture.size().scaled(m_size, Qt::KeepAspectRatio);
        const QRect target(QPoint((m_size.width() - fitted.width()) / 2,
                                  (m_size.height() - fitted.height()) / 2),
                           fitted);
        painter.drawPixmap(target, picture);
        painter.end();
        picture = scaled;
    }
    m_pictures.push_back(picture);
    // Cached node icons built while an index was still out of range hold no picture for it, so the
    // whole cache is dropped whenever the list grows.
    m_nodeIcons.clear();
    return Count() - 1;
}

QPixmap TImageList::Picture(int index) const
{
    // The null pixmap returned here is what NodeIcon skips when it adds pictures.
    if (index < 0 || index >= Count())
        return {};
    return m_pictures[static_cast<std::size_t>(index)];
}

QIcon TImageList::NodeIcon(int image, int selected) const
{
    // Example: NodeIcon(1, -1) uses picture 1 both normally and while selected, and is cached
    // under the key (1, 1).
    if (selected < 0)
        selected = image;
    const auto key = std::make_pair(image, selected);
    auto it = m_nodeIcons.find(key);
    if (it == m_nodeIcons.end()) {
        QIcon icon;
        if (const QPixmap normal = Picture(image); !normal.isNull())
            icon.addPixmap(normal, QIcon::Normal);
        if (const QPixmap chosen = Picture(selected); !chosen.isNull())
            icon.addPixmap(chosen, QIcon::Selected);
        // Each pair is built once; the cache is mutable so this const method can fill it.
        it = m_nodeIcons.emplace(key, icon).first;
    }
    return it->second;
}

// ---- TTreeNode --------------------------------------------------------------------------------

TTreeNode::TTreeNode(const QString& label, PmyStrPtr path) : m_path(path)
{
    setText(0, label);
    // A label that could be renamed in place would no longer name its file.
    setFlags(flags() & ~Qt::ItemIsEditable);
}

TTreeView* TTreeNode::tree() const
{
    // treeWidget() is null until the node is added to a tree, which data() and operator< check
    // for; the cast assumes that tree is a TTreeView.
    return static_cast<TTreeView*>(treeWidget());
}

void TTreeNode::SetImageIndex(int index)
{
    if (m_imageIndex != index) {
        m_imageIndex = index;
        // Only a real change is signalled, so the view repaints just the nodes that changed.
        emitDataChanged();
    }
}

void TTreeNode::SetSelectedIndex(int index)
{
    if (m_selectedIndex != index) {
        m_selectedIndex = index;
        emitDataChanged();
    }
}

void TTreeNode::SetExpandedImageIndex(int index)
{
    if (m_expandedImageIndex != index) {
        m_expandedImageIndex = index;
        emitDataChanged();
    }
}

QVariant TTreeNode::data(int column, int role) const
{
    if (role == Qt::DecorationRole && column == 0) {
        const TTreeView* view = tree();
        // Without a tree, an image list or an image index the node has no picture.
        if (!view || !view->Images() || m_imageIndex < 0)
            return {};
        // Example: image 0, expanded 1, selected -1 on an expanded node with children gives
        // NodeIcon(1, -1), so picture 1 shows both normally and while selected.
        const bool showExpanded = m_expandedImageIndex >= 0 && childCount() > 0 && isExpanded();
        return view->Images()->NodeIcon(showExpanded ? m_expandedImageIndex : m_imageIndex,
                                        m_selectedIndex);
    }
    return QTreeWidgetItem::data(column, role);
}

bool TTreeNode::operator<(const QTreeWidgetItem& other) const
{
    const QString mine = text(0);
    const QString theirs = other.text(0);
    if (const TTreeView* view = tree()) {
        if (const int order = view->Collator().compare(mine, theirs); order != 0)
            return order < 0;
    }
    // Labels that the collation holds equal keep a fixed order.
    return QString::compare(mine, theirs, Qt::CaseSensitive) < 0;
}

// ---- TTreeView --------------------------------------------------------------------------------

QCollator TreeCollator(const QLocale& locale)
{
    const bool neutral =
        locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage;
    // English adds nothing to the root collation of Unicode, so it stands for "no language".
    QCollator collator(neutral ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    collator.setCaseSensitivity(Qt::CaseSensitive);   // letter case breaks ties only
    // With numeric mode off, digits compare one character at a time, so "file10" sorts before
    // "file2".
    collator.setNumericMode(false);
    collator.setIgnorePunctuation(false);
    return collator;
}

TTreeView::TTreeView(QWidget* parent)
    : QTreeWidget(parent), m_collator(std::make_unique<QCollator>(TreeCollator(QLocale::system())))
{
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(true);     // expand arrows, so a collapsed folder does not look empty
    setUniformRowHeights(true);   // rows of one height: large trees lay out fast
    setSortingEnabled(false);     // the scan sorts once, when the tree is complete
    // Together with the node flag cleared in the node's constructor, this keeps labels from being
    // edited in place.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
    // The column reaches across the view, so a click anywhere on a row selects it; long
    // labels still widen it and bring the horizontal scroll bar.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Defined here, where QCollator is complete, because the unique_ptr member cannot destroy a type
// that is only forward-declared in the header.
TTreeView::~TTreeView() = default;

void TTreeView::SetImages(TImageList* images)
{
    // The list is not owned and must outlive its use by the tree; a null list makes every node's
    // decoration empty.
    m_images = images;
    if (images)
        setIconSize(images->Size());
    viewport()->update();
}

TTreeNode* TTreeView::AddRoot(const QString& label, PmyStrPtr path)
{
    // The tree takes the node, and the node owns the path string.
    auto* node = new TTreeNode(label, path);
    addTopLevelItem(node);
    return node;
}

TTreeNode* TTreeView::AddChild(TTreeNode* parent, const QString& label, PmyStrPtr path)
{
    auto* node = new TTreeNode(label, path);
    // parent must not be null; the node is appended as its last child.
    parent->addChild(node);
    return node;
}

void TTreeView::SortAll()
{
    // QTreeWidget sorts children at every level using TTreeNode::operator<.
    sortItems(0, Qt::AscendingOrder);
}

void TTreeView::ExpandEveryNode()
{
    // An explicit stack replaces recursion, so deep trees cannot exhaust the call stack.
    std::vector<QTreeWidgetItem*> pending;
    // Pushing in reverse order makes the pops visit nodes top to bottom.
    for (int i = topLevelItemCount() - 1; i >= 0; --i)
        pending.push_back(topLevelItem(i));
    while (!pending.empty()) {
        QTreeWidgetItem* node = pending.back();
        pending.pop_back();
        if (node->childCount() == 0)
            continue;
        // A parent is expanded before its children are pushed, so parents always open first.
        node->setExpanded(true);
        for (int i = node->childCount() - 1; i >= 0; --i)
            pending.push_back(node->child(i));
    }
}

void TTreeView::BeginUpdate()
{
    // Only the outermost call disables painting. Example: Begin, Begin, End leaves the depth at 1
    // and the view still suspended.
    if (m_updateDepth++ == 0)
        setUpdatesEnabled(false);
}

void TTreeView::EndUpdate()
{
    // The depth check stops an unmatched EndUpdate from driving the count negative.
    if (m_updateDepth > 0 && --m_updateDepth == 0)
        setUpdatesEnabled(true);
}

bool TTreeView::mayLeave(const QModelIndex& target) const
{
    const QModelIndex current = currentIndex();
    // Only a move away from a node needs asking; the first current node leaves nothing behind.
    if (!m_leaveGate || !current.isValid() || !target.isValid() || target == current)
        return true;
    return m_leaveGate();
}

void TTreeView::mousePressEvent(QMouseEvent* event)
{
    // Cleared on every press, so a refused press or a right press leaves nothing for the release
    // to report.
    m_pressKeptCurrent = false;
    // A press on another node is kept from the view when the gate says no.
    if (!mayLeave(indexAt(event->position().toPoint()))) {
        // Accepting without calling the base class keeps the selection and current node unchanged.
        event->accept();
        return;
    }
    const QPersistentModelIndex before = currentIndex();
    QTreeWidget::mousePressEvent(event);
    // True for a left press on the current node or on empty space, where the current node stays
    // the same.
    m_pressKeptCurrent = event->button() == Qt::LeftButton && currentIndex() == before;
}

void TTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_pressKeptCurrent) {
        // Cleared before emitting, so one press yields at most one signal.
        m_pressKeptCurrent = false;
        emit CurrentNodeClicked();
    }
}

QModelIndex TTreeView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex next = QTreeWidget::moveCursor(action, modifiers);
    // Arrow, page, Home and End moves all pass through here; a refusal returns the current index,
    // so the cursor stays where it is.
    return mayLeave(next) ? next : currentIndex();
}

void TTreeView::keyPressEvent(QKeyEvent* event)
{
    if (!event->matches(QKeySequence::SelectAll)) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    // Accepted here so the base class's select-whole-tree never runs.
    event->accept();
    QTreeWidgetItem* current = currentItem();
    if (!current)
        return;
    // The folder the current node lies in; the root folder's own nodes for the root.
    QTreeWidgetItem* folder = current->parent() ? current->parent() : current;
    if (folder->childCount() == 0)
        return;
    const QModelIndex first = indexFromItem(folder->child(0));
    const QModelIndex last = indexFromItem(folder->child(folder->childCount() - 1));
    // One change of the selection, so the panel reads the folder's files once.
    selectionModel()->select(QItemSelection(first, last),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---- TEdit ------------------------------------------------------------------------------------

void TEdit::focusOutEvent(QFocusEvent* event)
{
    // The base handler runs first, so the edit has finished its own focus-out work before Exited
    // fires.
    QLineEdit::focusOutEvent(event);
    // Leaving the box means moving to another control of the window, not switching windows
    // or opening a menu.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit Exited();
}

// ---- TRadioGroup ------------------------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // Button ids equal item indexes, so checkedId() returns the index directly, or -1 when
        // nothing is checked.
        m_group->addButton(button, i);
        m_buttons.push_back(button);
    }
}

int TRadioGroup::ItemIndex() const
{
    return m_group->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index >= 0 && index < Count()) {
        m_buttons[static_cast<std::size_t>(index)]->setChecked(true);
    } else if (QAbstractButton* checked = m_group->checkedButton()) {
        // An exclusive group will not let its checked button be unchecked, so exclusivity is
        // lifted briefly. This is how an out-of-range index such as -1 clears the choice.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
}

// ---- pictures ---------------------------------------------------------------------------------

QIcon LoadIconResource(const QString& name)
{
    const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
    if (!QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    // Render each size once, so the icon needs no image plug-in at run time.
    QIcon icon;
    const QSize natural = renderer.defaultSize();
    for (const int edge : {14, 16, 20, 24, 32, 48, 64, 128, 256}) {
        // Example: a 100x50 drawing at edge 16 becomes 16x8.
        const QSize size = natural.scaled(edge, edge, Qt::KeepAspectRatio);
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        // With several sizes in the icon, QIcon picks the closest match for each request.
        icon.addPixmap(pixmap);
    }
    return icon;
}

// ---- layout and keys ----------------------------------------------------------------------

void LayOutNow(QWidget* widget)
{
    if (QLayout* layout = widget->layout()) {
        // Invalidating first throws away cached size hints, so activate recomputes the geometry
        // instead of keeping stale values.
        layout->invalidate();
        layout->activate();
    }
    // Children without a layout are still visited, because their own descendants may have layouts.
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        LayOutNow(child);
}

namespace {

class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            auto* button = qobject_cast<QAbstractButton*>(watched);
            if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
                // Return or Enter on a disabled button is still consumed, so it never reaches the
                // dialog's default button.
                if (button->isEnabled())
                    button->animateClick();
                return true;
            }
        }
        // All other events pass on unchanged.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void PressButtonsOnEnter(QWidget* window)
{
    // The filter is parented to the window, so it is deleted with it. One filter serves every
    // button.
    auto* enter = new EnterPresses(window);
    // findChildren searches at every depth but only finds buttons that already exist; buttons
    // created later get no filter.
    for (QPushButton* button : window->findChildren<QPushButton*>())
        button->installEventFilter(enter);
}
