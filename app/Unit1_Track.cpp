// The track panel: the fields and playing time of the MP3 file that became the tree's current
// node, the tag they edit (ID3v1 or ID3v2), saving them into that file, and the media player
// for the current sound file.
//
// The panel belongs to the file it loaded: a save writes into that path, whatever node is
// selected by then, and edits are never dropped without asking.
#include "app/Unit1.h"

#include "app/MediaPlayer.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Notice.h"
#include "tags/LiedTags.h"
#include "util/TrackReader.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>

#include <cerrno>

namespace {

// The longest year text that is converted before SetYear keeps its first four bytes.
constexpr qsizetype MaxYearChars = 255;

// What an ID3v1 record holds.
constexpr int ID3v1TextChars = 30;
constexpr int ID3v1CommentCharsWithTrack = 28;
constexpr int ID3v1MaxTrack = 255;
constexpr int YearChars = 4;
constexpr int UnlimitedChars = 32767;   // QLineEdit's own default

// Positions in PanelFields.
enum Field { Title, Artist, Album, Year, Track, Comment, Genre, FieldCount };

const QColor InvalidBackground(255, 200, 200);

QString qt(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

QString fileNameOf(const std::u16string& path)
{
    const std::size_t cut = path.rfind(platform::NativePathDelimiter);
    return qt(cut == std::u16string::npos ? path : path.substr(cut + 1));
}

// Characters of text that the ID3v1 code page cannot hold, each once.
QString charactersOutsideCodePage(const QString& text)
{
    QString missing;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        i += length - 1;
        const std::u16string unit = character.toStdU16String();
        const std::u16string back = platform::codePageToUtf16(0, platform::utf16ToDefaultCodePage(unit));
        if (back != unit && !missing.contains(character))
            missing += character;
    }
    return missing;
}

bool isYear(const QString& text)
{
    static const QRegularExpression year(QStringLiteral("^[0-9]{4}$"));
    return text.isEmpty() || year.match(text).hasMatch();
}

// A v2.4 recording time such as "2013-05-01" shows its year; the frame stays as it is until
// the year is edited.
QString shownId3v2Year(const QString& text)
{
    static const QRegularExpression dated(QStringLiteral("^([0-9]{4})[-T ]"));
    const QRegularExpressionMatch match = dated.match(text);
    return match.hasMatch() ? match.captured(1) : text;
}

// "(17)Rock" and "(17)" come out of the tag as "Rock"; a bare number (the ID3v2.4 form) too.
QString shownId3v2Genre(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,3}$"));
    if (number.match(text).hasMatch()) {
        const int index = text.toInt();
        if (index < Genres.count())
            return qt(std::u16string(Genres[index]));
    }
    return text;
}

// The library's notices during a save go into the save's own message instead of a box each.
class NoticeCollector {
public:
    NoticeCollector()
        : m_previous(platform::setNoticeHook([this](const std::string&, const std::string& message) {
              if (!m_text.isEmpty())
                  m_text += QLatin1Char('\n');
              m_text += QString::fromUtf8(message);
          }))
    {
    }
    ~NoticeCollector() { platform::setNoticeHook(m_previous); }
    NoticeCollector(const NoticeCollector&) = delete;
    NoticeCollector& operator=(const NoticeCollector&) = delete;
    const QString& text() const { return m_text; }

private:
    QString m_text;
    platform::NoticeHook m_previous;
};

