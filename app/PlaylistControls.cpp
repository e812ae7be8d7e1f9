/*
 * Builds the hierarchical-playlist controls and runs the playlist writing. The constructor makes
 * the radio group with its three path forms, places the ID3v2-names check box inside it, and makes
 * the separate button; all stay hidden until Offer(true). Run calls MakePlaylistHierarchie, which
 * reads the path form and entry naming once, hands a PlaylistWriter with tag objects of its own to
 * TLongWork, and stores counts, skips and cancellation in m_last. Tell then turns m_last into one
 * message through the dialogs set by SetDialogs. PlayListString uses the same writer for one file
 * with the caller's tag objects.
 */
#include "app/PlaylistControls.h"

#include "app/DesignGrid.h"
#include "app/GermanTexts.h"
#include "app/LongWork.h"
#include "app/WindowControls.h"
#include "app/WindowDialogs.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Mpeg.h"
#include "util/WorkProgress.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The count of written playlists in its singular or plural form, for the run's messages; the int
// is widened to the size type GermanCount takes.
QString playlistCount(int written)
{
    return GermanCount(static_cast<std::size_t>(written), QStringLiteral("Playlist"), QStringLiteral("Playlisten"));
}

// Appended to both messages of a run that wrote playlists, after Tell has hidden the controls.
const QString ScanAgain = QStringLiteral("Vor nochmaliger Anwendung Verzeichnis neu scannen!");

} // namespace

PlaylistControls::PlaylistControls(TLongWork& longWork, QObject* parent) : QObject(parent), m_longWork(longWork)
{
    // The order of these items gives the indices PathMode() maps: 0 relative, 1 full, 2 without
    // drive.
    rgHPL = new TRadioGroup(QStringLiteral("hierarchische PlayList"),
                            {QStringLiteral("relative Pfadnamen"), QStringLiteral("vollst\u00e4ndige Pfadnamen"),
                             QStringLiteral("volle Pfade ohne Laufwerk")});
    rgHPL->setObjectName(QStringLiteral("rgHPL"));
    // The group's size is handed to the DesignGrid below, so it is fixed before the grid is made.
    rgHPL->setFixedSize(273, 65);
    // The items one under the other, left of btHPL, which lies over the group's right part; the
    // names of the entries under the button.
    DesignGrid items(rgHPL, rgHPL->size(), {{8, 168, 175, 271}, 168}, {{15, 31, 47, 63}, 63});
    // Each item is 160x16 at x 8 and y 15 + 16 * i, so items 0, 1 and 2 sit at y 15, 31 and 47,
    // each starting where the one above ends.
    for (int i = 0; i < rgHPL->Count(); ++i) {
        rgHPL->Button(i)->setFixedSize(160, 16);
        items.put(rgHPL->Button(i), 8, 15 + 16 * i);
    }
    // The check box is a child of the group, so Offer shows and hides it together with rgHPL.
    cbNamesID3v2 = new QCheckBox(QStringLiteral("Namen: ID3v2"), rgHPL);
    cbNamesID3v2->setObjectName(QStringLiteral("cbNamesID3v2"));
    cbNamesID3v2->setFixedSize(96, 16);
    cbNamesID3v2->setToolTip(QStringLiteral(
        "Angekreuzt: Interpret und Titel der Eintr\u00e4ge kommen aus dem ID3v2-Tag, bei einer Datei ohne ihn aus "
        "dem ID3v1-Tag.\nLeer: aus dem ID3v1-Tag, bei einer Datei ohne ihn aus dem ID3v2-Tag."));
    // At x 175, right of the items (which end at 8 + 160 = 168), on the row of the third item.
    items.put(cbNamesID3v2, 175, 47);
    // Starts on relative paths, so PathMode() has a selection from the start.
    rgHPL->SetItemIndex(0);
    // btHPL gets no parent and is not placed in the grid; the window lays it out, and Offer shows
    // or hides it together with the group.
    btHPL = new QPushButton(QStringLiteral("erstellen"));
    btHPL->setObjectName(QStringLiteral("btHPL"));
    btHPL->setFixedSize(75, 25);
    // Hidden until a scan calls Offer(true).
    Offer(false);
}

void PlaylistControls::Offer(bool shown)
{
    rgHPL->setVisible(shown);
    btHPL->setVisible(shown);
}

EntryNames PlaylistControls::Names() const
{
    return cbNamesID3v2->isChecked() ? EntryNames::ID3v2First : EntryNames::ID3v1First;
}

