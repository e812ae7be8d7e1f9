#include "app/TrackPanel.h"

#include "app/DesignGrid.h"
#include "app/GermanTexts.h"
#include "app/MediaPlayer.h"
#include "app/WindowDialogs.h"
#include "app/WindowNotices.h"
#include "tags/LiedTags_Tables.h"
#include "util/TrackReader.h"
#include "util/UStrHelp.h"

#include <QCollator>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

namespace {

// The design's panel, 299 x 727 pixels. Its grid lines are where its controls start; the
// column from x = 128 takes the width the panel gains (the fields reaching the right margin
// widen, the track and the save button move with the margin) and the row from y = 377 the
// height (the player stays at the bottom).
constexpr QSize DesignSize(299, 727);
const DesignGrid::Lines Columns{{24, 32, 63, 96, 128, 152, 192, 240, 273, 277}, 128};
const DesignGrid::Lines Rows{{12, 31, 58, 77, 104, 123, 150, 153, 177, 196, 232, 273, 298, 328, 360, 377, 664, 694},
                             377, true};
constexpr int FieldsRight = 273;   // the fields' right edge
constexpr int BoxHeight = 21;
constexpr int UnlimitedChars = 32767;   // QLineEdit's own default

const QColor InvalidBackground(255, 200, 200);

QString qt(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* control = new QLabel(text, parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QLineEdit* box(QWidget* parent, const char* name)
{
    auto* control = new QLineEdit(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setFixedHeight(BoxHeight);
    return control;
}

void markField(QWidget* control, const QString& problem)
{
    const bool invalid = !problem.isEmpty();
    if (control->property("invalid").toBool() == invalid && control->toolTip() == problem)
        return;
    control->setProperty("invalid", invalid);
    control->setToolTip(problem);
    if (invalid) {
        QPalette palette = control->palette();
        palette.setColor(QPalette::Base, InvalidBackground);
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

// The tag kind's name as the panel writes it.
QString tagName(TagKind tag)
{
    return tag == TagKind::ID3v1 ? QStringLiteral("ID3v1") : QStringLiteral("ID3v2");
}

} // namespace

TrackPanel::TrackPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Panel3"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
    resize(DesignSize);
    CreateControls();
    LayOut();
    Wire();
    ClearAllProps();
}

TrackPanel::~TrackPanel() = default;

void TrackPanel::CreateControls()
{
    lbTitel = label(this, "lbTitel", QStringLiteral("Titel:"));
    lbInterpret = label(this, "lbInterpret", QStringLiteral("Interpret:"));
    lbDauer = label(this, "lbDauer", QStringLiteral("Dauer:"));
    lbAlbum = label(this, "lbAlbum", QStringLiteral("Album:"));
    lbJahr = label(this, "lbJahr", QStringLiteral("Jahr:"));
    lbComment = label(this, "lbComment", QStringLiteral("Kommentar:"));
    lbTrack = label(this, "lbTrack", QStringLiteral("Track:"));
    lbGenre = label(this, "lbGenre", QStringLiteral("Genre:"));
    edTitel = box(this, "edTitel");
    edInterpret = box(this, "edInterpret");
    edAlbum = box(this, "edAlbum");
    edJahr = box(this, "edJahr");
    edJahr->setFixedWidth(42);
    edComment = box(this, "edComment");
    edTrack = box(this, "edTrack");
    edTrack->setFixedWidth(33);
    cbGenre = new QComboBox(this);
    cbGenre->setObjectName(QStringLiteral("cbGenre"));
    cbGenre->setFixedHeight(BoxHeight);
    cbGenre->setEditable(true);
    cbGenre->setInsertPolicy(QComboBox::NoInsert);   // typed text does not join the list
    // As wide as the panel gives it, not as its longest genre.
    cbGenre->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbGenre->setMinimumContentsLength(8);
    cbGenre->addItems(sortedGenres());
    cbGenre->setCurrentIndex(-1);
    stDauer = label(this, "stDauer", QString());
    rbID3v1 = new QRadioButton(QStringLiteral("ID3v1"), this);
    rbID3v1->setObjectName(QStringLiteral("rbID3v1"));
    rbID3v2 = new QRadioButton(QStringLiteral("ID3v2"), this);
    rbID3v2->setObjectName(QStringLiteral("rbID3v2"));
    rbID3v1->setChecked(true);
    stTags = label(this, "stTags", QString());
    MediaPlayer1 = new MediaPlayer(this);
    MediaPlayer1->setObjectName(QStringLiteral("MediaPlayer1"));
    MediaPlayer1->hide();
    btChanges = new QPushButton(QStringLiteral("\u00c4nderungen speichern"), this);
    btChanges->setObjectName(QStringLiteral("btChanges"));
    btChanges->setFixedSize(121, 25);
    btChanges->setEnabled(false);
    stStatus = label(this, "stStatus", QString());
    // Lines of any length take the width the panel has; they never widen it.
    for (QLabel* line : {stDauer, stTags, stStatus})
        line->setSizePolicy(QSizePolicy::Ignored, line->sizePolicy().verticalPolicy());

    // Top to bottom, left to right, then the player's buttons.
    QWidget* previous = nullptr;
    std::vector<QWidget*> order{edTitel, edInterpret, edAlbum, edJahr, edTrack, edComment, cbGenre,
                                rbID3v1, rbID3v2, btChanges};
    for (int i = 0; i < MediaPlayer::ButtonCount; ++i)
        order.push_back(MediaPlayer1->button(static_cast<MediaPlayer::Button>(i)));
    for (QWidget* next : order) {
        if (previous)
            setTabOrder(previous, next);
        previous = next;
    }
}

void TrackPanel::LayOut()
{
    DesignGrid grid(this, DesignSize, Columns, Rows);
    grid.put(lbTitel, 24, 12);
    grid.stretch(edTitel, 24, 31, FieldsRight);
    grid.put(lbInterpret, 24, 58);
    grid.stretch(edInterpret, 24, 77, FieldsRight);
    grid.put(lbAlbum, 24, 104);
    grid.stretch(edAlbum, 24, 123, FieldsRight);
    grid.put(lbJahr, 24, 153);
    grid.put(edJahr, 63, 150);
    grid.put(lbTrack, 192, 153);
    grid.put(edTrack, 240, 150);
    grid.put(lbComment, 24, 177);
    grid.stretch(edComment, 24, 196, FieldsRight);
    grid.put(lbGenre, 24, 232);
    grid.stretch(cbGenre, 128, 232, FieldsRight);
    grid.put(lbDauer, 32, 273);
    // Wide enough for any playing time.
    grid.stretch(stDauer, 96, 273, FieldsRight);
    // The tag the fields edit and the tags the file holds, in one row under the playing time.
    auto* tags = new QHBoxLayout;
    tags->addWidget(rbID3v1);
    tags->addWidget(rbID3v2);
    tags->addWidget(stTags, 1);
    grid.put(tags, 24, 298, FieldsRight, 328);
    grid.put(btChanges, 152, 328);
    grid.stretch(stStatus, 24, 360, FieldsRight);
    grid.stretch(MediaPlayer1, 24, 664, Columns.at.back(), Rows.at.back());
}

void TrackPanel::Wire()
{
    // The fields' text changes reach FieldChanged through the window's edTitelChange.
    for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2})
        connect(TagButton(tag), &QRadioButton::toggled, this, [this, tag](bool on) {
            if (on)
                TagChosen(tag);
        });
    // The player's device errors arrive after the click that opened the file has ended.
    connect(MediaPlayer1, &MediaPlayer::errorOccurred, this, [this](const QString& message) {
        if (m_dialogs)
            m_dialogs->ShowError(Owner(), Owner()->windowTitle(), message);
    });
}

QWidget* TrackPanel::Owner() const
{
    return window();
}

// ---- showing a file -----------------------------------------------------------------------

void TrackPanel::ShowFile(const std::u16string& path, SoundKind kind)
{
    if (kind == SoundKind::None) {
        ClosePlayer();
        MediaPlayer1->hide();
        ClearAllProps();
        return;
    }
    if (kind == SoundKind::Mp3 && !ShowProperties(path))
        return;
    // An OGG file plays, but the panel edits no tag of it.
    if (kind == SoundKind::Ogg)
        ClearAllProps();
    MediaPlayer1->show();
    MediaPlayer1->setFileName(qt(path));
    MediaPlayer1->open();
    UpdateState();
}

bool TrackPanel::ShowProperties(const std::u16string& path, std::optional<TagKind> tag)
{
    LoadedTrack loaded;
    {
        // What cannot be read is in the typed result; the library's notices would say it again.
        const WindowNotices::Mute quiet;
        loaded = loadTrack(path);
    }
    if (!loaded.ok()) {
        if (m_dialogs)
            m_dialogs->ShowError(Owner(), Owner()->windowTitle(), GermanLoadError(loaded.error));
        return false;
    }
    m_loaded = std::move(loaded);
    m_path = path;
    ShowTags();
    stStatus->clear();
    stDauer->setText(m_loaded.stream.valid ? qt(formatPlayingTime(m_loaded.stream.seconds)) : QString());

    TagKind shown = tag.value_or(m_loaded.preferredTag());
    // A tag that cannot be read cannot be edited either; the other one may.
    const TagKind other = shown == TagKind::ID3v1 ? TagKind::ID3v2 : TagKind::ID3v1;
    if (!m_loaded.editable(shown) && m_loaded.editable(other))
        shown = other;
    ShowFields(shown);
    return true;
}

void TrackPanel::ShowTags()
{
    QStringList held;
    for (const std::string& name : m_loaded.tagNames())
        held << QString::fromStdString(name);
    QStringList unreadable;
    QStringList reasons;
    for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2}) {
        QRadioButton* choice = TagButton(tag);
        const bool editable = m_loaded.editable(tag);
        choice->setEnabled(editable);
        choice->setToolTip(QString());
        if (editable)
            continue;
        const TagFacts& facts = m_loaded.facts(tag);
        const TrackError error{tag == TagKind::ID3v1 ? TrackStep::ReadID3v1 : TrackStep::ReadID3v2, facts.result,
                               facts.fault, {}, m_path};
        held.removeAll(QStringLiteral("%1.%2").arg(tagName(tag)).arg(facts.major));
        unreadable << tagName(tag);
        reasons << GermanLoadError(error);
        choice->setToolTip(reasons.back());
    }
    QString text = held.isEmpty() ? QStringLiteral("kein Tag")
                   : held.size() == 1 ? QStringLiteral("nur ") + held.front()
                                      : held.join(QStringLiteral(" + "));
    if (!unreadable.isEmpty())
        text += QStringLiteral(" (%1 nicht lesbar)").arg(unreadable.join(QStringLiteral(", ")));
    stTags->setText(text);
    stTags->setToolTip(reasons.join(QLatin1Char('\n')));
}

