// The hierarchical playlist of the window: the button "erstellen" writes a "playlist.m3u" into
// the folder of the edit box and every folder below it, through the playlist unit that
// `liedtags playlists` runs too.
#include "app/Unit1.h"

#include "app/GermanTexts.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Mpeg.h"
#include "util/PlaylistWriter.h"
#include "util/WorkProgress.h"

#include <QPushButton>

namespace {

// The path form chosen in rgHPL; the group always has one item selected.
PlaylistPathMode pathMode(const TRadioGroup* group)
{
    switch (group->ItemIndex()) {
    case 1: return PlaylistPathMode::Full;
    case 2: return PlaylistPathMode::NoDrive;
    default: return PlaylistPathMode::Relative;
    }
}

QString playlistCount(int written)
{
    return GermanCount(static_cast<std::size_t>(written), QStringLiteral("Playlist"), QStringLiteral("Playlisten"));
}

} // namespace

void TForm1::WirePlaylist()
{
    connect(btHPL, &QPushButton::clicked, this, [this] { RunHandler([this] { btHPLClick(btHPL); }); });
}

void TForm1::btHPLClick(QObject* /*Sender*/)
{
    // The folder the edit box shows, which need not be the one scanned last.
    const bool anyWritten = MakePlaylistHierarchie(edRoot->text().toStdU16String());
    const TPlaylistRun& run = m_lastPlaylistRun;
    // A window closed during the run has nobody left to tell.
    if (run.windowClosed)
        return;
    if (run.cancelled) {
        // What was written stays; the controls stay for another run.
        Dialogs().ShowMessage(this, QStringLiteral("PlayList-Erstellung abgebrochen: %1 erstellt.")
                                        .arg(playlistCount(run.written)));
        return;
    }
    if (!anyWritten && run.written == 0) {
        Dialogs().ShowMessage(this, QStringLiteral("Keine PlayList erstellt: Verzeichnis kann nicht "
                                                   "gelesen werden!"));
        return;
    }
    rgHPL->hide();
    btHPL->hide();
    if (run.skipped.empty()) {
        Dialogs().ShowMessage(this, QStringLiteral("Hierarchische PlayList erfolgreich erstellt!\n\n"
                                                   "Vor nochmaliger Anwendung Verzeichnis neu scannen!"));
        return;
    }
    constexpr std::size_t Named = 5;
    QString text = QStringLiteral("%1 erstellt, %2 \u00fcbersprungen:\n")
                       .arg(playlistCount(run.written),
                            GermanCount(run.skipped.size(), QStringLiteral("Eintrag"),
                                        QStringLiteral("Eintr\u00e4ge")));
    for (std::size_t i = 0; i < run.skipped.size() && i < Named; ++i)
        text += QStringLiteral("\n%1 (%2)").arg(QString::fromStdU16String(run.skipped[i].path),
                                               GermanSkipReason(run.skipped[i]));
    if (run.skipped.size() > Named)
        text += QStringLiteral("\n\u2026");
    text += QStringLiteral("\n\nVor nochmaliger Anwendung Verzeichnis neu scannen!");
    Dialogs().ShowMessage(this, text);
}

bool TForm1::MakePlaylistHierarchie(const std::u16string& Verzeichnis)
{
    // The run reads with tag objects of its own, on a worker: the track panel's stay untouched.
    m_lastPlaylistRun = TPlaylistRun{};
    TPlaylistRun run;
    WorkProgress progress;
    progress.setItemHook(WorkItemHook);
    const PlaylistPathMode mode = pathMode(rgHPL);
    bool written = false;
    const TLongWork::Outcome outcome = RunLongWork(QStringLiteral("PlayList erstellen"), progress, [&] {
        TID3v2Tag id3v2;
        TMpegInfo mpeg;
        TID3v1Tag id3v1;
        PlaylistWriter writer(mode, id3v2, mpeg, id3v1);
        writer.setProgress(&progress);
        writer.setSkipHandler([&run](const PlaylistSkip& skip) { run.skipped.push_back(skip); });
        written = writer.writeHierarchy(Verzeichnis);
        run.written = writer.playlistsWritten();
        run.cancelled = writer.wasCancelled();
    });
    run.cancelled = run.cancelled || outcome != TLongWork::Outcome::Done;
    run.windowClosed = outcome == TLongWork::Outcome::Closed;
    m_lastPlaylistRun = std::move(run);
    return written;
}

std::u16string TForm1::PlayListString(const std::u16string& mp3name)
{
    PlaylistWriter writer(pathMode(rgHPL), *Id3v2Tag, *mpegInfo, *Id3v1Tag);
    return trackEntryText(writer.trackEntry(mp3name));
}
