/*
 * Shows and edits the tags of one MP3 file or of a selection of files, and plays a chosen sound
 * file. ShowFile and ShowFiles load tracks (many of them on a worker), Show puts their ID3v1 and
 * ID3v2 fields into two FieldColumns, the cover view and the frame table, and every edit signal
 * leads to UpdateState, which checks the fields and sets the buttons. Save collects Edits, writes
 * them through saveAlbum inside Run, keeps the returned undo snapshots and reloads the files; Undo
 * writes those snapshots back. m_tracks, m_paths, m_multi, m_unreadable and m_loaded are set
 * together by Show and ClearAllProps and read by Editable, Changed and the text lines. The player
 * lets go of its file before any write.
 */
#include "app/TrackPanel.h"

#include "app/CoverView.h"
#include "app/FieldColumn.h"
#include "app/FrameTable.h"
#include "app/GermanTexts.h"
#include "app/LongWork.h"
#include "app/MediaPlayer.h"
#include "app/WindowDialogs.h"
#include "app/WindowNotices.h"
#include "util/TrackReader.h"
#include "util/UStrHelp.h"
#include "util/WorkProgress.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <set>

namespace {

// Up to this many files are read on the window's thread: as quick as one click, and a click
// stays a click. More go to the worker with the progress dialog.
constexpr std::size_t FilesReadAtOnce = 24;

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

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* control = new QPushButton(text, parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// The tag kind's name as the panel writes it.
QString tagName(TagKind tag)
{
    return tag == TagKind::ID3v1 ? QStringLiteral("ID3v1") : QStringLiteral("ID3v2");
}

TagKind otherTag(TagKind tag)
{
    // The target tag for CopyFields: ID3v1 gives ID3v2, any other value gives ID3v1.
    return tag == TagKind::ID3v1 ? TagKind::ID3v2 : TagKind::ID3v1;
}

QString fileName(const std::u16string& path)
{
    // Only the name part of the path, for the selection line and the status line.
    return qt(std::u16string(SplitPath(path).name));
}

QString fileCount(std::size_t count)
{
    return GermanCount(count, QStringLiteral("Datei"), QStringLiteral("Dateien"));
}

QString byteCount(std::int64_t bytes)
{
    // The German locale groups thousands, so 1234567 becomes "1.234.567 Bytes".
    return QLocale(QLocale::German, QLocale::Germany).toString(static_cast<qint64>(bytes)) + QStringLiteral(" Bytes");
}

QString layerName(int layer)
{
    // Layers 1 to 3 in Roman numerals; any other value as its plain number.
    switch (layer) {
    case 1: return QStringLiteral("I");
    case 2: return QStringLiteral("II");
    case 3: return QStringLiteral("III");
    default: return QString::number(layer);
    }
}

QString mpegName(int version)
{
    // A version of 25 is written "MPEG-2.5", any other as "MPEG-" and the number, so 2 gives
    // "MPEG-2".
    return version == 25 ? QStringLiteral("MPEG-2.5") : QStringLiteral("MPEG-%1").arg(version);
}

QString sourceName(DurationSource source)
{
    // None and any value outside the cases fall through to an empty text.
    switch (source) {
    case DurationSource::None: break;
    case DurationSource::Cbr: return QStringLiteral("CBR");
    case DurationSource::Xing: return QStringLiteral("VBR, Xing-Kopf");
    case DurationSource::Info: return QStringLiteral("CBR, Info-Kopf");
    case DurationSource::Vbri: return QStringLiteral("VBR, VBRI-Kopf");
    case DurationSource::Frames: return QStringLiteral("gez\u00e4hlte Frames");
    }
    return QString();
}

QString channelName(ChannelMode mode)
{
    switch (mode) {
    case ChannelMode::Stereo: return QStringLiteral("Stereo");
    case ChannelMode::JointStereo: return QStringLiteral("Joint Stereo");
    case ChannelMode::DualChannel: return QStringLiteral("Zweikanal");
    case ChannelMode::Mono: return QStringLiteral("Mono");
    }
    return QString();
}

// Per field of the tag kind, the one file's text (nothing for the fields the kind does not
// hold, which stay without a box anyway).
SharedFields sharedOf(const FieldValues& values)
{
    // Copies each field's value into the slot of the field's index, the same form commonFields
    // gives for a selection, so a column's Load takes one file or many alike.
    SharedFields shared;
    for (TrackField field : AllTrackFields)
        shared[static_cast<std::size_t>(field)] = values[field];
    return shared;
}

// The progress dialog's words for a run over files: how many of how many, and the file.
TLongWork::ProgressWords filesDone(const QString& verb, const std::atomic<std::size_t>& total)
{
    // total is held by reference, not copied, so the dialog shows the count that albumProgress
    // stores while the run goes on; the callers keep total as a local across Run.
    return [verb, &total](const WorkProgress::Snapshot& shot) {
        return QStringLiteral("%1 von %2 %3\n%4")
            .arg(shot.files)
            .arg(fileCount(total.load()), verb, qt(shot.folder));
    };
}

// The album unit's progress, told to the window's progress object.
AlbumProgress albumProgress(WorkProgress& progress, std::atomic<std::size_t>& total)
{
    // Returns true to go on. The call with done == all counts no file and only reports whether the
    // run was cancelled; every other call enters the file's path and counts it.
    return AlbumProgress{[&progress, &total](std::size_t done, std::size_t all, const std::u16string& path) {
        total.store(all);
        if (done == all)
            return !progress.cancelled();
        // nextFile returns true when the run is to stop, as ShowFiles uses it, so the callback
        // then returns false.
        progress.enterFolder(path);
        // nextFile counts the file about to start; the dialog says how many are done.
        return !progress.nextFile();
    }};
}

} // namespace

// The controls must exist before LayOut places them and Wire connects them; ClearAllProps comes
// last and puts the panel into its empty state, ending with UpdateState.
TrackPanel::TrackPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Panel3"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
    CreateControls();
    LayOut();
    Wire();
    ClearAllProps();
}