void TrackPanel::ShowFields(TagKind tag)
{
    m_filling = true;
    m_tag = tag;
    CheckTagButton(tag);
    const FieldValues& values = m_loaded.fields(tag);
    const std::vector<QLineEdit*> boxes = FieldBoxes();
    for (TrackField field : AllTrackFields) {
        if (field == TrackField::Genre)
            continue;
        QLineEdit* edit = boxes[static_cast<std::size_t>(field)];
        // Emptied first: a smaller limit would cut the text the box holds.
        edit->clear();
        // A box of an ID3v1 text takes no more than the record holds; a number, a genre and
        // every ID3v2 field are checked instead.
        const ID3v1Room room = trackFieldRule(field).id3v1Room;
        const bool limited = tag == TagKind::ID3v1 && room != ID3v1Room::TrackNumber;
        edit->setMaxLength(limited ? static_cast<int>(id3v1ByteLimit(field, values)) : UnlimitedChars);
        edit->setText(qt(values[field]));
    }
    // The genre list is searched without regard to letter case; a genre outside it shows as its
    // text.
    const QString genre = qt(values[TrackField::Genre]);
    const int index = genre.isEmpty() ? -1 : cbGenre->findText(genre, Qt::MatchFixedString);
    cbGenre->setCurrentIndex(index);
    cbGenre->setEditText(index >= 0 ? cbGenre->itemText(index) : genre);
    m_filling = false;
    m_shown = CurrentValues();
    UpdateState();
}

