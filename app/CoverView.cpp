/*
 * Shows the front cover of one or several loaded files and holds the user's pending choice for it
 * until ApplyTo copies that choice into TrackEdits. Load and Clear set the loaded state (m_loaded,
 * m_common, m_cover, m_folder) and drop any choice without sending changed. The buttons and drops
 * go through Choose, which stores m_op and m_new, redraws and sends changed only when the choice
 * really differs. Show works out every label and button state from Shown(), so it has to run after
 * each change of state. Errors reach the user only through the dialogs given by SetDialogs.
 */
#include "app/CoverView.h"

#include "app/GermanTexts.h"
#include "app/WindowDialogs.h"

#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr int ThumbSide = 128;
// Used as both the thumbnail text and the info text while the files' covers differ and nothing has
// been chosen.
const QString Different = QStringLiteral("\u2039verschieden\u203a");
const QString PictureFilter = QStringLiteral("JPEG- und PNG-Bilder (*.jpg *.jpeg *.png *.JPG *.JPEG *.PNG);;Alle Dateien (*)");

// The thumbnail, which takes a picture file dropped onto it.
class CoverThumb : public QLabel {
public:
    // Both must be set before drops are enabled, since the drag handlers call them without
    // checking; the constructor sets them first.
    std::function<bool()> accepting;
    std::function<void(const QString& path)> dropped;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (accepting() && !droppedFile(event->mimeData()).isEmpty())
            event->acceptProposedAction();
    }
    // Uses the same test as dragEnterEvent, so a drag that was accepted on entry keeps being
    // accepted as it moves.
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (accepting() && !droppedFile(event->mimeData()).isEmpty())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        // Tested again on drop because the view may have been cleared or disabled while the drag
        // was under way.
        const QString path = droppedFile(event->mimeData());
        if (!accepting() || path.isEmpty())
            return;
        event->acceptProposedAction();
        dropped(path);
    }

private:
    // One local file; several files or anything else is no cover.
    static QString droppedFile(const QMimeData* data)
    {
        if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile())
            return QString();
        return data->urls().front().toLocalFile();
    }
};

QString bytesText(std::size_t count)
{
    // German digit grouping, so for example 53211 shows as "53.211".
    return QLocale(QLocale::German, QLocale::Germany).toString(static_cast<qulonglong>(count));
}

QString kindText(const CoverPicture& cover)
{
    // The kind comes from the picture's bytes first; the stored mime text is used only when the
    // bytes are neither JPEG nor PNG.
    switch (imageKind(cover.data)) {
    case ImageKind::Jpeg: return QStringLiteral("JPEG");
    case ImageKind::Png: return QStringLiteral("PNG");
    case ImageKind::None: break;
    }
    return cover.mime.empty() ? QStringLiteral("unbekannte Bildart") : QString::fromStdString(cover.mime);
}

QByteArray bytesOf(const CoverPicture& cover)
{
    // QBuffer needs a non-const QByteArray, so decode works on this copy of the bytes.
    return QByteArray(reinterpret_cast<const char*>(cover.data.data()), static_cast<qsizetype>(cover.data.size()));
}

// The picture's size in pixels and a thumbnail of it; a null pixmap when it cannot be decoded.
// The reader scales while it decodes and keeps to Qt's allocation limit, so a picture that
// claims a huge size costs no more than the limit.
struct Decoded {
    QSize size;
    QPixmap thumb;
};

