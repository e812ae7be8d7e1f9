#pragma once
// The main window "Tanviks Liedwerk und ID3-Editor" (unit Unit1, class TForm1): the top panel
// with the root folder, the format check boxes and the scan and playlist controls; below it the
// folder tree, the track panel and the help document lying behind them.
//
// Each topic has a home of its own that holds its controls and its state: the root folder row
// (RootFolder), the tree and its scan (TreeScan), the playlists (PlaylistControls), the track
// panel (TrackPanel), the help document (HelpViewer) and what the window remembers
// (WindowSettings). The window puts their controls into its layouts, keeps the design's names
// for them, and forwards each event to the topic it belongs to; RunHandler shows what a
// handler raised in the error box.
#include "app/GermanTexts.h"
#include "app/LongWork.h"
#include "app/WindowControls.h"
#include "app/WindowDialogs.h"
#include "app/WindowNotices.h"
#include "platform/Notice.h"
#include "tags/LiedTags.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class HelpViewer;
class MediaPlayer;
class PlaylistControls;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPdfView;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTimer;
class QTreeWidgetItem;
class RootFolder;
class TrackPanel;
class TreeScan;
class WindowSettings;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // arguments: the command-line arguments behind the program name. Runs FormCreate.
    explicit TForm1(std::vector<std::u16string> arguments, QWidget* parent = nullptr);
    // Runs FormDestroy.
    ~TForm1() override;

    // The controls, in creation order; each one's objectName is its name here. They belong to
    // the topics named beside them.
    QPdfView* WebBrowser1;        // help: the document, behind Panel2
    QFrame* Panel1;               // top panel
    QLabel* lbRoot;               // root folder
    QLabel* lbCopyRight;          // the version label
    TEdit* edRoot;                // root folder
    QPushButton* BitBtn1;         // root folder: opens the folder dialog
    QPushButton* btHelp;          // help
    TRadioGroup* rgHPL;           // playlists: their path form
    QPushButton* btHPL;           // playlists: writes them
    QPushButton* btScan;          // scan
    QGroupBox* gbFormate;         // scan: "Formate", formats
    QCheckBox* cbMP3;
    QCheckBox* cbWMA;
    QCheckBox* cbOGG;
    QFrame* Panel2;               // tree and track panel, in front of WebBrowser1
    QSplitter* Splitter1;
    TTreeView* TreeView1;         // scan
    TrackPanel* Panel3;           // the track panel, and its controls:
    QLabel* lbTitel;              // title
    QLabel* lbInterpret;          // artist
    QLabel* lbDauer;              // playing time
    QLabel* lbAlbum;
    QLabel* lbJahr;               // year
    QLabel* lbComment;
    QLabel* lbTrack;
    QLabel* lbGenre;
    QLineEdit* edTitel;
    QLineEdit* edInterpret;
    QLineEdit* edAlbum;
    QLineEdit* edJahr;
    QLineEdit* edComment;
    QLineEdit* edTrack;
    QComboBox* cbGenre;
    QLabel* stDauer;              // the playing time as m:ss
    QLabel* stTags;               // the tags the file holds
    QLabel* stStatus;             // "Gespeichert: <file>" after a save that worked
    MediaPlayer* MediaPlayer1;
    QPushButton* btChanges;       // saves the edited fields

    std::u16string Root;          // the root folder of the next scan
    PmyStrPtr myStrPtr = nullptr; // the path string created last by the scan
    TTreeNode* Eintrag = nullptr; // entry: the root node of the last scan
    // The window's tag objects, created in FormCreate and released in FormDestroy; they read
    // the entries of PlayListString.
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
    // Scans Root at once when the first argument named it; the program does this once the
    // window is shown.
    void ScanArgumentFolder();
    // The author notice of lbCopyRight, in front of " - Version: ".
    static const QString AuthorNotice;

    // ---- the handlers of the design, each forwarding to its topic
    void btScanClick(QObject* Sender);
    void ReadTree();
    bool is_mp3(const std::u16string& fname) const;
    bool is_wma(const std::u16string& fname) const;
    bool is_ogg(const std::u16string& fname) const;
    // A sound file of a kind that the format check boxes enable, read at the moment of the call.
    bool is_sound(const std::u16string& fname) const;
    void TreeView1Expanded(QObject* Sender, TTreeNode* Node);
    void TreeView1Collapsed(QObject* Sender, TTreeNode* Node);
    void TreeView1Click(QObject* Sender);
    // The tree's selection changed: one file shows at once, as a click; several nodes or a
    // folder once the selection has settled.
    void TreeView1SelectionChanged(QObject* Sender);
    void ShowProperties(const std::u16string& mp3name);
    void ClearAllProps();
    void edTitelChange(QObject* Sender);
    void btChangesClick(QObject* Sender);
    void edRootExit(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void btHelpClick(QObject* Sender);
    void btHPLClick(QObject* Sender);
    bool MakePlaylistHierarchie(const std::u16string& Verzeichnis);
    std::u16string PlayListString(const std::u16string& mp3name);

    // ---- the topics
    TrackPanel& Panel() const { return *Panel3; }
    TreeScan& Scan() const { return *m_scan; }
    PlaylistControls& Playlists() const { return *m_playlists; }
    HelpViewer& Help() const { return *m_help; }
    TLongWork& LongWork() { return m_longWork; }

    // ---- window services
    TWindowDialogs& Dialogs() { return *m_dialogs; }
    void SetDialogs(std::unique_ptr<TWindowDialogs> dialogs);
    // Runs one event handler. An error that it raises ends it and is shown in the error box,
    // and the program goes on with the next event.
    template <class Handler>
    void RunHandler(Handler&& handler)
    {
        // A fault recorded now belongs to this handler.
        platform::clearLastFileFault();
        try {
            std::forward<Handler>(handler)();
        } catch (const std::exception& error) {
            HandleException(GermanErrorText(error));
        } catch (...) {
            HandleException(tr("Unerwarteter Fehler. Der Vorgang wurde abgebrochen."));
        }
    }
    void HandleException(const QString& message);
    // The hook that shows the tag library's notices (WindowNotices).
    platform::NoticeHook NoticeHook() { return m_notices.Hook(); }
    // Keeps the root folder, the window's size, the splitter, the formats and the path form for
    // the next start.
    void SaveSettings() const;

protected:
    // Unsaved edits in the track panel are asked about first.
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void LayOutPanel1();
    void LayOutWindow();
    void SetTabOrder();
    void WireEvents();
    void WireKeys();
    // The selected node's path made absolute; nothing when no node is selected.
    std::optional<std::u16string> SelectedPath() const;
    // Shows what the tree selects: one file as a click does, several nodes (a folder standing
    // for the MP3 files below it) as a selection. Unsaved edits are asked about first; kept,
    // they keep the selection that the panel shows.
    void ShowSelection();
    void RestoreSelection();
    // The MP3 files that the selected nodes stand for, in the tree's order, each once.
    std::vector<std::u16string> SelectedMp3Files() const;

    std::vector<std::u16string> m_arguments;
    std::unique_ptr<TWindowDialogs> m_dialogs;
    WindowNotices m_notices;
    TLongWork m_longWork;
    std::unique_ptr<RootFolder> m_root;
    std::unique_ptr<TreeScan> m_scan;
    std::unique_ptr<PlaylistControls> m_playlists;
    std::unique_ptr<HelpViewer> m_help;
    std::unique_ptr<WindowSettings> m_settings;
    QList<QTreeWidgetItem*> m_shownSelection;   // the nodes whose files the panel shows
    QTimer* m_selectionSettled = nullptr;
};