void TrackPanel::ClearAllProps()
{
    m_filling = true;
    for (QLineEdit* edit : FieldBoxes())
        edit->setText(QString());
    cbGenre->setCurrentIndex(-1);
    cbGenre->setEditText(QString());
    stDauer->setText(QString());
    stTags->clear();
    stTags->setToolTip(QString());
    stStatus->clear();
    rbID3v1->setEnabled(true);
    rbID3v2->setEnabled(true);
    m_filling = false;
    // An empty panel belongs to no file.
    m_path.clear();
    m_loaded = LoadedTrack();
    m_shown = CurrentValues();
    UpdateState();
}

QRadioButton* TrackPanel::TagButton(TagKind tag) const
{
    return tag == TagKind::ID3v1 ? rbID3v1 : rbID3v2;
}

void TrackPanel::CheckTagButton(TagKind tag)
{
    const QSignalBlocker quiet1(rbID3v1);
    const QSignalBlocker quiet2(rbID3v2);
    TagButton(tag)->setChecked(true);
}

std::vector<QLineEdit*> TrackPanel::FieldBoxes() const
{
    return {edTitel, edInterpret, edAlbum, edJahr, edTrack, edComment, cbGenre->lineEdit()};
}

QWidget* TrackPanel::MarkedBox(TrackField field) const
{
    return field == TrackField::Genre ? static_cast<QWidget*>(cbGenre)
                                      : FieldBoxes()[static_cast<std::size_t>(field)];
}

FieldValues TrackPanel::CurrentValues() const
{
    FieldValues values;
    const std::vector<QLineEdit*> boxes = FieldBoxes();
    for (TrackField field : AllTrackFields)
        values[field] = boxes[static_cast<std::size_t>(field)]->text().toStdU16String();
    return values;
}

bool TrackPanel::Changed() const
{
    return !m_path.empty() && CurrentValues() != m_shown;
}