// Why a save failed, in the user's words: from the system's error number where one is known
// (0: look at the file now), else from the library's result code.
QString SaveFailureReason(const std::u16string& path, TMP3Error code, int systemError)
{
    if (systemError == 0)
        systemError = platform::writeAccessError(path);
    switch (systemError) {
    case EACCES:
    case EPERM: return QStringLiteral("Datei ist schreibgesch\u00fctzt");
    case EROFS: return QStringLiteral("Datentr\u00e4ger ist schreibgesch\u00fctzt");
    case EWOULDBLOCK:
    case ETXTBSY: return QStringLiteral("Datei wird gerade von einem anderen Programm geschrieben");
    case ENOSPC:
    case EDQUOT: return QStringLiteral("Datentr\u00e4ger voll");
    case ENOENT: return QStringLiteral("Datei ist nicht mehr vorhanden");
    case EISDIR:
    case EINVAL: return QStringLiteral("keine gew\u00f6hnliche Datei");
    case EFBIG: return QStringLiteral("Datei ist zu gro\u00df");
    default: break;
    }
    switch (code) {
    case MP3ERR_NoFile: return QStringLiteral("Datei ist nicht mehr vorhanden");
    case MP3ERR_FOpenRW: return QStringLiteral("Datei kann nicht zum Schreiben ge\u00f6ffnet werden");
    case MP3ERR_FOpenR: return QStringLiteral("Datei kann nicht gelesen werden");
    case MP3ERR_FOpenCrt: return QStringLiteral("Zwischendatei kann nicht angelegt werden");
    case MP3ERR_SRead: return QStringLiteral("Fehler beim Lesen der Datei");
    case MP3ERR_SWrite: return QStringLiteral("Fehler beim Schreiben in die Datei");
    case ID3ERR_Invalid_Header:
    case ID3ERR_Compression: return QStringLiteral("ID3v2-Tag der Datei kann nicht gelesen werden");
    default: return QStringLiteral("Unerwarteter Fehler (%1)").arg(QString::fromLatin1(MP3ErrorName(code)));
    }
}

} // namespace

// FormCreate steps 3 to 6.
void TForm1::CreateTrackPanel()
{
    Id3v1Tag = std::make_unique<TID3v1Tag>();
    Id3v2Tag = std::make_unique<TID3v2Tag>();
    mpegInfo = std::make_unique<TMpegInfo>();

    {
        // Preparing the list is no change of the field: the save button stays disabled.
        const QSignalBlocker quiet(cbGenre);
        for (std::u16string_view name : Genres)
            cbGenre->addItem(QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size())));
        cbGenre->setCurrentIndex(-1);
    }

    ClearAllProps();
    MediaPlayer1->hide();
}

void TForm1::DestroyTrackPanel()
{
    MediaPlayer1->close();
    Id3v1Tag.reset();
    Id3v2Tag.reset();
    mpegInfo.reset();
}

void TForm1::WireTrackPanel()
{
    TreeView1->SetLeaveGate([this] {
        bool mayLeave = false;
        RunHandler([&] { mayLeave = ConfirmLeavePanel(); });
        return mayLeave;
    });
    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node, QTreeWidgetItem* previous) {
                RunHandler([&] {
                    TreeView1Change(TreeView1, static_cast<TTreeNode*>(node), static_cast<TTreeNode*>(previous));
                });
            });
    connect(TreeView1, &TTreeView::CurrentNodeClicked, this, [this] { RunHandler([this] { TreeView1Click(TreeView1); }); });
    for (QLineEdit* field : {edTitel, edInterpret, edAlbum, edJahr, edComment, edTrack})
        connect(field, &QLineEdit::textChanged, this, [this, field] { RunHandler([&] { edTitelChange(field); }); });
    connect(cbGenre, &QComboBox::editTextChanged, this, [this] { RunHandler([this] { edTitelChange(cbGenre); }); });
    for (QRadioButton* choice : {rbID3v1, rbID3v2})
        connect(choice, &QRadioButton::toggled, this, [this, choice](bool on) {
            if (on)
                RunHandler([&] { rbTagClick(choice); });
        });
    connect(btChanges, &QPushButton::clicked, this, [this] { RunHandler([this] { btChangesClick(btChanges); }); });
    // The player's device errors arrive after the click that opened the file has ended.
    connect(MediaPlayer1, &MediaPlayer::errorOccurred, this, [this](const QString& message) { HandleException(message); });
}

// The absolute path of the selected node; false when no node is selected.
bool TForm1::SelectedPath(std::u16string& path) const
{
    const TTreeNode* node = TreeView1->Selected();
    if (!node || !node->Data())
        return false;
    path = platform::absolutePath(*node->Data());
    return true;
}

