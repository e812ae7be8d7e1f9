#pragma once
// The front cover of the track panel's files: a thumbnail with the picture's size in pixels, its
// bytes and its kind, and the buttons that set a new one from a JPEG or PNG file (also by
// dropping the file onto the thumbnail), remove it, or save it into a file.
//
// The view writes nothing into a track. It holds what the user chose, a cover to set or the
// front cover to remove, until the panel's save puts the choice into TrackEdits; Reset forgets
// it. For several files it shows their common cover, or "‹verschieden›" when they differ.
#include "util/AlbumSave.h"
#include "util/CoverPicture.h"
#include "util/TrackFields.h"

#include <QFrame>
#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class TWindowDialogs;

class CoverView : public QFrame {
    Q_OBJECT
public:
    explicit CoverView(QWidget* parent = nullptr);
    ~CoverView() override;

    // The boxes and file dialogs the view asks and tells through.
    void SetDialogs(TWindowDialogs* dialogs) { m_dialogs = dialogs; }

    // The controls, each one's objectName its name here.
    QLabel* cvThumb;        // the picture, scaled down; takes a picture file dropped onto it
    QLabel* cvInfo;         // "600 × 600 Pixel, 53.211 Bytes, JPEG", "kein Bild", "‹verschieden›"
    QLabel* cvState;        // what a save will do with the cover; empty while nothing is chosen
    QPushButton* cvSet;     // "Bild setzen…", "Bild ersetzen…": a picture file as the new cover
    QPushButton* cvRemove;  // "Entfernen": the front cover goes with the next save
    QPushButton* cvSave;    // "Speichern unter…": the picture shown, into a file
    QPushButton* cvReset;   // "Zurücksetzen": forgets the choice

    // Shows one file's front cover, or that it has none.
    void Load(const LoadedTrack& track);
    // Shows the selection's: the cover all files share, none, or "‹verschieden›".
    void Load(const std::vector<LoadedTrack>& tracks);
    // The same from what is known of the selection: folder is where "Speichern unter…" starts.
    void Load(CommonCover common, const std::optional<CoverPicture>& cover, const QString& folder = {});
    // No file: nothing shown and nothing to choose.
    void Clear();

    // What the next save does with the front cover: Keep, Set (NewCover()) or Remove.
    TrackEdits::CoverOp Op() const { return m_op; }
    const CoverPicture& NewCover() const { return m_new; }
    // Puts the choice into edits (cover and newCover).
    void ApplyTo(TrackEdits& edits) const;
    bool Changed() const { return m_op != TrackEdits::CoverOp::Keep; }
    // Forgets the choice: the loaded cover shows again.
    void Reset();

    // Takes the picture file at path as the new cover, as the file dialog and a drop do. A
    // file that is no JPEG or PNG picture, too large or unreadable is said in a box and leaves
    // the choice as it was; false then.
    bool SetFromFile(const QString& path);
    // The actions behind the buttons.
    void ChooseFile();
    void Remove();
    void SaveToFile();

signals:
    // The choice changed (set, removed, reset); not sent by Load and Clear.
    void changed();

private:
    void Show();
    void Choose(TrackEdits::CoverOp op, CoverPicture cover = {});
    // The picture the view shows now: the new one, the loaded one, or none.
    const CoverPicture* Shown() const;
    QWidget* Owner() const;
    void TellError(const QString& text) const;

    TWindowDialogs* m_dialogs = nullptr;
    bool m_loaded = false;                // a file or a selection is shown
    CommonCover m_common = CommonCover::None;
    std::optional<CoverPicture> m_cover;  // the loaded front cover (Same)
    QString m_folder;
    TrackEdits::CoverOp m_op = TrackEdits::CoverOp::Keep;
    CoverPicture m_new;
};
