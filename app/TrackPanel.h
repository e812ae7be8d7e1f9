#pragma once
// The track panel (Panel3): the MP3 files that the tree's selection names, their ID3v1 and
// ID3v2 fields side by side, the file details and playing time; saving the edited fields into
// those files, and taking the last save back; and the media player for the current sound file.
//
// The panel belongs to the files it loaded: a save writes into those paths, whatever the tree
// selects by then, and edits are never dropped without asking. With several files a field
// shows the value they share, or "‹verschieden›", and only the fields the user edited are
// written. What a tag can hold, how a field is read and written, and the saves themselves are
// the field core's (util/TrackFields, util/AlbumSave); the panel shows its answers in German.
// Nothing is written that the panel marks red.
#include "app/LongWork.h"
#include "util/AlbumSave.h"
#include "util/SoundListing.h"
#include "util/TrackFields.h"

#include <QFrame>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class CoverView;
class FieldColumn;
class FrameTable;
class MediaPlayer;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TWindowDialogs;

class TrackPanel : public QFrame {
    Q_OBJECT
public:
    explicit TrackPanel(QWidget* parent = nullptr);
    ~TrackPanel() override;

    // The boxes the panel asks and tells through, and the runner of its work on many files.
    void SetDialogs(TWindowDialogs* dialogs);
    void SetLongWork(TLongWork* longWork) { m_longWork = longWork; }

    // The controls, each one's objectName its name here.
    QLabel* stSelection;    // the file's name, or how many files are selected
    QLabel* stDetails;      // MPEG version and layer, bitrate, sample rate, channels, size
    QLabel* lbTitel;        // title
    QLabel* lbInterpret;    // artist
    QLabel* lbDauer;        // playing time
    QLabel* lbAlbum;
    QLabel* lbJahr;         // year
    QLabel* lbComment;
    QLabel* lbTrack;
    QLabel* lbGenre;
    QLabel* lbAlbumArtist;
    QLabel* lbDisc;
    QLabel* lbComposer;
    QLabel* lbID3v1;        // the columns' heads; a tag that cannot be read says so here
    QLabel* lbID3v2;
    // The ID3v1 column.
    QLineEdit* edTitel;
    QLineEdit* edInterpret;
    QLineEdit* edAlbum;
    QLineEdit* edJahr;
    QLineEdit* edComment;
    QLineEdit* edTrack;
    QComboBox* cbGenre;
    // The ID3v2 column.
    QLineEdit* edTitelV2;
    QLineEdit* edInterpretV2;
    QLineEdit* edAlbumV2;
    QLineEdit* edJahrV2;
    QLineEdit* edCommentV2;
    QLineEdit* edTrackV2;
    QComboBox* cbGenreV2;
    QLineEdit* edAlbumArtistV2;
    QLineEdit* edDiscV2;
    QLineEdit* edComposerV2;
    QPushButton* btCopyV1ToV2;   // "ID3v1 → ID3v2"
    QPushButton* btCopyV2ToV1;   // "ID3v2 → ID3v1", fitted to the record
    QLabel* stDauer;        // the playing time as m:ss
    QLabel* stTags;         // the tags the file holds: "ID3v1.1 + ID3v2.4", "kein Tag"
    MediaPlayer* MediaPlayer1;
    QPushButton* btChanges; // saves the edited fields
    QPushButton* btUndo;    // "Rückgängig": takes the last save back
    QLabel* stStatus;       // "Gespeichert: <file>" after a save that worked
    CoverView* Cover;       // the front cover, in the ID3v2 tag
    FrameTable* Frames;     // "Weitere Felder": every frame of the ID3v2 tag

    // What a click on a node shows: an MP3 file's fields and the file in the player; a WMA file
    // in the player, the fields left as they are; an OGG file in the player, the fields empty;
    // anything else (kind None) empties the panel and hides the player.
    void ShowFile(const std::u16string& path, SoundKind kind);
    // Reads the file and fills the panel. A file that cannot be read is said in a box and
    // leaves the panel as it was; false then.
    bool ShowProperties(const std::u16string& path);
    // Several MP3 files (the tree's selection): the player lets go and hides, and each field
    // shows what the files share. Many files are read on the worker with the progress dialog;
    // false when that was cancelled (the panel is then empty) or nothing could be read.
    bool ShowFiles(const std::vector<std::u16string>& paths);
    // Empties the fields; the panel then shows no file.
    void ClearAllProps();
    // A field's text changed (the window's edTitelChange): checks the fields and sets the save
    // button.
    void FieldChanged();
    // Saves the edits into the panel's files. Fields a tag cannot hold are not saved: a box
    // names them and says why, and the edits stay. True when every file now holds the edits.
    bool Save();
    // Takes the last save back in every file it changed; a file changed since stays as it is.
    void Undo();
    bool CanUndo() const { return !m_undo.empty(); }
    // Copies the fields of one tag into the other's column, as edits.
    void CopyFields(TagKind from);
    // Before the edits would be lost: asks whether to save them. True when the caller may go on
    // (nothing changed, saved, or discarded); false to stay with the edits (cancelled, or the
    // save was refused or failed).
    bool ConfirmLeave();
    // Lets go of the file in the player.
    void ClosePlayer();

    // The files the panel shows (none, one, or a selection).
    const std::vector<std::u16string>& PanelPaths() const { return m_paths; }
    // The one file the panel shows ("" for none or for several).
    std::u16string PanelPath() const { return m_paths.size() == 1 && !m_multi ? m_paths.front() : std::u16string(); }
    FieldColumn& Column(TagKind tag) const;
    // Some field differs from what the files held when the panel showed them.
    bool Changed() const;

signals:
    void Saved(const QString& path);
    void SaveFailed(const QString& path);

private:
    void CreateControls();
    void LayOut();
    void Wire();
    void Show(std::vector<LoadedTrack> tracks, bool multi);
    void ShowTags();
    void ShowDetails();
    void UpdateState();
    bool HasFiles() const { return !m_paths.empty(); }
    bool Editable(TagKind tag) const;
    TrackEdits Edits() const;
    // The fields a column cannot store, for a column with edits.
    std::optional<std::pair<TagKind, FieldProblems>> Refusal() const;
    void Reload();
    QString FilesText() const;
    // Says in a box that the edits were not saved and why.
    void TellRefused(TagKind tag, const FieldProblems& problems, const std::u16string& path);
    void TellFailed(const TrackError& error);
    void TellAlbum(const AlbumSaveResult& result);
    QWidget* Owner() const;
    // Runs work on the worker with the progress dialog (at once without the window's runner).
    TLongWork::Outcome Run(const QString& title, WorkProgress& progress, const std::function<void()>& work,
                           const TLongWork::ProgressWords& words);
    // The window runs long work (this panel's or another's) now.
    bool Busy() const;

    TWindowDialogs* m_dialogs = nullptr;
    TLongWork* m_longWork = nullptr;
    FieldColumn* m_columns[TagKindCount]{};   // children of the panel
    std::vector<std::u16string> m_paths;
    bool m_multi = false;
    LoadedTrack m_loaded;     // the one file's facts; empty for a selection
    std::vector<LoadedTrack> m_tracks;   // what was loaded, one per file
    std::size_t m_unreadable = 0;        // files of a selection that could not be read
    std::vector<TagSnapshot> m_undo;     // what the last save changed
};