// ---- following the tree -------------------------------------------------------------------

void TForm1::TreeView1Change(QObject*, TTreeNode* Node, TTreeNode* Previous)
{
    // The tree was emptied; the scan empties the panel itself.
    if (!Node)
        return;
    // Mouse and keys ask before they move (the tree's leave gate); this catches every other
    // way the current node can change, such as typing a node's first letters.
    if (!ConfirmLeavePanel()) {
        const QSignalBlocker quiet(TreeView1);
        TreeView1->setCurrentItem(Previous);
        return;
    }
    LoadCurrentNode();
}

void TForm1::TreeView1Click(QObject*)
{
    // A click into an empty tree, or beside the nodes with none selected, has nothing to show.
    if (!TreeView1->Selected())
        return;
    // Clicking the current node again reads it again, which would overwrite the edits.
    if (!ConfirmLeavePanel())
        return;
    LoadCurrentNode();
}

void TForm1::LoadCurrentNode()
{
    std::u16string path;
    if (!SelectedPath(path))
        return;
    if (platform::fileExists(path) && is_sound(path) && !is_ogg(path)) {
        // A WMA file leaves the panel as it is: only MP3 files are read.
        if (is_mp3(path))
            ShowProperties(path);
        MediaPlayer1->show();
        MediaPlayer1->setFileName(qt(path));
        MediaPlayer1->open();
    } else {
        MediaPlayer1->close();
        MediaPlayer1->hide();
        ClearAllProps();
    }
    UpdatePanelState();
}

// ---- filling the panel --------------------------------------------------------------------

void TForm1::ShowProperties(const std::u16string& mp3name, std::optional<PanelTag> tag)
{
    const TrackReadResult read = readTrack(mp3name, *Id3v2Tag, *mpegInfo, *Id3v1Tag);

    // Both tags' fields are kept as read, so switching the tag shows this file's values even
    // after a playlist run has read other files into the same tag objects.
    LoadedTags loaded;
    loaded.hasV1 = Id3v1Tag->Exists();
    loaded.v1Version = Id3v1Tag->Version();
    loaded.hasV2 = Id3v2Tag->Exists();
    loaded.v2Major = Id3v2Tag->Version().Major;

    // The year's bytes in the system code page, shown up to the first zero character.
    const std::u16string year = platform::codePageToUtf16(0, Id3v1Tag->GetYear().view());
    loaded.v1[Title] = qt(Id3v1Tag->GetTitle());
    loaded.v1[Artist] = qt(Id3v1Tag->GetArtist());
    loaded.v1[Album] = qt(Id3v1Tag->GetAlbum());
    loaded.v1[Year] = qt(year.substr(0, year.find(u'\0')));
    loaded.v1[Comment] = qt(Id3v1Tag->GetComment());
    // Without a record, the cleared tag object's track 0 and genre byte 0 ("Blues") are no
    // values of the file.
    loaded.v1[Track] = loaded.hasV1 ? qt(Id3v1Tag->GetTrack()) : QString();
    loaded.v1[Genre] = loaded.hasV1 ? qt(Id3v1Tag->GetGenre()) : QString();

    loaded.v2[Title] = qt(Id3v2Tag->GetTitle());
    loaded.v2[Artist] = qt(Id3v2Tag->GetArtist());
    loaded.v2[Album] = qt(Id3v2Tag->GetAlbum());
    loaded.v2[Year] = shownId3v2Year(qt(Id3v2Tag->GetYear()));
    loaded.v2[Track] = qt(Id3v2Tag->GetTrack());
    loaded.v2[Comment] = qt(Id3v2Tag->GetStandardComment());
    loaded.v2[Genre] = shownId3v2Genre(qt(Id3v2Tag->GetGenre()));

    m_loaded = loaded;
    m_panelPath = mp3name;

    QStringList tags;
    if (loaded.hasV1)
        tags << QStringLiteral("ID3v1.%1").arg(loaded.v1Version);
    if (loaded.hasV2)
        tags << QStringLiteral("ID3v2.%1").arg(loaded.v2Major);
    stTags->setText(tags.isEmpty() ? QStringLiteral("kein Tag")
                    : tags.size() == 1 ? QStringLiteral("nur ") + tags.front()
                                       : tags.join(QStringLiteral(" + ")));
    stStatus->clear();
    // Without a confirmed frame the analysis object still holds the previous file's time.
    stDauer->setText(read.mpegConfirmed() ? qt(formatPlayingTime(mpegInfo->Dauer())) : QString());

    // ID3v1 where the file has it; ID3v2 where it has only that.
    ShowFields(tag.value_or(!loaded.hasV1 && loaded.hasV2 ? PanelTag::ID3v2 : PanelTag::ID3v1));
}