TrackPanel::~TrackPanel() = default;

// The columns are stored at 0 for ID3v1 and 1 for ID3v2 in CreateControls, and this indexes them
// by the TagKind's value.
FieldColumn& TrackPanel::Column(TagKind tag) const
{
    return *m_columns[static_cast<std::size_t>(tag)];
}

void TrackPanel::CreateControls()
{
    stSelection = label(this, "stSelection", QString());
    QFont bold = stSelection->font();
    bold.setBold(true);
    stSelection->setFont(bold);
    stDetails = label(this, "stDetails", QString());
    stDetails->setWordWrap(true);
    lbTitel = label(this, "lbTitel", QStringLiteral("Titel:"));
    lbInterpret = label(this, "lbInterpret", QStringLiteral("Interpret:"));
    lbDauer = label(this, "lbDauer", QStringLiteral("Dauer:"));
    lbAlbum = label(this, "lbAlbum", QStringLiteral("Album:"));
    lbJahr = label(this, "lbJahr", QStringLiteral("Jahr:"));
    lbComment = label(this, "lbComment", QStringLiteral("Kommentar:"));
    lbTrack = label(this, "lbTrack", QStringLiteral("Track:"));
    lbGenre = label(this, "lbGenre", QStringLiteral("Genre:"));
    lbAlbumArtist = label(this, "lbAlbumArtist", QStringLiteral("Album-Interpret:"));
    lbDisc = label(this, "lbDisc", QStringLiteral("CD:"));
    lbComposer = label(this, "lbComposer", QStringLiteral("Komponist:"));
    lbID3v1 = label(this, "lbID3v1", QStringLiteral("ID3v1"));
    lbID3v2 = label(this, "lbID3v2", QStringLiteral("ID3v2"));
    for (QLabel* head : {lbID3v1, lbID3v2})
        head->setFont(bold);

    // The last three names are null: the ID3v1 column gets no box for album artist, disc and
    // composer.
    m_columns[0] = new FieldColumn(TagKind::ID3v1, this,
                                   {"edTitel", "edInterpret", "edAlbum", "edJahr", "edTrack", "edComment", "cbGenre",
                                    nullptr, nullptr, nullptr});
    m_columns[1] = new FieldColumn(TagKind::ID3v2, this,
                                   {"edTitelV2", "edInterpretV2", "edAlbumV2", "edJahrV2", "edTrackV2", "edCommentV2",
                                    "cbGenreV2", "edAlbumArtistV2", "edDiscV2", "edComposerV2"});
    const FieldColumn& v1 = Column(TagKind::ID3v1);
    const FieldColumn& v2 = Column(TagKind::ID3v2);
    // These members are aliases of the columns' boxes, so reaching a box by member or through its
    // column gives the same widget.
    edTitel = v1.Box(TrackField::Title);
    edInterpret = v1.Box(TrackField::Artist);
    edAlbum = v1.Box(TrackField::Album);
    edJahr = v1.Box(TrackField::Year);
    edTrack = v1.Box(TrackField::Track);
    edComment = v1.Box(TrackField::Comment);
    cbGenre = v1.GenreBox();
    edTitelV2 = v2.Box(TrackField::Title);
    edInterpretV2 = v2.Box(TrackField::Artist);
    edAlbumV2 = v2.Box(TrackField::Album);
    edJahrV2 = v2.Box(TrackField::Year);
    edTrackV2 = v2.Box(TrackField::Track);
    edCommentV2 = v2.Box(TrackField::Comment);
    cbGenreV2 = v2.GenreBox();
    edAlbumArtistV2 = v2.Box(TrackField::AlbumArtist);
    edDiscV2 = v2.Box(TrackField::Disc);
    edComposerV2 = v2.Box(TrackField::Composer);

    btCopyV1ToV2 = button(this, "btCopyV1ToV2", QStringLiteral("ID3v1 \u2192 ID3v2"));
    btCopyV2ToV1 = button(this, "btCopyV2ToV1", QStringLiteral("ID3v2 \u2192 ID3v1"));
    btCopyV2ToV1->setToolTip(QStringLiteral("Was das ID3v1-Tag nicht fassen kann, wird gek\u00fcrzt und markiert."));
    stDauer = label(this, "stDauer", QString());
    stTags = label(this, "stTags", QString());
    // The player stays hidden until ShowFile gives it a sound file.
    MediaPlayer1 = new MediaPlayer(this);
    MediaPlayer1->setObjectName(QStringLiteral("MediaPlayer1"));
    MediaPlayer1->hide();
    btChanges = button(this, "btChanges", QStringLiteral("\u00c4nderungen speichern"));
    btChanges->setFixedHeight(25);
    // Disabled until UpdateState finds a change with no blocking problem.
    btChanges->setEnabled(false);
    btUndo = button(this, "btUndo", QStringLiteral("R\u00fcckg\u00e4ngig"));
    btUndo->setFixedHeight(25);
    btUndo->setToolTip(QStringLiteral("Nimmt das letzte Speichern in allen Dateien zur\u00fcck (Strg+Z)"));
    // Enabled by UpdateState once CanUndo() holds.
    btUndo->setEnabled(false);
    stStatus = label(this, "stStatus", QString());
    Cover = new CoverView(this);
    Frames = new FrameTable(this);
    // Lines of any length take the width the panel has; they never widen it.
    for (QLabel* line : {stSelection, stDetails, stDauer, stTags, stStatus})
        line->setSizePolicy(QSizePolicy::Ignored, line->sizePolicy().verticalPolicy());

    // Down the ID3v1 column, down the ID3v2 column, then the buttons and the player's.
    std::vector<QWidget*> order;
    // Fields without a box in a column are left out, so the ID3v1 column adds fewer widgets.
    for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2})
        for (TrackField field : AllTrackFields)
            if (QWidget* box = Column(tag).MarkedBox(field))
                order.push_back(box);
    for (QWidget* next : {static_cast<QWidget*>(btCopyV1ToV2), static_cast<QWidget*>(btCopyV2ToV1),
                          static_cast<QWidget*>(btChanges), static_cast<QWidget*>(btUndo)})
        order.push_back(next);
    for (int i = 0; i < MediaPlayer::ButtonCount; ++i)
        order.push_back(MediaPlayer1->button(static_cast<MediaPlayer::Button>(i)));
    // Chains the list in pairs: the last ID3v2 box leads to btCopyV1ToV2, and btUndo leads to the
    // player's first button.
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TrackPanel::LayOut()
{
    // Labels, the ID3v1 column, the ID3v2 column, and the cover beside the fields; the frame
    // list below them takes the height the panel gains, the player stays at the bottom.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 10, 16, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    // Only the two tag columns share extra width, equally; the label column and the cover keep
    // their size.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    constexpr int Columns = 4;
    int row = 0;
    grid->addWidget(stSelection, row++, 0, 1, Columns);
    grid->addWidget(stDetails, row++, 0, 1, Columns);
    // The duration label and its value share one row, the value spanning the other three columns.
    grid->addWidget(lbDauer, row, 0);
    grid->addWidget(stDauer, row++, 1, 1, Columns - 1);
    grid->addWidget(stTags, row++, 0, 1, Columns);
    // Kept so the cover, added after the fields, can span from the column heads down to the copy
    // buttons.
    const int fieldsTop = row;
    grid->addWidget(lbID3v1, row, 1);
    grid->addWidget(lbID3v2, row++, 2);
    QLabel* const labels[] = {lbTitel, lbInterpret, lbAlbum, lbJahr, lbTrack,
                              lbComment, lbGenre, lbAlbumArtist, lbDisc, lbComposer};
    for (TrackField field : AllTrackFields) {
        // The labels array is indexed by the field's value, so its order follows TrackField.
        grid->addWidget(labels[static_cast<std::size_t>(field)], row, 0);
        for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2})
            if (QWidget* box = Column(tag).MarkedBox(field))
                grid->addWidget(box, row, tag == TagKind::ID3v1 ? 1 : 2);
        ++row;
    }
    grid->addWidget(btCopyV1ToV2, row, 1);
    grid->addWidget(btCopyV2ToV1, row++, 2);
    // Spans row - fieldsTop rows: if AllTrackFields holds the ten labelled fields, the heads are
    // on row 4, the fields on 5 to 14, the copy buttons on 15, and row is 16, so the cover spans
    // 12 rows.
    grid->addWidget(Cover, fieldsTop, 3, row - fieldsTop, 1, Qt::AlignTop);
    auto* saving = new QHBoxLayout;
    saving->addWidget(btChanges);
    saving->addWidget(btUndo);
    saving->addWidget(stStatus, 1);
    grid->addLayout(saving, row++, 0, 1, Columns);
    grid->addWidget(Frames, row, 0, 1, Columns);
    grid->setRowStretch(row++, 1);
    grid->addWidget(MediaPlayer1, row++, 0, 1, Columns);
}

