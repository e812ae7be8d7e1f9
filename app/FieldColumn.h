#pragma once
// One tag's column of the track panel: a box for each field the tag holds, filled with the
// value that the panel's files share, or left empty with the placeholder "‹verschieden›" where
// they differ; and what the user changed since. A field the user did not touch is no edit,
// so a save leaves it as each file has it. Esc in an edited box takes it back to its loaded
// value.
#include "util/TrackFields.h"

#include <QObject>
#include <QString>

#include <array>
#include <optional>
#include <string>

class QComboBox;
class QLineEdit;
class QWidget;

// Per field: the text every file holds, or nothing where the files differ.
using SharedFields = std::array<std::optional<std::u16string>, TrackFieldCount>;

class FieldColumn : public QObject {
    Q_OBJECT
public:
    // The boxes are made in parent, each named by names (in TrackField order); a field whose
    // name is empty gets no box: the tag does not hold it.
    FieldColumn(TagKind tag, QWidget* parent, const std::array<const char*, TrackFieldCount>& names);

    static const QString Differs;   // the placeholder of a field whose files differ

    TagKind Tag() const { return m_tag; }
    bool Holds(TrackField field) const { return m_boxes[index(field)] != nullptr; }
    // The field's text box (for the genre, the combo box's line); nullptr where not held.
    QLineEdit* Box(TrackField field) const { return m_boxes[index(field)]; }
    QComboBox* GenreBox() const { return m_genre; }
    // The control that turns red for the field.
    QWidget* MarkedBox(TrackField field) const;

    // Fills the boxes; no field counts as edited afterwards.
    void Load(const SharedFields& values);
    void Clear();
    // The boxes' texts (empty for a field not held or not touched where the files differ).
    FieldValues Values() const;
    // The fields the user changed, with their texts.
    FieldEdits Edits() const;
    bool Changed() const { return !Edits().empty(); }
    bool Edited(TrackField field) const;
    // Whether the files share the field's value (false where they differ).
    bool Shared(TrackField field) const { return m_loaded[index(field)].has_value(); }
    // Sets a field's text as if the user had typed it.
    void Put(TrackField field, const std::u16string& text);
    // Takes the field back to its loaded value.
    void Restore(TrackField field);

    // Boxes turn red and say why in their tooltip; an empty text clears the mark.
    void Mark(TrackField field, const QString& problem);
    // A field whose text was changed to fit (a copy cut it): marked apart from a problem.
    void MarkFitted(TrackField field, const QString& note);
    bool IsFitted(TrackField field) const;
    void SetEnabled(bool enabled);
    // ID3v1 text boxes take no more than the record holds; the comment's room depends on the
    // track.
    void AdjustLimits();

signals:
    // A box's text changed (typing, a copy, Esc).
    void TextsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static std::size_t index(TrackField field) { return static_cast<std::size_t>(field); }
    void Touch(TrackField field);
    void ShowText(TrackField field, const QString& text);
    std::optional<TrackField> FieldOf(const QObject* control) const;

    TagKind m_tag;
    std::array<QLineEdit*, TrackFieldCount> m_boxes{};
    QComboBox* m_genre = nullptr;
    SharedFields m_loaded{};
    std::array<bool, TrackFieldCount> m_touched{};
    bool m_filling = false;
};
