// The main window: its controls, start-up and end, the error box of the handlers, and the
// dialogs behind their seam.
#include "app/Unit1.h"

#include "platform/FileSystem.h"
#include "platform/VersionInfo.h"
#include "util/UFolders.h"
#include "util/UStrHelp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPdfView>
#include <QPushButton>
#include <QCloseEvent>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QThread>
#include <QSplitter>

// Resources compiled into a static library are registered by hand.
static void initLiedwerkResources()
{
    Q_INIT_RESOURCE(liedwerk);
}

namespace {

// The design's sizes, in pixels at 96 dots per inch.
constexpr int ClientWidth = 1016;
constexpr int ClientHeight = 836;
constexpr int Panel1Height = 107;
constexpr int TreeWidth = 712;
constexpr int TreeMinimumWidth = 150;
constexpr int TrackPanelWidth = 299;
// The least height that keeps the track panel's fields, save button and player in view.
constexpr int MinimumClientHeight = 480;
constexpr int SplitterWidth = 3;
constexpr int ImageSize = 14;

// The folder that the developer's machine starts with when no argument is given.
const std::u16string DeveloperFolder = u"l:\\Brusveld\\mp3\\Musik\\Geburtstagslieder";

QFrame* makePanel(QWidget* parent, const char* name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(1);
    panel->setAutoFillBackground(true);   // opaque: Panel2 covers the help document behind it
    return panel;
}

template <class Control>
Control* place(Control* control, const char* name, int left, int top, int width = -1, int height = -1)
{
    control->setObjectName(QString::fromLatin1(name));
    if (width < 0) {
        control->adjustSize();   // sized to its text
        control->move(left, top);
    } else {
        control->setGeometry(left, top, width, height);
    }
    return control;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    return place(new QLabel(text, parent), name, left, top);
}

QLineEdit* edit(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    return place(new QLineEdit(parent), name, left, top, width, height);
}

} // namespace

const QString TForm1::AuthorNotice = QStringLiteral("\u00a9 Tanvik");

TForm1::TForm1(std::vector<std::u16string> arguments, QWidget* parent)
    : QWidget(parent), m_arguments(std::move(arguments)), m_dialogs(std::make_unique<TWindowDialogs>())
{
    initLiedwerkResources();
    CreateControls();
    FormCreate(this);
}

TForm1::~TForm1()
{
    FormDestroy(this);
}

// ---- the controls -----------------------------------------------------------------------------

void TForm1::CreateControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tanviks Liedwerk und ID3-Editor"));
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial")});
    font.setPixelSize(11);
    setFont(font);
    resize(ClientWidth, ClientHeight);

    // Created first, so it lies behind Panel2.
    WebBrowser1 = new QPdfView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    CreatePanel1();
    CreatePanel2();
    RecordTrackPanelDesign();
    AlignPanels();
    SetTabOrder();
    WireEvents();
}

