// The hierarchical playlist of the window: the button "erstellen" writes a "playlist.m3u" into
// the folder of the edit box and every folder below it, through the playlist unit that
// `liedtags playlists` runs too.
#include "app/Unit1.h"

#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Mpeg.h"
#include "util/PlaylistWriter.h"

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

} // namespace

void TForm1::WirePlaylist()
{
    connect(btHPL, &QPushButton::clicked, this, [this] { RunHandler([this] { btHPLClick(btHPL); }); });
}

void TForm1::btHPLClick(QObject* /*Sender*/)
{
    // The folder the edit box shows, which need not be the one scanned last. An error that
    // ends the run leaves the controls as they are, for the handler's error box.
    if (!MakePlaylistHierarchie(edRoot->text().toStdU16String())) {
        Dialogs().ShowMessage(this, QStringLiteral("Keine PlayList erstellt: Verzeichnis kann nicht "
                                                   "gelesen werden!"));
        return;
    }
    rgHPL->hide();
    btHPL->hide();
    Dialogs().ShowMessage(this, QStringLiteral("Hierarchische PlayList erfolgreich erstellt!\n\n"
                                               "Vor nochmaliger Anwendung Verzeichnis neu scannen!"));
}

bool TForm1::MakePlaylistHierarchie(const std::u16string& Verzeichnis)
{
    // The writer applies is_mp3's test (IsMp3File) to the stream it reads each file from, so
    // that every file is opened once.
    PlaylistWriter writer(pathMode(rgHPL), *Id3v2Tag, *mpegInfo, *Id3v1Tag);
    return writer.writeHierarchy(Verzeichnis);
}

std::u16string TForm1::PlayListString(const std::u16string& mp3name)
{
    PlaylistWriter writer(pathMode(rgHPL), *Id3v2Tag, *mpegInfo, *Id3v1Tag);
    return trackEntryText(writer.trackEntry(mp3name));
}
