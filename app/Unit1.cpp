// The main window: its topics put together in its layouts, start-up and end, the design's
// handlers forwarding to the topics, the keys, and the error box of the handlers.
#include "app/Unit1.h"

#include "app/DesignGrid.h"
#include "app/HelpViewer.h"
#include "app/MediaPlayer.h"
#include "app/PlaylistControls.h"
#include "app/RootFolder.h"
#include "app/TrackPanel.h"
#include "app/TreeScan.h"
#include "app/WindowSettings.h"
#include "platform/FileSystem.h"
#include "platform/VersionInfo.h"
#include "util/UFolders.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfView>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Resources compiled into a static library are registered by hand.
static void initLiedwerkResources()
{
    Q_INIT_RESOURCE(liedwerk);
}

namespace {

// The design: a client area of 1016 x 836 pixels at 96 dots per inch, the top panel 107 high,
// the tree 300 wide at the left of the splitter (the track panel's two tag columns take the
// rest). The top panel's grid lines are where its
// controls start; the column from x = 383 to the folder button takes what the window gains or
// loses in width, so the folder box widens and the controls right of it move with the edge.
constexpr QSize DesignSize(1016, 836);
constexpr int Panel1Height = 107;
constexpr int TreeWidth = 300;
constexpr int TreeMinimumWidth = 150;
constexpr int SplitterWidth = 3;
constexpr int ImageSize = 14;
const DesignGrid::Lines Panel1Columns{{8, 95, 208, 217, 383, 609, 615, 720, 1008}, 383, true};
const DesignGrid::Lines Panel1Rows{{7, 9, 12, 31, 36, 40, 56, 101}, 101};

// How long the tree's selection must stay as it is before the panel reads what it selects:
// a drag or Shift+arrows over many nodes reads once, at the end.
constexpr int SelectionSettleMilliseconds = 150;

// The folder that the developer's machine starts with when no argument is given.
const std::u16string DeveloperFolder = u"l:\\Brusveld\\mp3\\Musik\\Geburtstagslieder";

QFrame* makePanel(const char* name)
{
    auto* panel = new QFrame;
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(1);
    panel->setAutoFillBackground(true);   // opaque: Panel2 covers the help document behind it
    return panel;
}

} // namespace

const QString TForm1::AuthorNotice = QStringLiteral("\u00a9 Tanvik");

TForm1::TForm1(std::vector<std::u16string> arguments, QWidget* parent)
    : QWidget(parent),
      m_arguments(std::move(arguments)),
      m_notices(this),
      m_longWork(this, m_notices)
{
    initLiedwerkResources();
    CreateControls();
    FormCreate(this);
}

TForm1::~TForm1()
{
    FormDestroy(this);
}

// ---- the controls and their places ------------------------------------------------------------