// The default branch covers index 0 and any other index the group might report.
PlaylistPathMode PlaylistControls::PathMode() const
{
    // The group always has one item selected.
    switch (rgHPL->ItemIndex()) {
    case 1: return PlaylistPathMode::Full;
    case 2: return PlaylistPathMode::NoDrive;
    default: return PlaylistPathMode::Relative;
    }
}

void PlaylistControls::Run(const std::u16string& folder)
{
    Tell(MakePlaylistHierarchie(folder));
}

bool PlaylistControls::MakePlaylistHierarchie(const std::u16string& folder)
{
    // The run reads with tag objects of its own, on a worker: the track panel's stay untouched.
    m_last = LastRun{};
    // While the run is on, Last() gives an empty record rather than the previous run's; the
    // results go into this local and are moved into m_last only after Start returns.
    LastRun run;
    WorkProgress progress;
    const PlaylistPathMode mode = PathMode();
    const EntryNames names = Names();
    bool written = false;
    // mode and names are read from the controls before Start, so the work reads no widget; the
    // lambda fills run and written by reference.
    const TLongWork::Outcome outcome = m_longWork.Start(QStringLiteral("PlayList erstellen"), progress, [&] {
        TID3v2Tag id3v2;
        TMpegInfo mpeg;
        TID3v1Tag id3v1;
        PlaylistWriter writer(mode, id3v2, mpeg, id3v1);
        writer.setProgress(&progress);
        writer.setEntryNames(names);
        // Each skipped entry is appended to run.skipped in the order the writer reports it.
        writer.setSkipHandler([&run](const PlaylistSkip& skip) { run.skipped.push_back(skip); });
        written = writer.writeHierarchy(folder);
        run.written = writer.playlistsWritten();
        run.cancelled = writer.wasCancelled();
    });
    // Any outcome but Done counts as cancelled, even when the writer did not stop by itself:
    // Closed with wasCancelled() false still gives cancelled true.
    run.cancelled = run.cancelled || outcome != TLongWork::Outcome::Done;
    run.windowClosed = outcome == TLongWork::Outcome::Closed;
    m_last = std::move(run);
    return written;
}

// Checks in order: a closed window or no dialogs means silence; a cancelled run reports its count
// and keeps the controls; a run that wrote nothing reports the unreadable folder; only then are
// the controls hidden and success or the skip list shown.
void PlaylistControls::Tell(bool anyWritten)
{
    // A window closed during the run has nobody left to tell.
    if (m_last.windowClosed || !m_dialogs)
        return;
    QWidget* owner = btHPL->window();
    if (m_last.cancelled) {
        // What was written stays; the controls stay for another run.
        m_dialogs->ShowMessage(owner, QStringLiteral("PlayList-Erstellung abgebrochen: %1 erstellt.")
                                          .arg(playlistCount(m_last.written)));
        return;
    }
    // Both must hold: writeHierarchy returned false and no playlist was counted. A run that
    // returned false but wrote two playlists below goes on to the success path.
    if (!anyWritten && m_last.written == 0) {
        m_dialogs->ShowMessage(owner, QStringLiteral("Keine PlayList erstellt: Verzeichnis kann nicht gelesen werden!"));
        return;
    }
    Offer(false);
    if (m_last.skipped.empty()) {
        m_dialogs->ShowMessage(owner, QStringLiteral("Hierarchische PlayList erfolgreich erstellt!\n\n") + ScanAgain);
        return;
    }
    // The lead names both counts; GermanListing then adds one line per skip with its path and
    // reason.
    const QString lead = QStringLiteral("%1 erstellt, %2 \u00fcbersprungen:\n")
                             .arg(playlistCount(m_last.written),
                                  GermanCount(m_last.skipped.size(), QStringLiteral("Eintrag"),
                                              QStringLiteral("Eintr\u00e4ge")));
    m_dialogs->ShowMessage(owner, GermanListing(lead, m_last.skipped, [](const PlaylistSkip& skip) {
                                      return QStringLiteral("%1 (%2)").arg(QString::fromStdU16String(skip.path),
                                                                          GermanSkipReason(skip));
                                  }) + QStringLiteral("\n\n") + ScanAgain);
}

// Uses the controls' current path form and naming, but the caller's tag objects, unlike the run,
// which makes its own; trackEntryText renders the writer's entry as text.
std::u16string PlaylistControls::PlayListString(const std::u16string& mp3name, TID3v2Tag& id3v2, TMpegInfo& mpeg,
                                                TID3v1Tag& id3v1) const
{
    PlaylistWriter writer(PathMode(), id3v2, mpeg, id3v1);
    writer.setEntryNames(Names());
    return trackEntryText(writer.trackEntry(mp3name));
}