void TrackPanel::Wire()
{
    // Every edit signal of the columns, the cover and the frame table leads to UpdateState, which
    // checks the fields and sets the buttons.
    for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2})
        connect(&Column(tag), &FieldColumn::TextsChanged, this, [this] { UpdateState(); });
    connect(Cover, &CoverView::changed, this, [this] { UpdateState(); });
    connect(Frames, &FrameTable::changed, this, [this] { UpdateState(); });
    connect(btCopyV1ToV2, &QPushButton::clicked, this, [this] { CopyFields(TagKind::ID3v1); });
    connect(btCopyV2ToV1, &QPushButton::clicked, this, [this] { CopyFields(TagKind::ID3v2); });
    connect(btUndo, &QPushButton::clicked, this, [this] { Undo(); });
    // The player's device errors arrive after the click that opened the file has ended.
    connect(MediaPlayer1, &MediaPlayer::errorOccurred, this, [this](const QString& message) {
        if (m_dialogs)
            m_dialogs->ShowError(Owner(), Owner()->windowTitle(), message);
    });
}

void TrackPanel::SetDialogs(TWindowDialogs* dialogs)
{
    m_dialogs = dialogs;
    // The cover view shows its messages through the same dialogs object.
    Cover->SetDialogs(dialogs);
}

QWidget* TrackPanel::Owner() const
{
    return window();
}

// ---- showing files ------------------------------------------------------------------------

