#include "app/FieldColumn.h"

#include "tags/LiedTags_Tables.h"

#include <QCollator>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>

namespace {

constexpr int BoxHeight = 21;
constexpr int UnlimitedChars = 32767;   // QLineEdit's own default

const QColor InvalidBackground(255, 200, 200);
const QColor FittedBackground(255, 230, 170);

QString qt(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

void paint(QWidget* control, const char* property, bool on, const QColor& background, const QString& tip)
{
    control->setProperty(property, on);
    control->setToolTip(tip);
    if (on) {
        QPalette palette = control->palette();
        palette.setColor(QPalette::Base, background);
        control->setPalette(palette);
    } else {
        control->setPalette(QPalette());
    }
}

// The genre names of the library's table, sorted by name as a user looks for them; each item
// keeps the name as the table spells it, so that what is stored does not depend on the order.
QStringList sortedGenres()
{
    QStringList names;
    for (std::u16string_view name : Genres)
        names << QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

} // namespace

const QString FieldColumn::Differs = QStringLiteral("\u2039verschieden\u203a");

FieldColumn::FieldColumn(TagKind tag, QWidget* parent, const std::array<const char*, TrackFieldCount>& names)
    : QObject(parent), m_tag(tag)
{
    for (TrackField field : AllTrackFields) {
        const char* name = names[index(field)];
        if (!name || !*name)
            continue;
        QLineEdit* box = nullptr;
        if (field == TrackField::Genre) {
            m_genre = new QComboBox(parent);
            m_genre->setObjectName(QString::fromLatin1(name));
            m_genre->setFixedHeight(BoxHeight);
            m_genre->setEditable(true);
            m_genre->setInsertPolicy(QComboBox::NoInsert);   // typed text does not join the list
            // As wide as the panel gives it, not as its longest genre.
            m_genre->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            m_genre->setMinimumContentsLength(8);
            m_genre->addItems(sortedGenres());
            m_genre->setCurrentIndex(-1);
            box = m_genre->lineEdit();
            m_genre->installEventFilter(this);
            connect(m_genre, &QComboBox::activated, this, [this] { Touch(TrackField::Genre); });
        } else {
            box = new QLineEdit(parent);
            box->setObjectName(QString::fromLatin1(name));
            box->setFixedHeight(BoxHeight);
        }
        m_boxes[index(field)] = box;
        box->installEventFilter(this);
        connect(box, &QLineEdit::textEdited, this, [this, field] { Touch(field); });
        connect(box, &QLineEdit::textChanged, this, [this] {
            if (!m_filling)
                emit TextsChanged();
        });
    }
}

QWidget* FieldColumn::MarkedBox(TrackField field) const
{
    if (field == TrackField::Genre)
        return m_genre;
    return Box(field);
}

std::optional<TrackField> FieldColumn::FieldOf(const QObject* control) const
{
    for (TrackField field : AllTrackFields)
        if (Holds(field) && (control == Box(field) || control == MarkedBox(field)))
            return field;
    return std::nullopt;
}

void FieldColumn::ShowText(TrackField field, const QString& text)
{
    if (field != TrackField::Genre) {
        Box(field)->setText(text);
        return;
    }
    // The genre list is searched without regard to letter case; a genre outside it shows as
    // its text.
    const int found = text.isEmpty() ? -1 : m_genre->findText(text, Qt::MatchFixedString);
    m_genre->setCurrentIndex(found);
    m_genre->setEditText(found >= 0 ? m_genre->itemText(found) : text);
}

void FieldColumn::Load(const SharedFields& values)
{
    m_filling = true;
    m_loaded = values;
    m_touched = {};
    for (TrackField field : AllTrackFields) {
        QLineEdit* box = Box(field);
        if (!box)
            continue;
        // Emptied first: a smaller limit would cut the text the box holds.
        box->clear();
        box->setMaxLength(UnlimitedChars);
        const auto& value = values[index(field)];
        box->setPlaceholderText(value ? QString() : Differs);
        ShowText(field, value ? qt(*value) : QString());
        MarkFitted(field, QString());
    }
    m_filling = false;
    AdjustLimits();
}

void FieldColumn::Clear()
{
    SharedFields empty;
    for (auto& value : empty)
        value = std::u16string();
    Load(empty);
}

void FieldColumn::AdjustLimits()
{
    if (m_tag != TagKind::ID3v1)
        return;
    const FieldValues values = Values();
    for (TrackField field : AllTrackFields) {
        QLineEdit* box = Box(field);
        if (!box || field == TrackField::Genre)
            continue;
        // A number is checked instead: "300" is shown red, not cut to "30".
        if (trackFieldRule(field).id3v1Room == ID3v1Room::TrackNumber)
            continue;
        // A longer text already there is flagged, not cut.
        const int limit = static_cast<int>(id3v1ByteLimit(field, values));
        if (box->maxLength() != limit && box->text().size() <= limit)
            box->setMaxLength(limit);
    }
}

FieldValues FieldColumn::Values() const
{
    FieldValues values;
    for (TrackField field : AllTrackFields)
        if (const QLineEdit* box = Box(field))
            values[field] = box->text().toStdU16String();
    return values;
}

bool FieldColumn::Edited(TrackField field) const
{
    const QLineEdit* box = Box(field);
    if (!box)
        return false;
    const auto& loaded = m_loaded[index(field)];
    // Where the files differ, any typing counts, even an emptied box: it empties the field in
    // every file.
    return loaded ? box->text().toStdU16String() != *loaded : m_touched[index(field)];
}

FieldEdits FieldColumn::Edits() const
{
    FieldEdits edits;
    for (TrackField field : AllTrackFields)
        if (Edited(field))
            edits.set(field, Box(field)->text().toStdU16String());
    return edits;
}

void FieldColumn::Touch(TrackField field)
{
    if (m_filling)
        return;
    m_touched[index(field)] = true;
    // An emptied box of differing files empties the field: no placeholder then.
    Box(field)->setPlaceholderText(QString());
    MarkFitted(field, QString());
}

void FieldColumn::Put(TrackField field, const std::u16string& text)
{
    if (!Holds(field))
        return;
    Touch(field);
    ShowText(field, qt(text));
    AdjustLimits();
}

void FieldColumn::Restore(TrackField field)
{
    if (!Holds(field))
        return;
    const auto& loaded = m_loaded[index(field)];
    m_touched[index(field)] = false;
    Box(field)->setPlaceholderText(loaded ? QString() : Differs);
    MarkFitted(field, QString());
    ShowText(field, loaded ? qt(*loaded) : QString());
    AdjustLimits();
    emit TextsChanged();
}

void FieldColumn::Mark(TrackField field, const QString& problem)
{
    QWidget* control = MarkedBox(field);
    if (!control)
        return;
    const bool invalid = !problem.isEmpty();
    if (control->property("invalid").toBool() == invalid && (!invalid || control->toolTip() == problem))
        return;
    if (!invalid && IsFitted(field))
        return;   // the fitted mark stays until the field is edited
    paint(control, "invalid", invalid, InvalidBackground, problem);
}

void FieldColumn::MarkFitted(TrackField field, const QString& note)
{
    QWidget* control = MarkedBox(field);
    if (!control)
        return;
    const bool fitted = !note.isEmpty();
    if (!fitted && !IsFitted(field))
        return;
    paint(control, "fitted", fitted, FittedBackground, note);
}

bool FieldColumn::IsFitted(TrackField field) const
{
    const QWidget* control = MarkedBox(field);
    return control && control->property("fitted").toBool();
}

void FieldColumn::SetEnabled(bool enabled)
{
    for (TrackField field : AllTrackFields)
        if (QWidget* control = MarkedBox(field))
            control->setEnabled(enabled);
}

bool FieldColumn::eventFilter(QObject* watched, QEvent* event)
{
    const bool shortcut = event->type() == QEvent::ShortcutOverride;
    if (!shortcut && event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    const std::optional<TrackField> field = FieldOf(watched);
    if (!field || !Edited(*field))
        return QObject::eventFilter(watched, event);
    // Esc in an edited box is the box's own: the window's Esc (closing the help) waits.
    if (shortcut) {
        event->accept();
        return true;
    }
    Restore(*field);
    return true;
}