Decoded decode(const CoverPicture& cover)
{
    QByteArray bytes = bytesOf(cover);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    Decoded out;
    // Read from the header before decoding; it stays invalid when the format does not state a
    // size.
    out.size = reader.size();
    if (out.size.isValid())
        reader.setScaledSize(out.size.scaled(ThumbSide, ThumbSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage image = reader.read();
    if (!image.isNull()) {
        // No scaled size was set in this case, so the decoded image has its full size and can
        // stand in for the header's.
        if (!out.size.isValid())
            out.size = image.size();
        // Only a picture decoded at full size can still be larger than the thumbnail; smaller
        // pictures are never scaled up.
        out.thumb = QPixmap::fromImage(image.size().width() > ThumbSide || image.size().height() > ThumbSide
                                           ? image.scaled(ThumbSide, ThumbSide, Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation)
                                           : image);
    }
    return out;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* control = new QPushButton(text, parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

} // namespace

CoverView::CoverView(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("CoverView"));
    auto* thumb = new CoverThumb;
    // Drops count only while files are loaded and the view is enabled, the same rule that enables
    // the Set button.
    thumb->accepting = [this] { return m_loaded && isEnabled(); };
    thumb->dropped = [this](const QString& path) { SetFromFile(path); };
    thumb->setAcceptDrops(true);
    cvThumb = thumb;
    cvThumb->setParent(this);
    cvThumb->setObjectName(QStringLiteral("cvThumb"));
    // The extra 4 pixels leave room for the styled frame around a 128-pixel thumbnail.
    cvThumb->setFixedSize(ThumbSide + 4, ThumbSide + 4);
    cvThumb->setAlignment(Qt::AlignCenter);
    cvThumb->setFrameShape(QFrame::StyledPanel);
    cvThumb->setWordWrap(true);
    cvThumb->setToolTip(QStringLiteral("Ein JPEG- oder PNG-Bild hierher ziehen, um es als Titelbild zu setzen"));

    cvInfo = new QLabel(this);
    cvInfo->setObjectName(QStringLiteral("cvInfo"));
    cvInfo->setWordWrap(true);
    cvState = new QLabel(this);
    cvState->setObjectName(QStringLiteral("cvState"));
    cvState->setWordWrap(true);
    QFont emphasis = cvState->font();
    emphasis.setItalic(true);
    cvState->setFont(emphasis);

    cvSet = button(this, "cvSet", QStringLiteral("Bild setzen\u2026"));
    cvRemove = button(this, "cvRemove", QStringLiteral("Entfernen"));
    cvSave = button(this, "cvSave", QStringLiteral("Speichern unter\u2026"));
    cvReset = button(this, "cvReset", QStringLiteral("Zur\u00fccksetzen"));
    cvSet->setToolTip(QStringLiteral("Ein JPEG- oder PNG-Bild als Titelbild w\u00e4hlen"));
    cvRemove->setToolTip(QStringLiteral("Das Titelbild beim Speichern entfernen; andere Bilder bleiben"));
    cvSave->setToolTip(QStringLiteral("Das gezeigte Bild in eine Datei speichern"));
    cvReset->setToolTip(QStringLiteral("Die Wahl vergessen und das Bild der Datei zeigen"));

    auto* side = new QVBoxLayout;
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(3);
    side->addWidget(cvInfo);
    side->addWidget(cvState);
    side->addStretch(1);
    for (QPushButton* control : {cvSet, cvRemove, cvSave, cvReset})
        side->addWidget(control);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(cvThumb, 0, Qt::AlignTop);
    row->addLayout(side, 1);

    connect(cvSet, &QPushButton::clicked, this, &CoverView::ChooseFile);
    connect(cvRemove, &QPushButton::clicked, this, &CoverView::Remove);
    connect(cvSave, &QPushButton::clicked, this, &CoverView::SaveToFile);
    connect(cvReset, &QPushButton::clicked, this, &CoverView::Reset);
    // Draws the empty state: nothing is loaded, so every button is disabled.
    Show();
}

CoverView::~CoverView() = default;

void CoverView::Load(const LoadedTrack& track)
{
    // A single file either has a cover (Same) or none; the folder is the file's directory, where
    // the save dialog starts.
    Load(track.cover ? CommonCover::Same : CommonCover::None, track.cover,
         QFileInfo(QString::fromStdU16String(track.path)).absolutePath());
}

void CoverView::Load(const std::vector<LoadedTrack>& tracks)
{
    if (tracks.empty()) {
        Clear();
        return;
    }
    // Only Same passes a picture on, the first track's, since all the files share it; the folder
    // also comes from the first track.
    const CommonCover common = commonCover(tracks);
    Load(common, common == CommonCover::Same ? tracks.front().cover : std::nullopt,
         QFileInfo(QString::fromStdU16String(tracks.front().path)).absolutePath());
}

void CoverView::Load(CommonCover common, const std::optional<CoverPicture>& cover, const QString& folder)
{
    m_loaded = true;
    // Same without a picture is treated as None, so Shown and Remove never assume a loaded cover
    // that is missing.
    m_common = common == CommonCover::Same && !cover ? CommonCover::None : common;
    m_cover = m_common == CommonCover::Same ? cover : std::nullopt;
    m_folder = folder;
    // Any earlier choice is dropped here without sending changed.
    m_op = TrackEdits::CoverOp::Keep;
    m_new = {};
    Show();
}

void CoverView::Clear()
{
    m_loaded = false;
    m_common = CommonCover::None;
    m_cover.reset();
    m_folder.clear();
    m_op = TrackEdits::CoverOp::Keep;
    m_new = {};
    Show();
}

void CoverView::ApplyTo(TrackEdits& edits) const
{
    edits.cover = m_op;
    // newCover is empty unless the choice is Set, so a picture left in m_new from an earlier
    // choice never reaches the edits.
    edits.newCover = m_op == TrackEdits::CoverOp::Set ? m_new : CoverPicture{};
}

void CoverView::Reset()
{
    // With nothing chosen this returns early and skips a redraw.
    if (!Changed())
        return;
    Choose(TrackEdits::CoverOp::Keep);
}

bool CoverView::SetFromFile(const QString& path)
{
    if (!m_loaded)
        return false;
    const QString name = QDir::toNativeSeparators(path);
    // Checked in this order: too large, then unreadable, then not a JPEG or PNG. Each failure
    // leaves m_op and m_new as they were.
    CoverFileResult read = readCoverFile(path.toStdU16String());
    if (read.fault == platform::FileFault::TooLarge) {
        TellError(QStringLiteral("Das Bild wurde nicht gesetzt: \u201e%1\u201c ist gr\u00f6\u00dfer als %2 MiB.")
                      .arg(name)
                      .arg(MaxCoverFileBytes / (1024 * 1024)));
        return false;
    }
    if (read.fault != platform::FileFault::None) {
        TellError(QStringLiteral("Das Bild wurde nicht gesetzt: \u201e%1\u201c l\u00e4sst sich nicht lesen.\n\nGrund: %2")
                      .arg(name, GermanFault(read.fault, read.systemError)));
        return false;
    }
    if (read.notAnImage || !read.cover) {
        TellError(QStringLiteral("Das Bild wurde nicht gesetzt: \u201e%1\u201c ist kein JPEG- oder PNG-Bild.").arg(name));
        return false;
    }
    // The next file dialog, and the save dialog, start in the folder of the chosen picture.
    m_folder = QFileInfo(path).absolutePath();
    Choose(TrackEdits::CoverOp::Set, std::move(*read.cover));
    return true;
}

void CoverView::ChooseFile()
{
    if (!m_loaded || !m_dialogs)
        return;
    // path goes in as the start folder and holds the chosen file when OpenFile returns true.
    QString path = m_folder;
    if (m_dialogs->OpenFile(Owner(), QStringLiteral("Titelbild w\u00e4hlen"), PictureFilter, path))
        SetFromFile(path);
}

void CoverView::Remove()
{
    if (!m_loaded)
        return;
    // Only a cover that a file holds can go; a new one that was only chosen is just forgotten.
    Choose(m_common == CommonCover::None ? TrackEdits::CoverOp::Keep : TrackEdits::CoverOp::Remove);
}

void CoverView::SaveToFile()
{
    const CoverPicture* shown = Shown();
    if (!shown || !m_dialogs)
        return;
    // The suffix follows the bytes: anything that is not PNG is offered as .jpg.
    const QString suffix = imageKind(shown->data) == ImageKind::Png ? QStringLiteral("png") : QStringLiteral("jpg");
    // The suggested name is cover.png or cover.jpg in the loaded folder, or in the home folder
    // when there is none.
    QString path = QDir(m_folder.isEmpty() ? QDir::homePath() : m_folder).filePath(QStringLiteral("cover.") + suffix);
    if (!m_dialogs->SaveFile(Owner(), QStringLiteral("Titelbild speichern"), PictureFilter, path))
        return;
    const platform::FileFaultInfo written = writeCoverFile(path.toStdU16String(), *shown);
    if (written.fault != platform::FileFault::None)
        TellError(QStringLiteral("Das Bild wurde nicht gespeichert.\n\nDatei: %1\nGrund: %2")
                      .arg(QDir::toNativeSeparators(path), GermanFault(written.fault, written.code)));
}

void CoverView::Choose(TrackEdits::CoverOp op, CoverPicture cover)
{
    // Compares both the operation and the picture, so choosing the same file twice, or removing
    // twice, sends changed only once.
    const bool same = op == m_op && cover == m_new;
    m_op = op;
    m_new = std::move(cover);
    Show();
    if (!same)
        emit changed();
}

const CoverPicture* CoverView::Shown() const
{
    // A pending Remove shows no picture, even if the files still hold one.
    switch (m_op) {
    case TrackEdits::CoverOp::Set: return &m_new;
    case TrackEdits::CoverOp::Remove: return nullptr;
    case TrackEdits::CoverOp::Keep: break;
    }
    return m_cover ? &*m_cover : nullptr;
}

void CoverView::Show()
{
    const CoverPicture* shown = Shown();
    // Clears both pixmap and text first, because each branch below sets only one of them.
    cvThumb->clear();
    if (shown) {
        const Decoded decoded = decode(*shown);
        if (decoded.thumb.isNull())
            cvThumb->setText(QStringLiteral("Vorschau nicht m\u00f6glich"));
        else
            cvThumb->setPixmap(decoded.thumb);
        const QString pixels = decoded.size.isValid()
                                   ? QStringLiteral("%1 \u00d7 %2 Pixel").arg(decoded.size.width()).arg(decoded.size.height())
                                   : QStringLiteral("Gr\u00f6\u00dfe unbekannt");
        cvInfo->setText(QStringLiteral("%1\n%2 Bytes, %3").arg(pixels, bytesText(shown->data.size()), kindText(*shown)));
    } else if (!m_loaded) {
        cvInfo->clear();
    } else if (m_common == CommonCover::Different && m_op == TrackEdits::CoverOp::Keep) {
        cvThumb->setText(Different);
        cvInfo->setText(Different);
    } else {
        cvThumb->setText(QStringLiteral("Bild hierher ziehen"));
        cvInfo->setText(QStringLiteral("kein Bild"));
    }
    switch (m_op) {
    case TrackEdits::CoverOp::Keep: cvState->clear(); break;
    case TrackEdits::CoverOp::Set: cvState->setText(QStringLiteral("neu, wird beim Speichern gesetzt")); break;
    case TrackEdits::CoverOp::Remove: cvState->setText(QStringLiteral("wird beim Speichern entfernt")); break;
    }
    cvState->setVisible(m_op != TrackEdits::CoverOp::Keep);

    // True when a picture is shown or the files hold differing covers; this switches the Set label
    // to "ersetzen" and enables Remove.
    const bool something = shown || (m_loaded && m_common == CommonCover::Different && m_op == TrackEdits::CoverOp::Keep);
    cvSet->setEnabled(m_loaded);
    cvSet->setText(something ? QStringLiteral("Bild ersetzen\u2026") : QStringLiteral("Bild setzen\u2026"));
    cvRemove->setEnabled(m_loaded && something);
    cvSave->setEnabled(shown != nullptr);
    // Reset is possible exactly while a choice is pending, that is, while m_op is not Keep.
    cvReset->setEnabled(Changed());
}

QWidget* CoverView::Owner() const
{
    // The top-level window owns the dialogs and supplies their title.
    return window();
}

void CoverView::TellError(const QString& text) const
{
    // Without dialogs the message is dropped and the failing action simply returns.
    if (m_dialogs)
        m_dialogs->ShowError(Owner(), Owner()->windowTitle(), text);
}