void TrackPanel::ShowFile(const std::u16string& path, SoundKind kind)
{
    // No sound file: the player is closed and hidden and the panel emptied.
    if (kind == SoundKind::None) {
        ClosePlayer();
        MediaPlayer1->hide();
        ClearAllProps();
        return;
    }
    // An MP3 whose tags cannot be read has had its error shown; the player is not opened for it.
    if (kind == SoundKind::Mp3 && !ShowProperties(path))
        return;
    // An OGG file plays, but the panel edits no tag of it.
    if (kind == SoundKind::Ogg)
        ClearAllProps();
    MediaPlayer1->show();
    MediaPlayer1->setFileName(qt(path));
    // open() closes a file already open first; errors found later arrive through errorOccurred.
    MediaPlayer1->open();
    UpdateState();
}

bool TrackPanel::ShowProperties(const std::u16string& path)
{
    LoadedTrack loaded;
    {
        // What cannot be read is in the typed result; the library's notices would say it again.
        const WindowNotices::Mute quiet;
        // Assigned inside the block so the Mute lives only while loadTrack runs.
        loaded = loadTrack(path);
    }
    if (!loaded.ok()) {
        if (m_dialogs)
            m_dialogs->ShowError(Owner(), Owner()->windowTitle(), GermanLoadError(loaded.error));
        return false;
    }
    std::vector<LoadedTrack> tracks;
    tracks.push_back(std::move(loaded));
    // One file is shown as a single track, not as a selection.
    Show(std::move(tracks), false);
    return true;
}

bool TrackPanel::ShowFiles(const std::vector<std::u16string>& paths)
{
    // A selection is not played, so the player is closed and hidden.
    ClosePlayer();
    MediaPlayer1->hide();
    // One slot per path, so the load writes by index; slots after a cancel stay default-made.
    std::vector<LoadedTrack> tracks(paths.size());
    std::atomic<std::size_t> total{paths.size()};
    WorkProgress progress;
    const auto load = [&] {
        const WindowNotices::Mute quiet;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            progress.enterFolder(paths[i]);
            // Checked before each file, so a cancel stops before the next read.
            if (progress.nextFile())
                return;
            tracks[i] = loadTrack(paths[i]);
        }
    };
    // 24 paths are read here on the window's thread; 25 go through Run with the progress dialog.
    if (paths.size() <= FilesReadAtOnce) {
        load();
    } else if (Run(QStringLiteral("Dateien lesen"), progress, load, filesDone(QStringLiteral("gelesen"), total)) !=
               TLongWork::Outcome::Done) {
        // A cancelled or closed read shows nothing: the panel is emptied and false returned.
        ClearAllProps();
        return false;
    }
    // A file that cannot be read is left out: a save could not write it either.
    std::vector<LoadedTrack> readable;
    for (LoadedTrack& track : tracks)
        if (track.ok())
            readable.push_back(std::move(track));
    // Counted after the filtering, e.g. 5 paths with 2 readable give 3.
    const std::size_t unreadable = tracks.size() - readable.size();
    if (readable.empty()) {
        // ClearAllProps zeroes m_unreadable, so the count is set afterwards, and ShowTags then
        // says that nothing readable was chosen.
        ClearAllProps();
        m_unreadable = unreadable;
        ShowTags();
        return false;
    }
    // Always shown as a selection, even when only one file of several was readable. Show zeroes
    // m_unreadable, so it is set again afterwards and the selection line redrawn.
    Show(std::move(readable), true);
    m_unreadable = unreadable;
    ShowTags();
    return true;
}

void TrackPanel::Show(std::vector<LoadedTrack> tracks, bool multi)
{
    // Precondition: tracks is not empty, since one file reads front(); both callers pass at least
    // one track.
    m_tracks = std::move(tracks);
    m_multi = multi;
    m_unreadable = 0;
    m_paths.clear();
    for (const LoadedTrack& track : m_tracks)
        m_paths.push_back(track.path);
    // m_loaded holds the one file; for a selection it is left empty and the texts read m_tracks
    // instead.
    m_loaded = multi ? LoadedTrack() : m_tracks.front();
    for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2}) {
        FieldColumn& column = Column(tag);
        // A selection loads the values commonFields finds across the files; one file loads its own
        // values through sharedOf.
        column.Load(multi ? commonFields(m_tracks, tag).values : sharedOf(m_loaded.fields(tag)));
        column.SetEnabled(Editable(tag));
    }
    if (multi) {
        Cover->Load(m_tracks);
        // The frame table gets only the number of files in a selection, not their frames.
        Frames->LoadSelection(m_tracks.size());
    } else {
        Cover->Load(m_loaded);
        Frames->Load(m_loaded.frames);
    }
    // Both live in the ID3v2 tag.
    Cover->setEnabled(Editable(TagKind::ID3v2));
    Frames->setEnabled(Editable(TagKind::ID3v2));
    // The status line is cleared because newly shown files have nothing saved yet; UpdateState
    // then sets the buttons for them.
    ShowTags();
    ShowDetails();
    stStatus->clear();
    UpdateState();
}

bool TrackPanel::Editable(TagKind tag) const
{
    // Without files nothing is editable; in a selection both tags are, for one file only a tag
    // that could be read.
    if (!HasFiles())
        return false;
    // In a selection, a file whose tag cannot be read is refused by the save and named.
    return m_multi || m_loaded.editable(tag);
}

