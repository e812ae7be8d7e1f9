#pragma once
// The main window "Tanviks Liedwerk und ID3-Editor" (unit Unit1, class TForm1): the top panel
// with the root folder, the format check boxes and the scan and playlist controls; below it the
// folder tree, the track panel and the help document lying behind them.
//
// The unit is split by topic into app/Unit1_<Topic>.cpp files that share this header:
// Unit1.cpp builds the window and runs start-up, Unit1_Scan.cpp reads the folder tree,
// Unit1_Widgets.cpp holds the small control classes below. A topic adds its handlers here,
// defines them in its own file and connects them in TForm1::WireEvents (one line each,
// through RunHandler, so that an error ends the handler and is shown in the error box).
#include "app/GermanTexts.h"
#include "app/LongWork.h"
#include "app/MediaPlayer.h"
#include "platform/FileSystem.h"
#include "platform/Notice.h"
#include "tags/LiedTags.h"

#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QCollator;
class QComboBox;
class QFrame;
class QLabel;
class QPdfView;
class QPushButton;
class QRadioButton;
class QCloseEvent;
class QSplitter;

// The path string that a tree node carries; the node owns it.
using PmyStrPtr = std::u16string*;

// One entry of a folder listing made off the window's thread, before it becomes tree nodes.
struct TScanEntry {
    std::u16string name;
    bool isFolder = false;
    int image = -1;            // the picture of a sound file; -1 for a folder
    bool unreadable = false;   // a file that could not be tested, a folder that could not be listed
    int systemError = 0;       // why, by the system's error number (0: a file too short)
    std::vector<TScanEntry> children;
};

// ---- small controls -------------------------------------------------------------------------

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
// labels that cannot be edited, repainting that can be suspended in nested steps.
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

// ---- dialogs ----------------------------------------------------------------------------------

// The modal boxes and the folder dialog of the window, behind one small interface so that
// tests answer them in place of a person (tests/support/WindowTestSupport.h).
class TWindowDialogs {
public:
    virtual ~TWindowDialogs() = default;
    // A plain message with an OK button.
    virtual void ShowMessage(QWidget* owner, const QString& text);
    // An error message with the error icon and an OK button.
    virtual void ShowError(QWidget* owner, const QString& caption, const QString& text);
    // A question answered with yes (true) or no.
    virtual bool AskYesNo(QWidget* owner, const QString& caption, const QString& text);
    // The question about unsaved edits, with the buttons Speichern, Verwerfen and Abbrechen.
    enum class SaveAnswer { Save, Discard, Cancel };
    virtual SaveAnswer AskSaveChanges(QWidget* owner, const QString& caption, const QString& text);
    // The folder dialog, starting at `folder`; true and the chosen folder in `folder` when the
    // user confirms, false and `folder` unchanged when the user cancels.
    virtual bool SelectDirectory(QWidget* owner, const QString& caption, QString& folder);
};

// The folder dialog behind SelectDirectory (Unit1_Root.cpp): Qt's own folder dialog, which
// also accepts the typed path of a folder that does not exist yet.
bool ChooseFolder(QWidget* owner, const QString& caption, QString& folder);

