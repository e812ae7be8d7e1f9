// The track panel: the ID3v1 fields and playing time of the clicked MP3 file, saving the edited
// fields into its ID3v1 tag, and the media player for the clicked sound file.
#include "app/Unit1.h"

#include "app/MediaPlayer.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "tags/LiedTags.h"
#include "util/TrackReader.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// The longest year text that is converted before SetYear keeps its first four bytes.
constexpr qsizetype MaxYearChars = 255;

// A click anywhere in the tree, on a node or beside the nodes, as the tree's click event: the
// handler then works on the selected node, whichever it is.
class TreeClickFilter : public QObject {
public:
    TreeClickFilter(QObject* parent, std::function<void()> onClick)
        : QObject(parent), m_onClick(std::move(onClick))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            m_onClick();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

QString qt(const std::u16string& text)
{
    return QString::fromStdU16String(text);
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
    TreeView1->viewport()->installEventFilter(
        new TreeClickFilter(TreeView1, [this] { RunHandler([this] { TreeView1Click(TreeView1); }); }));
    for (QLineEdit* field : {edTitel, edInterpret, edAlbum, edJahr, edComment, edTrack})
        connect(field, &QLineEdit::textChanged, this, [this, field] { RunHandler([&] { edTitelChange(field); }); });
    connect(cbGenre, &QComboBox::editTextChanged, this, [this] { RunHandler([this] { edTitelChange(cbGenre); }); });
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

void TForm1::TreeView1Click(QObject*)
{
    std::u16string path;
    // A click into an empty tree, or beside the nodes with none selected, has nothing to show.
    if (!SelectedPath(path))
        return;
    if (platform::fileExists(path) && is_sound(path) && !is_ogg(path)) {
        // A WMA file leaves the fields as they are: only MP3 files are read.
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
    // Filling or clearing the fields enabled the button; nothing has been edited yet.
    btChanges->setEnabled(false);
}

void TForm1::ShowProperties(const std::u16string& mp3name)
{
    const TrackReadResult read = readTrack(mp3name, *Id3v2Tag, *mpegInfo, *Id3v1Tag);

    edTitel->setText(qt(Id3v1Tag->GetTitle()));
    edInterpret->setText(qt(Id3v1Tag->GetArtist()));
    edAlbum->setText(qt(Id3v1Tag->GetAlbum()));
    // The year's bytes in the system code page, shown up to the first zero character.
    const std::u16string year = platform::codePageToUtf16(0, Id3v1Tag->GetYear().view());
    edJahr->setText(qt(year.substr(0, year.find(u'\0'))));
    edTrack->setText(qt(Id3v1Tag->GetTrack()));
    edComment->setText(qt(Id3v1Tag->GetComment()));
    // The genre list is searched without regard to letter case; no match shows no genre.
    const int genre = cbGenre->findText(qt(Id3v1Tag->GetGenre()), Qt::MatchFixedString);
    cbGenre->setCurrentIndex(genre);
    cbGenre->setEditText(genre >= 0 ? cbGenre->itemText(genre) : QString());

    // Without a confirmed frame the analysis object still holds the previous file's time.
    stDauer->setText(read.mpegConfirmed() ? qt(formatPlayingTime(mpegInfo->Dauer())) : QString());
}

void TForm1::ClearAllProps()
{
    edTitel->setText(QString());
    edInterpret->setText(QString());
    edAlbum->setText(QString());
    edJahr->setText(QString());
    edTrack->setText(QString());
    edComment->setText(QString());
    cbGenre->setCurrentIndex(-1);
    cbGenre->setEditText(QString());
    stDauer->setText(QString());
}

void TForm1::edTitelChange(QObject*)
{
    btChanges->setEnabled(true);
}

void TForm1::btChangesClick(QObject*)
{
    std::u16string path;
    // With no node selected (the fields can be edited before any click) nothing is written.
    if (SelectedPath(path) && platform::fileExists(path) && is_mp3(path)) {
        // Playing or not, the player lets go of the file before it is written.
        if (MediaPlayer1->isOpen()) {
            MediaPlayer1->stop();
            MediaPlayer1->close();
        }
        Id3v1Tag->SetTitle(edTitel->text().toStdU16String());
        Id3v1Tag->SetArtist(edInterpret->text().toStdU16String());
        Id3v1Tag->SetAlbum(edAlbum->text().toStdU16String());
        Id3v1Tag->SetComment(edComment->text().toStdU16String());
        Id3v1Tag->SetGenre(cbGenre->currentText().toStdU16String());
        Id3v1Tag->SetTrack(edTrack->text().toStdU16String());
        Id3v1Tag->SetYear(String4(platform::utf16ToDefaultCodePage(edJahr->text().left(MaxYearChars).toStdU16String())));
        Id3v1Tag->WriteToFile(path);
        btChanges->setEnabled(false);
    }
    TreeView1->setFocus();
}