void TForm1::ShowFields(PanelTag tag)
{
    m_filling = true;
    m_shownTag = tag;
    {
        const QSignalBlocker quiet1(rbID3v1);
        const QSignalBlocker quiet2(rbID3v2);
        (tag == PanelTag::ID3v1 ? rbID3v1 : rbID3v2)->setChecked(true);
    }
    const bool v1 = tag == PanelTag::ID3v1;
    const PanelFields& values = v1 ? m_loaded.v1 : m_loaded.v2;
    const std::vector<QLineEdit*> edits = FieldEdits();
    for (int i = 0; i < FieldCount; ++i) {
        QLineEdit* edit = edits[static_cast<std::size_t>(i)];
        // Emptied first: a smaller limit would cut the text the box holds.
        edit->clear();
        if (i == Year)
            edit->setMaxLength(YearChars);
        else if (i == Track)
            edit->setMaxLength(v1 ? 3 : UnlimitedChars);
        else if (i != Genre)
            edit->setMaxLength(v1 ? ID3v1TextChars : UnlimitedChars);
        if (i != Genre)
            edit->setText(values[static_cast<std::size_t>(i)]);
    }
    // The genre list is searched without regard to letter case. ID3v1 knows only the list;
    // an ID3v2 genre outside it shows as its text.
    const int genre = values[Genre].isEmpty() ? -1 : cbGenre->findText(values[Genre], Qt::MatchFixedString);
    cbGenre->setCurrentIndex(genre);
    cbGenre->setEditText(genre >= 0 ? cbGenre->itemText(genre) : v1 ? QString() : values[Genre]);
    m_filling = false;
    m_shown = CurrentFields();
    UpdatePanelState();
}

void TForm1::ClearAllProps()
{
    m_filling = true;
    edTitel->setText(QString());
    edInterpret->setText(QString());
    edAlbum->setText(QString());
    edJahr->setText(QString());
    edTrack->setText(QString());
    edComment->setText(QString());
    cbGenre->setCurrentIndex(-1);
    cbGenre->setEditText(QString());
    stDauer->setText(QString());
    stTags->clear();
    stStatus->clear();
    m_filling = false;
    // An empty panel belongs to no file.
    m_panelPath.clear();
    m_loaded = LoadedTags();
    m_shown = CurrentFields();
    UpdatePanelState();
}

std::vector<QLineEdit*> TForm1::FieldEdits() const
{
    return {edTitel, edInterpret, edAlbum, edJahr, edTrack, edComment, cbGenre->lineEdit()};
}

TForm1::PanelFields TForm1::CurrentFields() const
{
    PanelFields fields;
    const std::vector<QLineEdit*> edits = FieldEdits();
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i] = edits[i]->text();
    return fields;
}

bool TForm1::PanelChanged() const
{
    return !m_panelPath.empty() && CurrentFields() != m_shown;
}

// ---- checking the fields ------------------------------------------------------------------