// ---- the main window --------------------------------------------------------------------------

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // arguments: the command-line arguments behind the program name. Runs FormCreate.
    explicit TForm1(std::vector<std::u16string> arguments, QWidget* parent = nullptr);
    // Runs FormDestroy.
    ~TForm1() override;

    // The controls, in creation order; each one's objectName is its name here.
    QPdfView* WebBrowser1 = nullptr;        // the help document, behind Panel2
    QFrame* Panel1 = nullptr;               // top panel
    QLabel* lbRoot = nullptr;
    QLabel* lbCopyRight = nullptr;
    TEdit* edRoot = nullptr;
    QPushButton* BitBtn1 = nullptr;         // opens the folder dialog
    QPushButton* btHelp = nullptr;
    TRadioGroup* rgHPL = nullptr;           // path form of the playlists
    QPushButton* btHPL = nullptr;           // writes the playlists
    QPushButton* btScan = nullptr;
    QGroupBox* gbFormate = nullptr;         // "Formate": formats
    QCheckBox* cbMP3 = nullptr;
    QCheckBox* cbWMA = nullptr;
    QCheckBox* cbOGG = nullptr;
    QFrame* Panel2 = nullptr;               // tree and track panel, in front of WebBrowser1
    QSplitter* Splitter1 = nullptr;
    TTreeView* TreeView1 = nullptr;
    QFrame* Panel3 = nullptr;               // the track panel
    QLabel* lbTitel = nullptr;              // title
    QLabel* lbInterpret = nullptr;          // artist
    QLabel* lbDauer = nullptr;              // playing time
    QLabel* lbAlbum = nullptr;
    QLabel* lbJahr = nullptr;               // year
    QLabel* lbComment = nullptr;
    QLabel* lbTrack = nullptr;
    QLabel* lbGenre = nullptr;
    QLineEdit* edTitel = nullptr;
    QLineEdit* edInterpret = nullptr;
    QLineEdit* edAlbum = nullptr;
    QLineEdit* edJahr = nullptr;
    QLineEdit* edComment = nullptr;
    QLineEdit* edTrack = nullptr;
    QComboBox* cbGenre = nullptr;
    QLabel* stDauer = nullptr;              // the playing time as m:ss
    QRadioButton* rbID3v1 = nullptr;        // the tag that the seven fields show and save
    QRadioButton* rbID3v2 = nullptr;
    QLabel* stTags = nullptr;               // the tags the file holds: "ID3v1.1 + ID3v2.4", "kein Tag"
    QLabel* stStatus = nullptr;             // "Gespeichert: <file>" after a save that worked
    MediaPlayer* MediaPlayer1 = nullptr;    // the player with its row of buttons
    QPushButton* btChanges = nullptr;       // saves the edited fields

    std::u16string Root;                    // the root folder of the next scan
    PmyStrPtr myStrPtr = nullptr;           // the path string created last by the scan
    TTreeNode* Eintrag = nullptr;           // entry: the root node of the last scan
    // The window's three tag objects, created in FormCreate and released in FormDestroy.
    std::unique_ptr<TID3v1Tag> Id3v1Tag;
    std::unique_ptr<TID3v2Tag> Id3v2Tag;
    std::unique_ptr<TMpegInfo> mpegInfo;
    std::unique_ptr<TImageList> MyImageList;

    // ---- start and end
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    // The file version of the running program file as major.minor.release.build; "" when the
    // program file carries no version information.
    std::u16string GetVersion() const;
    // The author notice of lbCopyRight, in front of " - Version: ".
    static const QString AuthorNotice;

    // ---- folder tree scan
    void btScanClick(QObject* Sender);
    void ReadTree();
    // Reads the entries of the folder Verzeichnis (folder) below the node Eintrag (entry).
    void Verzeichnisse_Einlesen(const std::u16string& Verzeichnis, TTreeNode* Eintrag);
    bool is_mp3(const std::u16string& fname) const;
    bool is_wma(const std::u16string& fname) const;
    bool is_ogg(const std::u16string& fname) const;
    // A sound file of a kind that the format check boxes enable, read at the moment of the call.
    bool is_sound(const std::u16string& fname) const;
    void TreeView1Expanded(QObject* Sender, TTreeNode* Node);
    void TreeView1Collapsed(QObject* Sender, TTreeNode* Node);

    // ---- track panel (Unit1_Track.cpp)
    // The panel belongs to the file it loaded last (PanelPath), whatever node is selected
    // later; it loads when the tree's current node changes, by mouse or keyboard, and again
    // when the current node is clicked.
    enum class PanelTag { ID3v1, ID3v2 };
    void TreeView1Click(QObject* Sender);
    void TreeView1Change(QObject* Sender, TTreeNode* Node, TTreeNode* Previous);
    // Reads the file and fills the panel; opens on ID3v1 when the file has one, on ID3v2 when
    // it has only that, unless `tag` names the tag to show.
    void ShowProperties(const std::u16string& mp3name, std::optional<PanelTag> tag = std::nullopt);
    void ClearAllProps();
    // The text-changed handler of the seven fields of the track panel.
    void edTitelChange(QObject* Sender);
    void btChangesClick(QObject* Sender);
    void rbTagClick(QObject* Sender);
    // The file the panel shows ("" when it shows none) and the tag it edits.
    const std::u16string& PanelPath() const { return m_panelPath; }
    PanelTag ShownTag() const { return m_shownTag; }
    // Some field differs from what was loaded.
    bool PanelChanged() const;
    // Before the panel's edits would be lost: asks whether to save them. True when the panel
    // may go on (nothing changed, saved, or discarded); false to stay (cancelled, or the
    // save failed).
    bool ConfirmLeavePanel();

    // ---- root folder and help document (Unit1_Root.cpp)
    void edRootExit(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void btHelpClick(QObject* Sender);

    // ---- hierarchical playlist (Unit1_Playlist.cpp)
    void btHPLClick(QObject* Sender);
    // Writes the playlist of Verzeichnis (folder) and of every folder below it; false when the
    // folder cannot be listed and so gets none.
    bool MakePlaylistHierarchie(const std::u16string& Verzeichnis);
    // One MP3 file's playlist entry: its "#EXTINF" line and its path line, joined by CR LF.
    std::u16string PlayListString(const std::u16string& mp3name);

    // Picture indexes in MyImageList.
    enum : int { ImgOpenFolder = 0, ImgClosedFolder = 1, ImgMp3 = 2, ImgWma = 3, ImgOgg = 4, ImgWarning = 5 };

    // ---- long runs: the scan and the playlist run work on a worker thread (LongWork.h)
    // Test seam: runs on the worker before each file of the next runs.
    std::function<void()> WorkItemHook;
    std::chrono::milliseconds ProgressDialogDelay = TLongWork::DialogDelay;
    bool IsBusy() const { return m_busy; }
    // What the last playlist run did.
    struct TPlaylistRun {
        int written = 0;
        bool cancelled = false;
        bool windowClosed = false;   // cancelled by closing the window
        std::vector<PlaylistSkip> skipped;
    };
    const TPlaylistRun& LastPlaylistRun() const { return m_lastPlaylistRun; }
    // The entries listed below one of these that could not be read, in listing order.
    static void CollectUnreadable(const TScanEntry& entry, const std::u16string& path,
                                  std::vector<std::pair<std::u16string, int>>& into);

    // ---- window services
    TWindowDialogs& Dialogs() { return *m_dialogs; }
    void SetDialogs(std::unique_ptr<TWindowDialogs> dialogs);
    // Runs one event handler. An error that it raises ends it and is shown in the error box,
    // and the program goes on with the next event.
    template <class Handler>
    void RunHandler(Handler&& handler)
    {
        try {
            std::forward<Handler>(handler)();
        } catch (const std::exception& error) {
            HandleException(GermanErrorText(error));
        } catch (...) {
            HandleException(tr("Unbekannter Fehler"));
        }
    }
    void HandleException(const QString& message);
    // A notice hook for the tag library that shows its notices in the error box.
    platform::NoticeHook NoticeHook();

protected:
    // Panel1 along the top; WebBrowser1 and Panel2 one over the other in the rest.
    void resizeEvent(QResizeEvent* event) override;
    // Unsaved edits in the track panel are asked about first.
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void CreatePanel1();
    void CreatePanel2();
    void SetTabOrder();
    void WireEvents();
    void WireTrackPanel();
    void WireRootAndHelp();
    void WirePlaylist();
    void CreateTrackPanel();    // FormCreate steps 3 to 6
    void DestroyTrackPanel();
    // The selected node's path made absolute; false when no node is selected.
    bool SelectedPath(std::u16string& path) const;
    // "myLiedwerk.pdf" in the folder of the running program file.
    std::u16string HelpDocumentPath() const;
    // Takes the help document out of WebBrowser1 and releases it, before the window's
    // controls are destroyed.
    void CloseHelpDocument();
    void AlignPanels();
    // A picture index by the kind of sound file that is_sound accepted, or -1.
    int SoundImage(const std::u16string& fname) const;

    // ---- the track panel's state (Unit1_Track.cpp)
    // The seven fields' texts in the order title, artist, album, year, track, comment, genre.
    using PanelFields = std::array<QString, 7>;
    struct LoadedTags {
        bool hasV1 = false, hasV2 = false;
        int v1Version = 0;
        int v2Major = 0;
        PanelFields v1, v2;
    };
    void LoadCurrentNode();
    void MarkField(QWidget* box, const QString& problem);
    PanelFields CurrentFields() const;
    void ShowFields(PanelTag tag);
    void UpdatePanelState();
    // Writes the fields into PanelPath's shown tag; reports a failure and returns false.
    bool SavePanel();
    QString CheckField(int field) const;
    std::vector<QLineEdit*> FieldEdits() const;

    std::u16string m_panelPath;
    PanelTag m_shownTag = PanelTag::ID3v1;
    LoadedTags m_loaded;
    PanelFields m_shown;      // the fields as the shown tag filled them: what "changed" means
    bool m_filling = false;   // the panel is being filled: no field edits

    std::vector<std::u16string> m_arguments;
    std::unique_ptr<TWindowDialogs> m_dialogs;

    // ---- long runs
    // The listing of a folder and everything below it, as the scan's formats allow.
    struct TFormats {
        bool mp3 = true, wma = false, ogg = false;
    };
    TFormats CurrentFormats() const;
    static void ListFolderTree(const std::u16string& folder, TScanEntry& into, const TFormats& formats,
                               WorkProgress* progress);
    void AddScanNodes(TTreeNode* parent, const std::u16string& folder, const TScanEntry& listing);
    // Replaces the tree by the nodes of a complete listing of root.
    void BuildTree(const std::u16string& root, const TScanEntry& listing);
    // Runs work off the window's thread. The scan and playlist
    // buttons are disabled meanwhile, and notices that the library raised on the worker are
    // shown when it is done.
    TLongWork::Outcome RunLongWork(const QString& title, WorkProgress& progress,
                                   const std::function<void()>& work);
    void ShowWorkerNotices();

    // ---- keyboard, layout and settings (Unit1_Widgets.cpp, Unit1_Root.cpp)
    void WireKeyboard();
    // Remembers where the design put each control of the track panel, for LayoutTrackPanel.
    void RecordTrackPanelDesign();
    // Fits the track panel's controls to its size: fields that reach the right margin
    // stretch, controls in the right half move with it, the player stays at the bottom and
    // the save button above it.
    void LayoutTrackPanel();
    // The root folder without a usable argument: the last one, else the music folder, else
    // the home folder, whichever exists first.
    std::u16string RememberedRoot() const;
    void RestoreWindowSettings();
public:
    // Keeps the root folder, the window's size and the splitter for the next start.
    void SaveSettings() const;
private:
    std::map<QWidget*, QRect> m_trackPanelDesign;
    bool m_busy = false;
    TPlaylistRun m_lastPlaylistRun;
    std::mutex m_noticeLock;
    std::vector<std::pair<std::string, std::string>> m_workerNotices;
};
