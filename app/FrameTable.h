#pragma once
// "Weitere Felder": every frame of the ID3v2 tag of the track panel's file, one row each with
// its identifier, its kind in German and a short text of its content. The text of a text-like
// frame is edited in place; any frame can be removed, and one of the common frames added.
//
// The table writes nothing into a file. It holds the edits as FrameEdits, which the panel's
// save puts into TrackEdits; Reset forgets them. The frame list works on one file: for several
// it shows a note and takes no edits.
#include "util/TagFrames.h"

#include <QGroupBox>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

class FrameTable : public QGroupBox {
    Q_OBJECT
public:
    explicit FrameTable(QWidget* parent = nullptr);
    ~FrameTable() override;

    // The columns of ftFrames.
    enum Column { IdColumn, KindColumn, DescriptionColumn, ContentColumn, ColumnCount };

    // The controls, each one's objectName its name here.
    QTableWidget* ftFrames;   // the frames; the content of a text-like frame is edited in place
    QLabel* ftNote;           // instead of the table while several files are shown
    QComboBox* ftAddId;       // the common frames, by German name
    QPushButton* ftAdd;       // "Hinzufügen": a row for the frame chosen in ftAddId
    QPushButton* ftRemove;    // "Entfernen": the selected rows go with the next save
    QPushButton* ftReset;     // "Zurücksetzen": the frames as loaded again

    // Shows the frames of one file (none: a file without ID3v2 tag, to which frames can be added).
    void Load(const std::vector<FrameRow>& rows);
    // Several files are shown: a note that the list works on one file, and no edits.
    void LoadSelection(std::size_t files);
    // No file: an empty list that takes no edits.
    void Clear();

    // The edits against the frames as loaded: changed texts, then removals (last frame first),
    // then added frames. An added frame left without text adds nothing.
    std::vector<FrameEdit> Edits() const;
    bool Changed() const { return !Edits().empty(); }
    void Reset();

    // The actions behind the buttons: add a row for the frame id, remove the selected rows.
    void Add(const std::string& id);
    void RemoveSelected();

    // The German name of a frame identifier ("Komponist" for TCOM), "" for one without.
    static QString GermanFrameName(const std::string& id);
    // The German name of a frame kind ("Kommentar", "Bild", "Unbekannt").
    static QString GermanKindName(FrameKind kind);

signals:
    // The edits changed (a text, a removal, an addition, a reset); not sent by the loads.
    void changed();

private:
    // A row as the user left it: a loaded frame (with its row as loaded) or an added one.
    struct Entry {
        std::optional<FrameRow> loaded;
        bool removed = false;
        std::string id;
        FrameKind kind = FrameKind::Unknown;
        bool editable = false;
        std::u16string text;
        std::u16string description;
        std::string language;
    };

    void Fill();                 // the table from m_entries
    void ShowState();            // the buttons and the note
    void CellEdited(QTableWidgetItem* item);
    void Modified();

    std::vector<Entry> m_entries;
    std::vector<std::size_t> m_rowEntries;   // the entry behind each table row
    bool m_active = false;                   // one file is shown: edits are taken
    bool m_filling = false;
};