void TrackPanel::ShowTags()
{
    if (!HasFiles()) {
        // An empty panel names unreadable files only when there were some; otherwise the line is
        // blank.
        stSelection->setText(m_unreadable ? QStringLiteral("Keine lesbare MP3-Datei ausgew\u00e4hlt") : QString());
        return;
    }
    if (m_multi) {
        QString text = QStringLiteral("%1 ausgew\u00e4hlt").arg(fileCount(m_paths.size()));
        if (m_unreadable)
            text += QStringLiteral(" (%1 nicht lesbar, ausgelassen)").arg(fileCount(m_unreadable));
        stSelection->setText(text);
        // In a selection the tag line is hidden and the heads carry just the tag names.
        stTags->clear();
        stTags->hide();
        stTags->setToolTip(QString());
        for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2}) {
            QLabel* head = tag == TagKind::ID3v1 ? lbID3v1 : lbID3v2;
            head->setText(tagName(tag));
            head->setToolTip(QString());
        }
        return;
    }
    stSelection->setText(fileName(m_paths.front()));
    stSelection->setToolTip(qt(m_paths.front()));
    QStringList held;
    // Starts with every tag name of the file; names of unreadable tags are removed below.
    for (const std::string& name : m_loaded.tagNames())
        held << QString::fromStdString(name);
    QStringList unreadable;
    QStringList reasons;
    for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2}) {
        QLabel* head = tag == TagKind::ID3v1 ? lbID3v1 : lbID3v2;
        const TagFacts& facts = m_loaded.facts(tag);
        head->setToolTip(QString());
        if (m_loaded.editable(tag)) {
            // A tag the file lacks: its column is empty, and saving into it makes one.
            head->setText(facts.exists ? QStringLiteral("%1.%2").arg(tagName(tag)).arg(facts.major)
                                       : tagName(tag) + QStringLiteral(" (nicht vorhanden)"));
            continue;
        }
        // Builds a TrackError from the tag's read result so that GermanLoadError words it like a
        // load error.
        const TrackError error{tag == TagKind::ID3v1 ? TrackStep::ReadID3v1 : TrackStep::ReadID3v2, facts.result,
                               facts.fault, {}, m_paths.front()};
        // Removes the name in the form tag.major, e.g. "ID3v2.3", from the held list.
        held.removeAll(QStringLiteral("%1.%2").arg(tagName(tag)).arg(facts.major));
        unreadable << tagName(tag);
        reasons << GermanLoadError(error);
        head->setText(tagName(tag) + QStringLiteral(" (nicht lesbar)"));
        head->setToolTip(reasons.back());
    }
    // No name gives "kein Tag", one name is prefixed with "nur ", two or more are joined with " +
    // ".
    QString text = held.isEmpty() ? QStringLiteral("kein Tag")
                   : held.size() == 1 ? QStringLiteral("nur ") + held.front()
                                      : held.join(QStringLiteral(" + "));
    if (!unreadable.isEmpty())
        text += QStringLiteral(" (%1 nicht lesbar)").arg(unreadable.join(QStringLiteral(", ")));
    stTags->setText(text);
    stTags->setToolTip(reasons.join(QLatin1Char('\n')));
    // The details line names the tags; this line is needed only for one that cannot be read.
    stTags->setVisible(!unreadable.isEmpty());
}

void TrackPanel::ShowDetails()
{
    if (!HasFiles()) {
        stDetails->clear();
        stDauer->clear();
        return;
    }
    // A selection sums every file's size but only the seconds of valid streams; an invalid one
    // adds 0.
    if (m_multi) {
        std::int64_t bytes = 0;
        std::int64_t seconds = 0;
        for (const LoadedTrack& track : m_tracks) {
            bytes += track.stream.fileSize;
            seconds += track.stream.valid ? track.stream.seconds : 0;
        }
        stDetails->setText(QStringLiteral("Zusammen %1").arg(byteCount(bytes)));
        // The sum is capped at INT32_MAX before it is narrowed for formatPlayingTime.
        stDauer->setText(qt(formatPlayingTime(static_cast<std::int32_t>(std::min<std::int64_t>(seconds, INT32_MAX)))));
        return;
    }
    const StreamFacts& stream = m_loaded.stream;
    // The duration is shown only for a valid stream.
    stDauer->setText(stream.valid ? qt(formatPlayingTime(stream.seconds)) : QString());
    QStringList parts;
    if (stream.valid) {
        parts << QStringLiteral("%1 Layer %2").arg(mpegName(stream.version), layerName(stream.layer));
        // A variable bitrate gets the "Ø " prefix for its average, e.g. "Ø 192 kbit/s (VBR,
        // Xing-Kopf)".
        parts << QStringLiteral("%1%2 kbit/s (%3)")
                     .arg(stream.vbr ? QStringLiteral("\u00d8 ") : QString())
                     .arg(stream.bitrate)
                     .arg(sourceName(stream.durationSource));
        parts << QStringLiteral("%1 Hz").arg(stream.samplerate);
        parts << channelName(stream.channelMode);
    } else {
        parts << QStringLiteral("kein MPEG-Audio-Frame gefunden");
    }
    parts << byteCount(stream.fileSize);
    QStringList tags;
    for (const std::string& name : m_loaded.tagNames())
        tags << QString::fromStdString(name);
    parts << (tags.isEmpty() ? QStringLiteral("kein Tag") : QStringLiteral("Tags: ") + tags.join(QStringLiteral(" + ")));
    // The parts are joined with a middle dot.
    stDetails->setText(parts.join(QStringLiteral(" \u00b7 ")));
}