void TForm1::CreatePanel1()
{
    Panel1 = makePanel(this, "Panel1");
    lbRoot = label(Panel1, "lbRoot", QStringLiteral("Ausgangsordner ausw\u00e4hlen oder editieren"), 8, 12);
    lbCopyRight = label(Panel1, "lbCopyRight", QString(), 720, 12);
    edRoot = place(new TEdit(Panel1), "edRoot", 217, 9, 392, 21);
    BitBtn1 = place(new QPushButton(Panel1), "BitBtn1", 615, 7, 27, 25);
    BitBtn1->setIconSize(QSize(16, 16));
    btHelp = place(new QPushButton(QStringLiteral("Hilfedatei \u00f6ffnen"), Panel1), "btHelp", 720, 40, 121, 25);

    rgHPL = place(new TRadioGroup(QStringLiteral("hierarchische PlayList"),
                                  {QStringLiteral("relative Pfadnamen"),
                                   QStringLiteral("vollst\u00e4ndige Pfadnamen"),
                                   QStringLiteral("volle Pfade ohne Laufwerk")},
                                  Panel1),
                  "rgHPL", 208, 36, 273, 65);
    for (int i = 0; i < rgHPL->Count(); ++i)
        rgHPL->Button(i)->setGeometry(8, 15 + 16 * i, 160, 16);   // left of btHPL
    rgHPL->SetItemIndex(0);
    rgHPL->hide();
    // Created after rgHPL, so it lies over the group's right part.
    btHPL = place(new QPushButton(QStringLiteral("erstellen"), Panel1), "btHPL", 383, 56, 75, 25);
    btHPL->hide();

    btScan = place(new QPushButton(QStringLiteral("Verzeichnis scannen"), Panel1), "btScan", 95, 36, 105, 65);
    btScan->setIconSize(QSize(20, 20));

    gbFormate = place(new QGroupBox(QStringLiteral("Formate"), Panel1), "gbFormate", 8, 31, 81, 70);
    cbMP3 = place(new QCheckBox(QStringLiteral(".mp3"), gbFormate), "cbMP3", 16, 15, 49, 17);
    cbWMA = place(new QCheckBox(QStringLiteral(".wma"), gbFormate), "cbWMA", 16, 33, 49, 17);
    cbOGG = place(new QCheckBox(QStringLiteral(".ogg"), gbFormate), "cbOGG", 16, 51, 49, 17);
    cbMP3->setChecked(true);
}

void TForm1::CreatePanel2()
{
    Panel2 = makePanel(this, "Panel2");
    // The splitter fills the panel inside its border: the tree on its left, keeping its width
    // when the window grows, and the track panel taking the rest.
    Splitter1 = new QSplitter(Qt::Horizontal, Panel2);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(SplitterWidth);
    Splitter1->setChildrenCollapsible(false);

    TreeView1 = new TTreeView(Splitter1);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setIndentation(19);
    TreeView1->setMinimumWidth(TreeMinimumWidth);

    Panel3 = makePanel(Splitter1, "Panel3");
    // Never narrower than the design, so no field of the track panel is cut off.
    Panel3->setMinimumWidth(TrackPanelWidth);
    Splitter1->addWidget(TreeView1);
    Splitter1->addWidget(Panel3);
    // Both grow with the window.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 1);

    lbTitel = label(Panel3, "lbTitel", QStringLiteral("Titel:"), 24, 12);
    lbInterpret = label(Panel3, "lbInterpret", QStringLiteral("Interpret:"), 24, 58);
    lbDauer = label(Panel3, "lbDauer", QStringLiteral("Dauer:"), 32, 273);
    lbAlbum = label(Panel3, "lbAlbum", QStringLiteral("Album:"), 24, 104);
    lbJahr = label(Panel3, "lbJahr", QStringLiteral("Jahr:"), 24, 153);
    lbComment = label(Panel3, "lbComment", QStringLiteral("Kommentar:"), 24, 177);
    lbTrack = label(Panel3, "lbTrack", QStringLiteral("Track:"), 192, 153);
    lbGenre = label(Panel3, "lbGenre", QStringLiteral("Genre:"), 24, 232);
    edTitel = edit(Panel3, "edTitel", 24, 31, 249, 21);
    edInterpret = edit(Panel3, "edInterpret", 24, 77, 249, 21);
    edAlbum = edit(Panel3, "edAlbum", 24, 123, 249, 21);
    edJahr = edit(Panel3, "edJahr", 63, 150, 42, 21);
    edComment = edit(Panel3, "edComment", 24, 196, 249, 21);
    edTrack = edit(Panel3, "edTrack", 240, 150, 33, 21);
    cbGenre = place(new QComboBox(Panel3), "cbGenre", 128, 232, 145, 21);
    cbGenre->setEditable(true);
    cbGenre->setInsertPolicy(QComboBox::NoInsert);   // typed text does not join the list
    cbGenre->setCurrentIndex(-1);
    // Wide enough for any playing time, so it never cuts the text it is given.
    stDauer = place(new QLabel(Panel3), "stDauer", 96, 273, 120, lbDauer->height());
    // The tag that the fields edit, and the tags the file holds, below the playing time.
    rbID3v1 = place(new QRadioButton(QStringLiteral("ID3v1"), Panel3), "rbID3v1", 24, 298, 56, 17);
    rbID3v2 = place(new QRadioButton(QStringLiteral("ID3v2"), Panel3), "rbID3v2", 84, 298, 56, 17);
    rbID3v1->setChecked(true);
    stTags = place(new QLabel(Panel3), "stTags", 144, 298, 129, 17);
    MediaPlayer1 = place(new MediaPlayer(Panel3), "MediaPlayer1", 24, 664, 253, 30);
    MediaPlayer1->hide();
    btChanges = place(new QPushButton(QStringLiteral("\u00c4nderungen speichern"), Panel3), "btChanges",
                      152, 328, 121, 25);
    btChanges->setEnabled(false);
    stStatus = place(new QLabel(Panel3), "stStatus", 24, 360, 249, 17);
}