void TForm1::CreateControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tanviks Liedwerk und ID3-Editor"));
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial")});
    font.setPixelSize(11);
    setFont(font);

    m_help = std::make_unique<HelpViewer>();
    m_root = std::make_unique<RootFolder>();
    m_scan = std::make_unique<TreeScan>(m_longWork);
    m_playlists = std::make_unique<PlaylistControls>(m_longWork);
    WebBrowser1 = m_help->WebBrowser1;
    Panel1 = makePanel("Panel1");
    lbRoot = m_root->lbRoot;
    lbCopyRight = new QLabel;
    lbCopyRight->setObjectName(QStringLiteral("lbCopyRight"));
    edRoot = m_root->edRoot;
    BitBtn1 = m_root->BitBtn1;
    btHelp = m_help->btHelp;
    rgHPL = m_playlists->rgHPL;
    btHPL = m_playlists->btHPL;
    btScan = m_scan->btScan;
    gbFormate = m_scan->gbFormate;
    cbMP3 = m_scan->cbMP3;
    cbWMA = m_scan->cbWMA;
    cbOGG = m_scan->cbOGG;
    Panel2 = makePanel("Panel2");
    Splitter1 = new QSplitter(Qt::Horizontal);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    TreeView1 = m_scan->TreeView1;
    Panel3 = new TrackPanel;
    lbTitel = Panel3->lbTitel;
    lbInterpret = Panel3->lbInterpret;
    lbDauer = Panel3->lbDauer;
    lbAlbum = Panel3->lbAlbum;
    lbJahr = Panel3->lbJahr;
    lbComment = Panel3->lbComment;
    lbTrack = Panel3->lbTrack;
    lbGenre = Panel3->lbGenre;
    edTitel = Panel3->edTitel;
    edInterpret = Panel3->edInterpret;
    edAlbum = Panel3->edAlbum;
    edJahr = Panel3->edJahr;
    edComment = Panel3->edComment;
    edTrack = Panel3->edTrack;
    cbGenre = Panel3->cbGenre;
    stDauer = Panel3->stDauer;
    stTags = Panel3->stTags;
    stStatus = Panel3->stStatus;
    MediaPlayer1 = Panel3->MediaPlayer1;
    btChanges = Panel3->btChanges;
    Panel3->SetLongWork(&m_longWork);
    m_selectionSettled = new QTimer(this);
    m_selectionSettled->setSingleShot(true);
    m_selectionSettled->setInterval(SelectionSettleMilliseconds);
    SetDialogs(nullptr);

    LayOutPanel1();
    LayOutWindow();
    SetTabOrder();
    WireEvents();
    WireKeys();
    m_settings = std::make_unique<WindowSettings>(
        WindowSettings::Controls{this, Splitter1, cbMP3, cbWMA, cbOGG, rgHPL, m_playlists->cbNamesID3v2});
    // Nothing else writes or reads the panel's files while a run does.
    m_longWork.Lock({btScan, btHPL, btChanges, Panel3->btUndo, Panel3->btCopyV1ToV2, Panel3->btCopyV2ToV1});
}

void TForm1::LayOutPanel1()
{
    Panel1->setFixedHeight(Panel1Height);
    DesignGrid grid(Panel1, QSize(DesignSize.width(), Panel1Height), Panel1Columns, Panel1Rows);
    grid.put(lbRoot, 8, 12);
    grid.stretch(edRoot, 217, 9, 609);
    grid.put(BitBtn1, 615, 7);
    grid.put(lbCopyRight, 720, 12);
    grid.put(gbFormate, 8, 31);
    grid.put(btScan, 95, 36);
    grid.put(rgHPL, 208, 36);
    // After rgHPL, so it lies over the group's right part.
    grid.put(btHPL, 383, 56);
    grid.put(btHelp, 720, 40);
}

void TForm1::LayOutWindow()
{
    // The tree keeps its width when the window grows and the track panel takes the rest, both
    // never narrower than their least.
    TreeView1->setMinimumWidth(TreeMinimumWidth);
    Splitter1->setHandleWidth(SplitterWidth);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(TreeView1);
    Splitter1->addWidget(Panel3);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 1);
    auto* inside = new QHBoxLayout(Panel2);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(Splitter1);

    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(0);
    window->addWidget(Panel1);
    // The help document and Panel2 one over the other; Panel2 in front.
    auto* stack = new QStackedLayout;
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(WebBrowser1);
    stack->addWidget(Panel2);
    stack->setCurrentWidget(Panel2);
    window->addLayout(stack, 1);
    m_help->SetStack(stack, Panel2);
    resize(DesignSize);
}

void TForm1::SetTabOrder()
{
    // From top left to bottom right: the folder row, the formats, the scan button, the
    // playlist controls and the help button; then the tree and the track panel, whose own
    // order runs top to bottom; the help document last.
    const std::vector<QWidget*> order = {edRoot, BitBtn1, cbMP3, cbWMA, cbOGG, btScan, rgHPL->Button(0),
                                         rgHPL->Button(1), rgHPL->Button(2), btHPL, m_playlists->cbNamesID3v2, btHelp,
                                         TreeView1, edTitel};
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    setTabOrder(MediaPlayer1->button(MediaPlayer::Button::Eject), WebBrowser1);
}