QString TForm1::CheckField(int field) const
{
    const QString text = FieldEdits()[static_cast<std::size_t>(field)]->text();
    const bool v1 = m_shownTag == PanelTag::ID3v1;
    switch (field) {
    case Year:
        return isYear(text) ? QString() : QStringLiteral("Jahr: vier Ziffern oder leer");
    case Track: {
        if (text.isEmpty())
            return {};
        if (v1) {
            static const QRegularExpression number(QStringLiteral("^[0-9]{1,3}$"));
            return number.match(text).hasMatch() && text.toInt() <= ID3v1MaxTrack
                       ? QString()
                       : QStringLiteral("Track: eine Zahl von 0 bis 255 oder leer");
        }
        static const QRegularExpression numberOfTotal(QStringLiteral("^[0-9]+(/[0-9]+)?$"));
        return numberOfTotal.match(text).hasMatch()
                   ? QString()
                   : QStringLiteral("Track: eine Zahl oder Nummer/Anzahl, etwa 3 oder 3/12");
    }
    case Genre: {
        if (!v1 || text.isEmpty())
            return {};
        const int index = Genres.indexOf(text.toStdU16String());
        return index >= 0 && index <= ID3v1MaxGenre
                   ? QString()
                   : QStringLiteral("Dieses Genre kann ein ID3v1-Tag nicht speichern (nur die Liste bis \u201e%1\u201c)")
                         .arg(qt(std::u16string(Genres[ID3v1MaxGenre])));
    }
    default:
        break;
    }
    if (!v1)
        return {};
    const QString missing = charactersOutsideCodePage(text);
    if (!missing.isEmpty())
        return QStringLiteral("Diese Zeichen kann ein ID3v1-Tag nicht speichern: %1").arg(missing);
    if (field == Comment && text.size() > ID3v1CommentCharsWithTrack && !edTrack->text().isEmpty() &&
        edTrack->text().toInt() != 0)
        return QStringLiteral("Mit Tracknummer fasst der ID3v1-Kommentar h\u00f6chstens 28 Zeichen");
    return {};
}

void TForm1::MarkField(QWidget* box, const QString& problem)
{
    const bool invalid = !problem.isEmpty();
    if (box->property("invalid").toBool() == invalid && box->toolTip() == problem)
        return;
    box->setProperty("invalid", invalid);
    box->setToolTip(problem);
    if (invalid) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, InvalidBackground);
        box->setPalette(palette);
    } else {
        box->setPalette(QPalette());
    }
}

void TForm1::UpdatePanelState()
{
    if (m_filling)
        return;
    // Without a file the fields may be typed into, but there is nothing to save them to.
    const bool hasFile = !m_panelPath.empty();

    // With a track an ID3v1 comment has 28 bytes; a longer comment is flagged, not cut.
    if (m_shownTag == PanelTag::ID3v1) {
        const bool withTrack = !edTrack->text().isEmpty() && edTrack->text().toInt() != 0;
        const int limit = withTrack && edComment->text().size() <= ID3v1CommentCharsWithTrack
                              ? ID3v1CommentCharsWithTrack
                              : ID3v1TextChars;
        if (edComment->maxLength() != limit && edComment->text().size() <= limit)
            edComment->setMaxLength(limit);
    }

    bool valid = true;
    const std::vector<QLineEdit*> edits = FieldEdits();
    for (int i = 0; i < FieldCount; ++i) {
        const QString problem = hasFile ? CheckField(i) : QString();
        valid = valid && problem.isEmpty();
        MarkField(i == Genre ? static_cast<QWidget*>(cbGenre) : edits[static_cast<std::size_t>(i)], problem);
    }
    const bool changed = PanelChanged();
    if (changed)
        stStatus->clear();
    btChanges->setEnabled(hasFile && changed && valid);
}

void TForm1::edTitelChange(QObject*)
{
    UpdatePanelState();
}

void TForm1::rbTagClick(QObject*)
{
    const PanelTag wanted = rbID3v2->isChecked() ? PanelTag::ID3v2 : PanelTag::ID3v1;
    if (m_filling || wanted == m_shownTag)
        return;
    if (!ConfirmLeavePanel()) {
        const QSignalBlocker quiet1(rbID3v1);
        const QSignalBlocker quiet2(rbID3v2);
        (m_shownTag == PanelTag::ID3v1 ? rbID3v1 : rbID3v2)->setChecked(true);
        return;
    }
    ShowFields(wanted);
}