// ---- editing ------------------------------------------------------------------------------

void TrackPanel::FieldChanged()
{
    UpdateState();
}

void TrackPanel::UpdateState()
{
    if (m_filling)
        return;
    // Without a file the fields may be typed into, but there is nothing to save them to; nor
    // into a tag that could not be read.
    const bool hasFile = !m_path.empty() && m_loaded.editable(m_tag);
    const FieldValues values = CurrentValues();
    if (m_tag == TagKind::ID3v1) {
        // Beside a track number the record has less room for the comment; a longer comment
        // already typed is flagged, not cut.
        const int limit = static_cast<int>(id3v1ByteLimit(TrackField::Comment, values));
        if (edComment->maxLength() != limit && edComment->text().size() <= limit)
            edComment->setMaxLength(limit);
    }
    const FieldProblems problems = hasFile ? checkFields(m_tag, values) : FieldProblems{};
    bool valid = true;
    for (TrackField field : AllTrackFields) {
        const FieldProblem& problem = problems[static_cast<std::size_t>(field)];
        valid = valid && !problem;
        markField(MarkedBox(field), problem ? GermanProblem(field, problem) : QString());
    }
    const bool changed = Changed();
    if (changed)
        stStatus->clear();
    btChanges->setEnabled(hasFile && changed && valid);
}

void TrackPanel::TagChosen(TagKind tag)
{
    if (m_filling || tag == m_tag)
        return;
    if (!ConfirmLeave()) {
        CheckTagButton(m_tag);
        return;
    }
    ShowFields(tag);
}

// ---- saving -------------------------------------------------------------------------------

bool TrackPanel::ConfirmLeave()
{
    if (!Changed())
        return true;
    const QString question = QStringLiteral("\u00c4nderungen speichern?\n\n%1").arg(qt(m_path));
    const auto answer = m_dialogs ? m_dialogs->AskSaveChanges(Owner(), Owner()->windowTitle(), question)
                                  : TWindowDialogs::SaveAnswer::Cancel;
    switch (answer) {
    case TWindowDialogs::SaveAnswer::Save:
        return Save();
    case TWindowDialogs::SaveAnswer::Discard:
        ShowFields(m_tag);   // back to what was loaded
        return true;
    case TWindowDialogs::SaveAnswer::Cancel:
        break;
    }
    return false;
}

bool TrackPanel::Save()
{
    if (!Changed())
        return false;
    // What the panel marks red is never written.
    const FieldValues values = CurrentValues();
    const FieldProblems problems = checkFields(m_tag, values);
    if (std::any_of(problems.begin(), problems.end(), [](const FieldProblem& p) { return bool(p); })) {
        TellRefused(problems);
        return false;
    }
    // Playing or not, the player lets go of the file before it is written.
    ClosePlayer();
    const std::u16string path = m_path;
    SaveResult result;
    {
        const WindowNotices::Mute quiet;   // as for a load
        result = saveTrackFields(path, TagChoice::only(m_tag), FieldEdits::between(m_shown, values));
    }
    switch (result.outcome) {
    case SaveOutcome::Saved: break;
    case SaveOutcome::Refused:
        TellRefused(result.problemsOf(m_tag));
        return false;
    case SaveOutcome::Failed:
        TellFailed(result.error);
        emit SaveFailed(qt(path));
        return false;
    }
    // The panel shows what the file now holds.
    ShowProperties(path, m_tag);
    stStatus->setText(QStringLiteral("Gespeichert: ") + qt(std::u16string(SplitPath(path).name)));
    emit Saved(qt(path));
    return true;
}

void TrackPanel::TellRefused(const FieldProblems& problems)
{
    QString text = QStringLiteral("Die \u00c4nderungen wurden nicht gespeichert: Diese Felder kann das %1-Tag "
                                  "nicht speichern.\n\nDatei: %2\n")
                       .arg(tagName(m_tag), qt(m_path));
    for (TrackField field : AllTrackFields)
        if (const FieldProblem& problem = problems[static_cast<std::size_t>(field)])
            text += QLatin1Char('\n') + GermanProblem(field, problem);
    if (m_dialogs)
        m_dialogs->ShowError(Owner(), Owner()->windowTitle(), text);
}

void TrackPanel::TellFailed(const TrackError& error)
{
    const QString text = QStringLiteral("Die \u00c4nderungen wurden nicht gespeichert.\n\nDatei: %1\nGrund: %2")
                             .arg(qt(error.path.empty() ? m_path : error.path), GermanReason(error));
    if (m_dialogs)
        m_dialogs->ShowError(Owner(), Owner()->windowTitle(), text);
}

void TrackPanel::ClosePlayer()
{
    if (MediaPlayer1->isOpen()) {
        MediaPlayer1->stop();
        MediaPlayer1->close();
    }
}