void TForm1::WireEvents()
{
    const auto on = [this](auto* sender, auto signal, auto handler) {
        connect(sender, signal, this, [this, handler] { RunHandler(handler); });
    };
    on(btScan, &QPushButton::clicked, [this] { btScanClick(btScan); });
    on(btHPL, &QPushButton::clicked, [this] { btHPLClick(btHPL); });
    on(btHelp, &QPushButton::clicked, [this] { btHelpClick(btHelp); });
    on(BitBtn1, &QPushButton::clicked, [this] { BitBtn1Click(BitBtn1); });
    on(edRoot, &TEdit::Exited, [this] { edRootExit(edRoot); });
    on(btChanges, &QPushButton::clicked, [this] { btChangesClick(btChanges); });
    for (QLineEdit* field : {edTitel, edInterpret, edAlbum, edJahr, edComment, edTrack})
        on(field, &QLineEdit::textChanged, [this, field] { edTitelChange(field); });
    on(cbGenre, &QComboBox::editTextChanged, [this] { edTitelChange(cbGenre); });
    on(TreeView1, &TTreeView::CurrentNodeClicked, [this] { TreeView1Click(TreeView1); });
    connect(TreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
        RunHandler([&] { TreeView1Expanded(TreeView1, static_cast<TTreeNode*>(node)); });
    });
    connect(TreeView1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
        RunHandler([&] { TreeView1Collapsed(TreeView1, static_cast<TTreeNode*>(node)); });
    });
    // Mouse and keys ask before they move away from unsaved edits; a move that comes another
    // way (typing a node's first letters) is asked about after it and undone when refused.
    // While the panel saves or reads, the tree stays where it is.
    TreeView1->SetLeaveGate([this] {
        if (m_longWork.IsBusy())
            return false;
        bool mayLeave = false;
        RunHandler([&] { mayLeave = Panel3->ConfirmLeave(); });
        return mayLeave;
    });
    on(TreeView1, &QTreeWidget::itemSelectionChanged, [this] { TreeView1SelectionChanged(TreeView1); });
    on(m_selectionSettled, &QTimer::timeout, [this] { ShowSelection(); });
}

void TForm1::WireKeys()
{
    PressButtonsOnEnter(this);

    // Enter in the folder box takes the folder and scans it.
    connect(edRoot, &QLineEdit::returnPressed, this, [this] {
        RunHandler([this] {
            if (const auto typed = m_root->Typed()) {
                Root = *typed;
                if (btScan->isEnabled())
                    btScan->click();
            }
        });
    });
    const auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, action] { RunHandler(action); });
    };
    shortcut(QKeySequence(Qt::Key_F5), [this] {
        if (btScan->isEnabled())
            btScan->click();
    });
    // The save button's handler, which checks the fields first, also where the button is
    // disabled because a box is red: the user learns why nothing is saved.
    shortcut(QKeySequence::Save, [this] {
        if (Panel3->Changed())
            btChangesClick(btChanges);
    });
    // Takes the last save back; in an edit box Ctrl+Z undoes the typing instead.
    shortcut(QKeySequence::Undo, [this] {
        if (Panel3->CanUndo() && !m_longWork.IsBusy())
            Panel3->Undo();
    });
    shortcut(QKeySequence(Qt::Key_F1), [this] { m_help->Open(); });
    shortcut(QKeySequence(Qt::Key_Escape), [this] { m_help->Close(); });
}

// ---- start and end ----------------------------------------------------------------------------

void TForm1::FormCreate(QObject*)
{
    // 1. The root folder: the first argument, else the developer's folder, else the folder
    //    of the last run, the user's music folder or the home folder, whichever exists.
    const std::u16string candidate = m_arguments.empty() ? DeveloperFolder : m_arguments.front();
    Root = platform::folderExists(candidate) ? candidate : m_settings->RememberedRoot();
    // 2.
    edRoot->setText(QString::fromStdU16String(Root));
    // 3. The window's tag objects.
    Id3v1Tag = std::make_unique<TID3v1Tag>();
    Id3v2Tag = std::make_unique<TID3v2Tag>();
    mpegInfo = std::make_unique<TMpegInfo>();
    // 4.-6. The panel filled its genre list, starts empty and hides its player itself.

    // 7., 8. The tree's pictures, in the order that fixes their indexes.
    MyImageList = std::make_unique<TImageList>(ImageSize, ImageSize);
    for (const char* name : TreeScan::PictureNames)
        MyImageList->AddIcon(LoadIconResource(QString::fromLatin1(name)));
    // 9.
    const QIcon myIcon = LoadIconResource(QStringLiteral("id3icon"));
    QApplication::setWindowIcon(myIcon);
    setWindowIcon(myIcon);
    // 10.
    TreeView1->SetImages(MyImageList.get());
    // 11.
    lbCopyRight->setText(AuthorNotice + QStringLiteral(" - Version: ") + QString::fromStdU16String(GetVersion()));
    // 12.
    btScan->setText(QStringLiteral("Verzeichnis\r\nscannen"));
    btScan->setIcon(LoadIconResource(QStringLiteral("lupe")));
    BitBtn1->setIcon(LoadIconResource(QStringLiteral("ordnerwahl")));

    // The window as it was left: its place and size, then the tree's width, which the splitter
    // takes once the window is laid out, and the choices of formats and path form.
    m_settings->RestoreGeometry();
    LayOutNow(this);
    const int tree = m_settings->TreeWidth(TreeWidth);
    Splitter1->setSizes({tree, Splitter1->width() - tree - SplitterWidth});
    m_settings->RestoreChoices();
}