// ---- saving -------------------------------------------------------------------------------

bool TForm1::ConfirmLeavePanel()
{
    if (!PanelChanged())
        return true;
    const QString question = QStringLiteral("\u00c4nderungen speichern?\n\n%1").arg(qt(m_panelPath));
    switch (Dialogs().AskSaveChanges(this, windowTitle(), question)) {
    case TWindowDialogs::SaveAnswer::Save:
        return SavePanel();
    case TWindowDialogs::SaveAnswer::Discard:
        ShowFields(m_shownTag);   // back to what was loaded
        return true;
    case TWindowDialogs::SaveAnswer::Cancel:
        break;
    }
    return false;
}

void TForm1::btChangesClick(QObject*)
{
    // The button is usable only with a file in the panel and valid changes; a click that
    // comes anyway (the button's shortcut, say) saves nothing else.
    if (btChanges->isEnabled())
        SavePanel();
    TreeView1->setFocus();
}

bool TForm1::SavePanel()
{
    const std::u16string path = m_panelPath;
    if (path.empty())
        return false;
    TMP3Error result = MP3ERR_NoFile;
    NoticeCollector notices;
    if (platform::fileExists(path)) {
        // Playing or not, the player lets go of the file before it is written.
        if (MediaPlayer1->isOpen()) {
            MediaPlayer1->stop();
            MediaPlayer1->close();
        }
        const PanelFields fields = CurrentFields();
        if (m_shownTag == PanelTag::ID3v1) {
            Id3v1Tag->SetTitle(fields[Title].toStdU16String());
            Id3v1Tag->SetArtist(fields[Artist].toStdU16String());
            Id3v1Tag->SetAlbum(fields[Album].toStdU16String());
            Id3v1Tag->SetComment(fields[Comment].toStdU16String());
            // An empty genre stores no genre (255).
            Id3v1Tag->SetGenre(fields[Genre].toStdU16String());
            Id3v1Tag->SetTrack(fields[Track].toStdU16String());
            Id3v1Tag->SetYear(String4(platform::utf16ToDefaultCodePage(fields[Year].left(MaxYearChars).toStdU16String())));
            result = Id3v1Tag->WriteToFile(path);
        } else {
            // The tag as it is in the file now, so that every frame the panel does not show
            // stays as it is; only the fields that were edited are set.
            TID3v2Tag tag;
            result = tag.ReadFromFile(path);
            if (result == MP3ERR_None || result == ID3ERR_NoTag) {
                auto edited = [&](int i) { return fields[static_cast<std::size_t>(i)] != m_shown[static_cast<std::size_t>(i)]; };
                if (edited(Title))
                    tag.SetTitle(fields[Title].toStdU16String());
                if (edited(Artist))
                    tag.SetArtist(fields[Artist].toStdU16String());
                if (edited(Album))
                    tag.SetAlbum(fields[Album].toStdU16String());
                if (edited(Year))
                    tag.SetYear(fields[Year].toStdU16String());
                if (edited(Track))
                    tag.SetTrack(fields[Track].toStdU16String());
                if (edited(Comment))
                    tag.SetStandardComment(fields[Comment].toStdU16String());
                if (edited(Genre))
                    tag.SetGenre(fields[Genre].toStdU16String());
                result = tag.WriteToFile(path);
            }
        }
    }
    if (result != MP3ERR_None) {
        QString text = QStringLiteral("Die \u00c4nderungen wurden nicht gespeichert.\n\nDatei: %1\nGrund: %2")
                           .arg(qt(path), SaveFailureReason(path, result, 0));
        if (!notices.text().isEmpty())
            text += QStringLiteral("\n\n") + notices.text();
        Dialogs().ShowError(this, windowTitle(), text);
        return false;
    }
    // The panel shows what the file now holds.
    ShowProperties(path, m_shownTag);
    stStatus->setText(QStringLiteral("Gespeichert: ") + fileNameOf(path));
    return true;
}