void TrackPanel::ClearAllProps()
{
    // The columns are re-enabled, so the fields can be typed into with no file; UpdateState finds
    // no problems for them then.
    for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2}) {
        Column(tag).Clear();
        Column(tag).SetEnabled(true);
    }
    // An empty panel belongs to no file.
    m_paths.clear();
    m_tracks.clear();
    m_multi = false;
    m_unreadable = 0;
    m_loaded = LoadedTrack();
    stSelection->clear();
    stSelection->setToolTip(QString());
    stTags->clear();
    stTags->hide();
    stTags->setToolTip(QString());
    stStatus->clear();
    lbID3v1->setText(tagName(TagKind::ID3v1));
    lbID3v2->setText(tagName(TagKind::ID3v2));
    lbID3v1->setToolTip(QString());
    lbID3v2->setToolTip(QString());
    Cover->Clear();
    Frames->Clear();
    // ShowDetails and UpdateState run after the state is emptied, so they clear the details and
    // disable saving.
    ShowDetails();
    UpdateState();
}

// A change counts only in an editable tag; the cover and the frames count only while ID3v2 is
// editable.
bool TrackPanel::Changed() const
{
    if (!HasFiles())
        return false;
    for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2})
        if (Editable(tag) && Column(tag).Changed())
            return true;
    return Editable(TagKind::ID3v2) && (Cover->Changed() || Frames->Changed());
}

TrackEdits TrackPanel::Edits() const
{
    // Only editable tags give edits; frames only for one file, since a selection's frame table
    // holds just a count.
    TrackEdits edits;
    if (Editable(TagKind::ID3v1))
        edits.id3v1 = Column(TagKind::ID3v1).Edits();
    if (Editable(TagKind::ID3v2)) {
        edits.id3v2 = Column(TagKind::ID3v2).Edits();
        Cover->ApplyTo(edits);
        if (!m_multi)
            edits.frames = Frames->Edits();
    }
    return edits;
}

// ---- editing ------------------------------------------------------------------------------

void TrackPanel::FieldChanged()
{
    UpdateState();
}

// valid turns false only for a field with a problem in a column that has been edited. A loaded
// ID3v1 field with a problem is marked but does not block saving an ID3v2 edit.
void TrackPanel::UpdateState()
{
    bool valid = true;
    for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2}) {
        FieldColumn& column = Column(tag);
        // Limits are adjusted before the values are checked.
        column.AdjustLimits();
        // Without a file the fields may be typed into, but there is nothing to save them to; nor
        // into a tag that could not be read.
        const FieldProblems problems = Editable(tag) ? checkFields(tag, column.Values()) : FieldProblems{};
        const bool edited = column.Changed();
        for (TrackField field : AllTrackFields) {
            if (!column.Holds(field))
                continue;
            const FieldProblem& problem = problems[static_cast<std::size_t>(field)];
            valid = valid && (!problem || !edited);
            column.Mark(field, problem ? GermanProblem(field, problem) : QString());
        }
    }
    const bool changed = Changed();
    if (changed)
        stStatus->clear();
    btChanges->setEnabled(changed && valid);
    // Each copy button depends on its target tag: ID3v1 to ID3v2 needs an editable ID3v2.
    btCopyV1ToV2->setEnabled(Editable(TagKind::ID3v2));
    btCopyV2ToV1->setEnabled(Editable(TagKind::ID3v1));
    btUndo->setEnabled(CanUndo());
}

void TrackPanel::CopyFields(TagKind from)
{
    const TagKind to = otherTag(from);
    if (!Editable(to))
        return;
    FieldColumn& source = Column(from);
    FieldColumn& target = Column(to);
    // copyFields gets both the source values and the target's current values; fitted names the
    // fields it had to shorten.
    const FieldValues before = target.Values();
    const CopiedFields copied = copyFields(from, source.Values(), before);
    for (TrackField field : AllTrackFields) {
        if (!target.Holds(field) || !source.Holds(field))
            continue;
        // Where the files differ in the source there is no one text to copy.
        if (m_multi && !source.Shared(field) && !source.Edited(field))
            continue;
        // In a selection, a target field whose files differ and which is unedited is written even
        // when the copied text equals the shown one, so one text replaces the differing ones.
        const bool differs = !target.Shared(field) && !target.Edited(field);
        if (copied.values[field] != before[field] || differs)
            target.Put(field, copied.values[field]);
    }
    for (const FieldFit& fit : copied.fitted) {
        // Skips the same source fields as the loop above.
        if (!target.Holds(fit.field) || (m_multi && !source.Shared(fit.field) && !source.Edited(fit.field)))
            continue;
        target.MarkFitted(fit.field, GermanFitted(fit));
    }
    UpdateState();
}

// ---- saving -------------------------------------------------------------------------------

QString TrackPanel::FilesText() const
{
    // One file gives its full path; a selection gives the count and a listing of every path.
    if (!m_multi)
        return qt(m_paths.front());
    return GermanListing(QStringLiteral("%1:").arg(fileCount(m_paths.size())), m_paths,
                         [](const std::u16string& path) { return qt(path); });
}

bool TrackPanel::Busy() const
{
    // Without a TLongWork the panel is never busy.
    return m_longWork && m_longWork->IsBusy();
}

TLongWork::Outcome TrackPanel::Run(const QString& title, WorkProgress& progress, const std::function<void()>& work,
                                   const TLongWork::ProgressWords& words)
{
    // Without a TLongWork the work runs directly and counts as Done.
    if (!m_longWork) {
        work();
        return TLongWork::Outcome::Done;
    }
    // The fields and buttons wait for the run: what is typed meanwhile would be lost when the
    // panel shows the files anew.
    setEnabled(false);
    // The guard re-enables the panel however Start returns.
    const auto enable = qScopeGuard([this] { setEnabled(true); });
    return m_longWork->Start(title, progress, work, words);
}