void TForm1::FormDestroy(QObject*)
{
    // The nodes go first, with the path strings they own, while the image list still exists.
    m_selectionSettled->stop();
    m_shownSelection.clear();
    TreeView1->clear();
    Eintrag = nullptr;
    myStrPtr = nullptr;
    Panel3->ClosePlayer();
    Id3v1Tag.reset();
    Id3v2Tag.reset();
    mpegInfo.reset();
}

std::u16string TForm1::GetVersion() const
{
    return platform::fileVersionText(platform::programFilePath());
}

void TForm1::ScanArgumentFolder()
{
    if (!m_arguments.empty() && Root == m_arguments.front() && btScan->isEnabled())
        btScan->click();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    bool mayClose = false;
    RunHandler([&] { mayClose = Panel3->ConfirmLeave(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    // What the window looked like at its close is what the next start shows.
    SaveSettings();
    event->accept();
}

void TForm1::SaveSettings() const
{
    m_settings->Store(Root);
}

// ---- the handlers -----------------------------------------------------------------------------

void TForm1::btScanClick(QObject*)
{
    // The tree goes, and the track panel with it: unsaved edits are asked about first.
    if (!Panel3->ConfirmLeave())
        return;
    ClearAllProps();
    ReadTree();
}

void TForm1::ReadTree()
{
    const std::optional<TreeScan::Built> built = m_scan->ReadTree(Root);
    if (!built)
        return;
    // The old nodes are gone with the old tree.
    m_shownSelection.clear();
    Eintrag = built->root;
    myStrPtr = built->lastPath;
    m_playlists->Offer(true);
    SaveSettings();
    m_scan->TellUnreadable();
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
    return soundKindOf(fname, m_scan->Formats()) != SoundKind::None;
}

void TForm1::TreeView1Expanded(QObject*, TTreeNode* Node)
{
    m_scan->NodeExpanded(Node);
}

void TForm1::TreeView1Collapsed(QObject*, TTreeNode* Node)
{
    m_scan->NodeCollapsed(Node);
}

std::optional<std::u16string> TForm1::SelectedPath() const
{
    const TTreeNode* node = TreeView1->Selected();
    if (!node || !node->Data())
        return std::nullopt;
    return platform::absolutePath(*node->Data());
}

void TForm1::TreeView1Click(QObject*)
{
    // A click into an empty tree, or beside the nodes with none selected, has nothing to show;
    // clicking the current node again reads it again, which would overwrite the edits.
    if (!SelectedPath())
        return;
    m_shownSelection.clear();
    ShowSelection();
}

void TForm1::TreeView1SelectionChanged(QObject*)
{
    m_selectionSettled->stop();
    const QList<QTreeWidgetItem*> selected = TreeView1->selectedItems();
    if (selected.size() == 1 && selected.front()->childCount() == 0) {
        ShowSelection();
        return;
    }
    m_selectionSettled->start();
}

void TForm1::ShowSelection()
{
    m_selectionSettled->stop();
    const QList<QTreeWidgetItem*> selected = TreeView1->selectedItems();
    if (selected.isEmpty() || selected == m_shownSelection)
        return;
    if (m_longWork.IsBusy() || !Panel3->ConfirmLeave()) {
        RestoreSelection();
        return;
    }
    m_shownSelection = selected;
    const auto* node = static_cast<const TTreeNode*>(selected.front());
    if (selected.size() == 1 && node->childCount() == 0) {
        const std::u16string path = node->Data() ? platform::absolutePath(*node->Data()) : std::u16string();
        const SoundKind kind =
            !path.empty() && platform::fileExists(path) ? soundKindOf(path, m_scan->Formats()) : SoundKind::None;
        Panel3->ShowFile(path, kind);
        return;
    }
    const std::vector<std::u16string> files = SelectedMp3Files();
    if (files.empty())
        Panel3->ShowFile({}, SoundKind::None);
    else
        Panel3->ShowFiles(files);
}

void TForm1::RestoreSelection()
{
    const QSignalBlocker quiet(TreeView1);
    TreeView1->clearSelection();
    for (QTreeWidgetItem* node : m_shownSelection)
        node->setSelected(true);
    if (!m_shownSelection.isEmpty())
        TreeView1->setCurrentItem(m_shownSelection.front(), 0, QItemSelectionModel::NoUpdate);
    TreeView1->viewport()->update();
}

std::vector<std::u16string> TForm1::SelectedMp3Files() const
{
    std::vector<std::u16string> files;
    const SoundFormats formats = m_scan->Formats();
    // Depth first in the tree's order; a node counts when it or a folder above it is selected.
    std::vector<std::pair<QTreeWidgetItem*, bool>> pending;
    for (int i = TreeView1->topLevelItemCount() - 1; i >= 0; --i)
        pending.emplace_back(TreeView1->topLevelItem(i), false);
    while (!pending.empty()) {
        const auto [item, above] = pending.back();
        pending.pop_back();
        const bool chosen = above || item->isSelected();
        if (item->childCount() > 0) {
            for (int i = item->childCount() - 1; i >= 0; --i)
                pending.emplace_back(item->child(i), chosen);
            continue;
        }
        const auto* node = static_cast<const TTreeNode*>(item);
        if (!chosen || !node->Data())
            continue;
        const std::u16string path = platform::absolutePath(*node->Data());
        if (soundKindOf(path, formats) == SoundKind::Mp3 && platform::fileExists(path))
            files.push_back(path);
    }
    return files;
}

void TForm1::ShowProperties(const std::u16string& mp3name)
{
    Panel3->ShowProperties(mp3name);
}

void TForm1::ClearAllProps()
{
    Panel3->ClearAllProps();
}

void TForm1::edTitelChange(QObject*)
{
    Panel3->FieldChanged();
}

void TForm1::btChangesClick(QObject*)
{
    Panel3->Save();
    TreeView1->setFocus();
}

void TForm1::edRootExit(QObject*)
{
    if (const auto typed = m_root->Typed())
        Root = *typed;
}

void TForm1::BitBtn1Click(QObject*)
{
    if (const auto chosen = m_root->Choose(Root))
        Root = *chosen;
}

void TForm1::btHelpClick(QObject*)
{
    m_help->Toggle();
}

void TForm1::btHPLClick(QObject*)
{
    // The folder the edit box shows, which need not be the one scanned last.
    m_playlists->Run(edRoot->text().toStdU16String());
}

bool TForm1::MakePlaylistHierarchie(const std::u16string& Verzeichnis)
{
    return m_playlists->MakePlaylistHierarchie(Verzeichnis);
}

std::u16string TForm1::PlayListString(const std::u16string& mp3name)
{
    return m_playlists->PlayListString(mp3name, *Id3v2Tag, *mpegInfo, *Id3v1Tag);
}

// ---- errors and dialogs -----------------------------------------------------------------------

void TForm1::SetDialogs(std::unique_ptr<TWindowDialogs> dialogs)
{
    m_dialogs = dialogs ? std::move(dialogs) : std::make_unique<TWindowDialogs>();
    m_notices.SetDialogs(m_dialogs.get());
    m_root->SetDialogs(m_dialogs.get());
    m_scan->SetDialogs(m_dialogs.get());
    m_playlists->SetDialogs(m_dialogs.get());
    Panel3->SetDialogs(m_dialogs.get());
}

void TForm1::HandleException(const QString& message)
{
    m_dialogs->ShowError(this, windowTitle(), message);
}
