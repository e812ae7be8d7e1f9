#pragma once
// The track panel (Panel3): the fields and playing time of the MP3 file that the tree's current
// node named, from the ID3v1 or the ID3v2 tag as the user chooses; saving the edited fields into
// that file; and the media player for the current sound file.
//
// The panel belongs to the file it loaded: a save writes into that path, whatever node is
// current by then, and edits are never dropped without asking. What a tag can hold, how a
// field is read and written, and the save itself are the field core's (util/TrackFields); the
// panel shows its answers in German. Nothing is written that the panel marks red.
#include "util/SoundListing.h"
#include "util/TrackFields.h"

#include <QFrame>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class MediaPlayer;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TWindowDialogs;

class TrackPanel : public QFrame {
    Q_OBJECT
public:
    explicit TrackPanel(QWidget* parent = nullptr);
    ~TrackPanel() override;

    // The boxes the panel asks and tells through.
    void SetDialogs(TWindowDialogs* dialogs) { m_dialogs = dialogs; }

    // The controls, each one's objectName its name here.
    QLabel* lbTitel;        // title
    QLabel* lbInterpret;    // artist
    QLabel* lbDauer;        // playing time
    QLabel* lbAlbum;
    QLabel* lbJahr;         // year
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
    QLabel* stDauer;        // the playing time as m:ss
    QRadioButton* rbID3v1;  // the tag that the seven fields show and save
    QRadioButton* rbID3v2;
    QLabel* stTags;         // the tags the file holds: "ID3v1.1 + ID3v2.4", "kein Tag"
    MediaPlayer* MediaPlayer1;
    QPushButton* btChanges; // saves the edited fields
    QLabel* stStatus;       // "Gespeichert: <file>" after a save that worked

    // What a click on a node shows: an MP3 file's fields and the file in the player; a WMA file
    // in the player, the fields left as they are; an OGG file in the player, the fields empty;
    // anything else (kind None) empties the panel and hides the player.
    void ShowFile(const std::u16string& path, SoundKind kind);
    // Reads the file and fills the panel, on the tag asked for or else on ID3v1 where the file
    // has one and ID3v2 where it has only that. A file that cannot be read is said in a box and
    // leaves the panel as it was; false then.
    bool ShowProperties(const std::u16string& path, std::optional<TagKind> tag = std::nullopt);
    // Empties the fields; the panel then shows no file.
    void ClearAllProps();
    // A field's text changed (the window's edTitelChange): checks the fields and sets the save
    // button.
    void FieldChanged();
    // Saves the edits into the panel's file. Fields the tag cannot hold are not saved: a box
    // names them and says why, and the edits stay. True when the file now holds the edits.
    bool Save();
    // Before the edits would be lost: asks whether to save them. True when the caller may go on
    // (nothing changed, saved, or discarded); false to stay with the edits (cancelled, or the
    // save was refused or failed).
    bool ConfirmLeave();
    // Lets go of the file in the player.
    void ClosePlayer();

    // The file the panel shows ("" for none) and the tag it edits.
    const std::u16string& PanelPath() const { return m_path; }
    TagKind ShownTag() const { return m_tag; }
    // Some field differs from what the file held when the panel showed it.
    bool Changed() const;

signals:
    void Saved(const QString& path);
    void SaveFailed(const QString& path);

private:
    void CreateControls();
    void LayOut();
    void Wire();
    void ShowFields(TagKind tag);
    void ShowTags();
    void UpdateState();
    void TagChosen(TagKind tag);
    QRadioButton* TagButton(TagKind tag) const;
    // Checks the tag's button without the toggle that would choose the tag anew.
    void CheckTagButton(TagKind tag);
    FieldValues CurrentValues() const;
    std::vector<QLineEdit*> FieldBoxes() const;   // in TrackField order
    QWidget* MarkedBox(TrackField field) const;   // the control that turns red
    // Says in a box that the edits were not saved and why.
    void TellRefused(const FieldProblems& problems);
    void TellFailed(const TrackError& error);
    QWidget* Owner() const;

    TWindowDialogs* m_dialogs = nullptr;
    std::u16string m_path;
    LoadedTrack m_loaded;
    TagKind m_tag = TagKind::ID3v1;
    FieldValues m_shown;      // the fields as the shown tag filled them: what "changed" means
    bool m_filling = false;   // the panel is being filled: no field edits
};