// True when nothing is to save, or after a save that succeeds or a discard; false when busy,
// cancelled, or the save fails. Without dialogs the answer is Cancel.
bool TrackPanel::ConfirmLeave()
{
    if (!Changed())
        return true;
    // Edits are not saved while a run of the panel (or the window) works on files: the run
    // ends first, or is cancelled in its dialog.
    if (Busy())
        return false;
    const QString question = QStringLiteral("\u00c4nderungen speichern?\n\n%1").arg(FilesText());
    const auto answer = m_dialogs ? m_dialogs->AskSaveChanges(Owner(), Owner()->windowTitle(), question)
                                  : TWindowDialogs::SaveAnswer::Cancel;
    switch (answer) {
    case TWindowDialogs::SaveAnswer::Save:
        return Save();
    case TWindowDialogs::SaveAnswer::Discard:
        // Back to what was loaded.
        for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2})
            for (TrackField field : AllTrackFields)
                if (Column(tag).Edited(field))
                    Column(tag).Restore(field);
        Cover->Reset();
        Frames->Reset();
        return true;
    case TWindowDialogs::SaveAnswer::Cancel:
        break;
    }
    return false;
}

std::optional<std::pair<TagKind, FieldProblems>> TrackPanel::Refusal() const
{
    // Returns the first editable, changed tag with any problem, ID3v1 checked first.
    for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2}) {
        if (!Editable(tag) || !Column(tag).Changed())
            continue;
        const FieldProblems problems = checkFields(tag, Column(tag).Values());
        if (std::any_of(problems.begin(), problems.end(), [](const FieldProblem& p) { return bool(p); }))
            return std::make_pair(tag, problems);
    }
    return std::nullopt;
}

bool TrackPanel::Save()
{
    // Busy or unchanged: false without any message.
    if (Busy() || !Changed())
        return false;
    // What the panel marks red is never written.
    if (const auto refusal = Refusal()) {
        // For a selection the path is empty, so TellRefused lists all files.
        TellRefused(refusal->first, refusal->second, m_multi ? std::u16string() : m_paths.front());
        return false;
    }
    // Playing or not, the player lets go of the file before it is written.
    ClosePlayer();
    // Copied because ShowProperties or Reload below replace m_paths while paths is still needed.
    const std::vector<std::u16string> paths = m_paths;
    // The edits are taken before the run, while the panel still holds them.
    const TrackEdits edits = Edits();
    AlbumSaveResult result;
    std::atomic<std::size_t> total{paths.size()};
    WorkProgress progress;
    const auto save = [&] {
        const WindowNotices::Mute quiet;   // as for a load
        result = saveAlbum(paths, edits, SaveOptions{}, albumProgress(progress, total));
    };
    const TLongWork::Outcome outcome =
        Run(QStringLiteral("Tags speichern"), progress, save, filesDone(QStringLiteral("gespeichert"), total));
    // The undo snapshots are replaced only when a file was written; a save that wrote nothing
    // keeps the previous undo.
    if (result.written > 0)
        m_undo = std::move(result.undo);
    // A closed window gets no message or reload.
    if (outcome == TLongWork::Outcome::Closed)
        return false;

    if (!m_multi) {
        if (!result.failed.empty()) {
            const SaveResult& failed = result.failed.front().second;
            if (failed.outcome == SaveOutcome::Refused) {
                // The refused tag is ID3v1 when any of its problems is set, otherwise ID3v2.
                const TagKind tag = std::any_of(failed.problemsOf(TagKind::ID3v1).begin(),
                                                failed.problemsOf(TagKind::ID3v1).end(),
                                                [](const FieldProblem& p) { return bool(p); })
                                        ? TagKind::ID3v1
                                        : TagKind::ID3v2;
                TellRefused(tag, failed.problemsOf(tag), paths.front());
            } else {
                TellFailed(failed.error);
                // SaveFailed is emitted for a failed write, not for a refusal.
                emit SaveFailed(qt(paths.front()));
            }
            UpdateState();
            return false;
        }
        // No failure but nothing written: the run was cancelled before the file, and the edits
        // stay.
        if (result.written == 0) {   // cancelled before the file
            UpdateState();
            return false;
        }
        // The panel shows what the file now holds.
        ShowProperties(paths.front());
        // Set after ShowProperties, because Show clears the status line.
        stStatus->setText(QStringLiteral("Gespeichert: ") + fileName(paths.front()));
        emit Saved(qt(paths.front()));
        return true;
    }

    // Whole only when every file was written, none failed and nothing was cancelled, e.g. 5 of 5
    // written.
    const bool whole = result.failed.empty() && !result.cancelled && result.written == result.total;
    // Nothing written: the edits stay for another try.
    if (result.written > 0)
        Reload();
    TellAlbum(result);
    if (whole)
        stStatus->setText(QStringLiteral("Gespeichert: ") + fileCount(result.written));
    UpdateState();
    // One SaveFailed per failed path, after the message.
    for (const auto& failed : result.failed)
        emit SaveFailed(qt(failed.first));
    return whole;
}

void TrackPanel::Reload()
{
    // Copied because ShowFiles and ShowProperties replace m_paths. A selection is read again
    // through ShowFiles, which moves more than FilesReadAtOnce files to the worker.
    const std::vector<std::u16string> paths = m_paths;
    if (paths.empty())
        return;
    if (m_multi)
        ShowFiles(paths);
    else
        ShowProperties(paths.front());
}