void TForm1::WireEvents()
{
    connect(btScan, &QPushButton::clicked, this, [this] { RunHandler([this] { btScanClick(btScan); }); });
    connect(TreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
        RunHandler([&] { TreeView1Expanded(TreeView1, static_cast<TTreeNode*>(node)); });
    });
    connect(TreeView1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
        RunHandler([&] { TreeView1Collapsed(TreeView1, static_cast<TTreeNode*>(node)); });
    });
    WireTrackPanel();
    WireRootAndHelp();
    WirePlaylist();
    WireKeyboard();
}

void TForm1::AlignPanels()
{
    const int w = width();
    const int rest = std::max(0, height() - Panel1Height);
    Panel1->setGeometry(0, 0, w, Panel1Height);
    WebBrowser1->setGeometry(0, Panel1Height, w, rest);
    Panel2->setGeometry(0, Panel1Height, w, rest);
    const int border = Panel2->frameWidth();
    Splitter1->setGeometry(border, border, std::max(0, w - 2 * border), std::max(0, rest - 2 * border));
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AlignPanels();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    bool mayClose = false;
    RunHandler([&] { mayClose = ConfirmLeavePanel(); });
    if (mayClose) {
        // What the window looked like at its close is what the next start shows.
        SaveSettings();
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- start and end ----------------------------------------------------------------------------

void TForm1::FormCreate(QObject*)
{
    // 1. The root folder: the first argument, else the developer's folder, else the folder
    //    of the last run, the user's music folder or the home folder, whichever exists.
    const std::u16string candidate = m_arguments.empty() ? DeveloperFolder : m_arguments.front();
    Root = platform::folderExists(candidate) ? candidate : RememberedRoot();
    // 2.
    edRoot->setText(QString::fromStdU16String(Root));
    // 3.-6. The track panel's objects and fields.
    CreateTrackPanel();

    // 7., 8. The tree's pictures, in the order that fixes their indexes.
    MyImageList = std::make_unique<TImageList>(ImageSize, ImageSize);
    for (const char* name : {"outopen", "outclos", "mp3logo", "wmvlogo", "ogglogo", "warnung"})
        MyImageList->AddIcon(LoadIconResource(QString::fromLatin1(name)));
    // 9.
    const QIcon myIcon = LoadIconResource(QStringLiteral("id3icon"));
    QApplication::setWindowIcon(myIcon);
    setWindowIcon(myIcon);
    // 10.
    TreeView1->SetImages(MyImageList.get());
    // 11.
    lbCopyRight->setText(AuthorNotice + QStringLiteral(" - Version: ") + QString::fromStdU16String(GetVersion()));
    lbCopyRight->adjustSize();
    // 12.
    btScan->setText(QStringLiteral("Verzeichnis\r\nscannen"));
    btScan->setIcon(LoadIconResource(QStringLiteral("lupe")));
    BitBtn1->setIcon(LoadIconResource(QStringLiteral("ordnerwahl")));

    // The top panel keeps its design places: the window is never narrower than its
    // rightmost control.
    int panel1Right = 0;
    for (QWidget* control : Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        panel1Right = std::max(panel1Right, control->geometry().right() + 1);
    setMinimumSize(std::max(panel1Right + 8, TreeMinimumWidth + TrackPanelWidth + SplitterWidth + 4),
                   MinimumClientHeight);

    // Splitter sizes hold once the splitter has its width.
    Splitter1->setSizes({TreeWidth, Splitter1->width() - TreeWidth - SplitterWidth});
    RestoreWindowSettings();
}

void TForm1::FormDestroy(QObject*)
{
    // The nodes go first, with the path strings they own, while the image list still exists.
    TreeView1->clear();
    Eintrag = nullptr;
    myStrPtr = nullptr;
    DestroyTrackPanel();
    CloseHelpDocument();
}

std::u16string TForm1::GetVersion() const
{
    return platform::fileVersionText(platform::programFilePath());
}

// ---- errors and dialogs -----------------------------------------------------------------------

void TForm1::SetDialogs(std::unique_ptr<TWindowDialogs> dialogs)
{
    m_dialogs = dialogs ? std::move(dialogs) : std::make_unique<TWindowDialogs>();
}

void TForm1::HandleException(const QString& message)
{
    m_dialogs->ShowError(this, windowTitle(), message);
}

platform::NoticeHook TForm1::NoticeHook()
{
    return [this](const std::string& caption, const std::string& message) {
        // A notice raised on a worker waits until the run is over: boxes belong to this thread.
        if (QThread::currentThread() != thread()) {
            const std::lock_guard lock(m_noticeLock);
            m_workerNotices.emplace_back(caption, message);
            return;
        }
        m_dialogs->ShowError(this, GermanCaption(caption), GermanMessage(message));
    };
}

// ---- long runs --------------------------------------------------------------------------------

TLongWork::Outcome TForm1::RunLongWork(const QString& title, WorkProgress& progress,
                                       const std::function<void()>& work)
{
    m_busy = true;
    const bool scanWas = btScan->isEnabled();
    const bool playlistWas = btHPL->isEnabled();
    btScan->setEnabled(false);
    btHPL->setEnabled(false);
    const auto restore = qScopeGuard([&] {
        btScan->setEnabled(scanWas);
        btHPL->setEnabled(playlistWas);
        m_busy = false;
        ShowWorkerNotices();
    });
    return TLongWork::Run(this, title, progress, work, ProgressDialogDelay);
}

void TForm1::ShowWorkerNotices()
{
    std::vector<std::pair<std::string, std::string>> notices;
    {
        const std::lock_guard lock(m_noticeLock);
        notices.swap(m_workerNotices);
    }
    for (const auto& [caption, message] : notices)
        m_dialogs->ShowError(this, GermanCaption(caption), GermanMessage(message));
}

void TWindowDialogs::ShowMessage(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, owner);
    box.exec();
}

void TWindowDialogs::ShowError(QWidget* owner, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
    box.exec();
}

bool TWindowDialogs::AskYesNo(QWidget* owner, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    return box.exec() == QMessageBox::Yes;
}

TWindowDialogs::SaveAnswer TWindowDialogs::AskSaveChanges(QWidget* owner, const QString& caption,
                                                          const QString& text)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, owner);
    QPushButton* save = box.addButton(QStringLiteral("Speichern"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Verwerfen"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return SaveAnswer::Save;
    if (box.clickedButton() == discard)
        return SaveAnswer::Discard;
    return SaveAnswer::Cancel;
}

bool TWindowDialogs::SelectDirectory(QWidget* owner, const QString& caption, QString& folder)
{
    return ChooseFolder(owner, caption, folder);
}