void TrackPanel::TellAlbum(const AlbumSaveResult& result)
{
    // Nothing is said when no file failed and the run was not cancelled.
    if (!m_dialogs || (result.failed.empty() && !result.cancelled))
        return;
    QString lead = result.cancelled
                       ? QStringLiteral("Speichern abgebrochen: %1 von %2 gespeichert.")
                             .arg(result.written)
                             .arg(fileCount(result.total))
                       : QStringLiteral("%1 von %2 gespeichert.").arg(result.written).arg(fileCount(result.total));
    if (result.failed.empty()) {
        m_dialogs->ShowMessage(Owner(), lead);
        return;
    }
    lead += QStringLiteral("\n%1 \u00fcbersprungen:\n").arg(fileCount(result.failed.size()));
    m_dialogs->ShowMessage(Owner(), GermanListing(lead, result.failed, [](const auto& item) {
                               return QStringLiteral("%1 (%2)").arg(qt(item.first), GermanSaveProblem(item.second));
                           }));
}

void TrackPanel::Undo()
{
    // ConfirmLeave comes first and may save; the snapshots are copied afterwards, so a save made
    // there is the one taken back.
    if (Busy() || m_undo.empty() || !ConfirmLeave())
        return;
    ClosePlayer();
    const std::vector<TagSnapshot> snapshots = m_undo;
    std::vector<RestoreResult> results;
    std::atomic<std::size_t> total{snapshots.size()};
    WorkProgress progress;
    const auto restore = [&] {
        const WindowNotices::Mute quiet;
        results = restoreAlbum(snapshots, albumProgress(progress, total));
    };
    const TLongWork::Outcome outcome =
        Run(QStringLiteral("R\u00fcckg\u00e4ngig"), progress, restore, filesDone(QStringLiteral("wiederhergestellt"), total));
    // What a cancelled run did not reach can still be taken back.
    std::set<std::u16string> reached;
    // Holds every path the run reached, restored or not.
    for (const RestoreResult& r : results)
        reached.insert(r.path);
    // Only snapshots the run did not reach stay for another undo: 10 snapshots and a cancel after
    // 4 leave 6. Reached files that failed are dropped.
    m_undo.clear();
    for (const TagSnapshot& snapshot : snapshots)
        if (!reached.count(snapshot.path))
            m_undo.push_back(snapshot);
    if (outcome == TLongWork::Outcome::Closed)
        return;
    // Shows what the files now hold.
    Reload();

    std::vector<RestoreResult> missed;
    for (const RestoreResult& r : results)
        if (r.outcome != RestoreOutcome::Restored)
            missed.push_back(r);
    const std::size_t restored = results.size() - missed.size();
    // Everything reached and restored: only the status line; otherwise a message, if dialogs are
    // set.
    if (missed.empty() && m_undo.empty()) {
        stStatus->setText(QStringLiteral("R\u00fcckg\u00e4ngig gemacht: %1 wiederhergestellt").arg(fileCount(restored)));
    } else if (m_dialogs) {
        QString lead = QStringLiteral("%1 von %2 wiederhergestellt.").arg(restored).arg(fileCount(snapshots.size()));
        if (!m_undo.empty())
            lead = QStringLiteral("R\u00fcckg\u00e4ngig abgebrochen: ") + lead;
        if (!missed.empty())
            lead += QStringLiteral("\n%1 nicht wiederhergestellt:\n").arg(fileCount(missed.size()));
        m_dialogs->ShowMessage(Owner(), GermanListing(lead, missed, [](const RestoreResult& r) {
                                   // A file changed since the save is left as it is.
                                   const QString why = r.outcome == RestoreOutcome::ChangedMeanwhile
                                                           ? QStringLiteral("seit dem Speichern ver\u00e4ndert, "
                                                                            "bleibt unver\u00e4ndert")
                                                           : GermanReason(r.error);
                                   return QStringLiteral("%1 (%2)").arg(qt(r.path), why);
                               }));
    }
    UpdateState();
}

// One line is added per field with a problem, after the tag and the file or files.
void TrackPanel::TellRefused(TagKind tag, const FieldProblems& problems, const std::u16string& path)
{
    QString text = QStringLiteral("Die \u00c4nderungen wurden nicht gespeichert: Diese Felder kann das %1-Tag "
                                  "nicht speichern.\n\n%2\n")
                       .arg(tagName(tag),
                            path.empty() ? FilesText() : QStringLiteral("Datei: ") + qt(path));
    for (TrackField field : AllTrackFields)
        if (const FieldProblem& problem = problems[static_cast<std::size_t>(field)])
            text += QLatin1Char('\n') + GermanProblem(field, problem);
    if (m_dialogs)
        m_dialogs->ShowError(Owner(), Owner()->windowTitle(), text);
}

void TrackPanel::TellFailed(const TrackError& error)
{
    // Names the error's own path, otherwise the panel's.
    const QString text = QStringLiteral("Die \u00c4nderungen wurden nicht gespeichert.\n\nDatei: %1\nGrund: %2")
                             .arg(qt(error.path.empty() ? PanelPath() : error.path), GermanReason(error));
    if (m_dialogs)
        m_dialogs->ShowError(Owner(), Owner()->windowTitle(), text);
}

// Stopped before it is closed; nothing happens when no file is open.
void TrackPanel::ClosePlayer()
{
    if (MediaPlayer1->isOpen()) {
        MediaPlayer1->stop();
        MediaPlayer1->close();
    }
}
