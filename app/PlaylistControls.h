#pragma once
// The hierarchical playlist of the window: the path form (rgHPL) and the button "erstellen"
// (btHPL) of the top panel, shown after a scan, and the run they start. The run writes a
// "playlist.m3u" into a folder and every folder below it through the playlist unit that
// `liedtags playlists` runs too, on a worker, with tag objects of its own. Inside the group, under
// the button, cbNamesID3v2 chooses the tag that names the entries first.
#include "util/PlaylistWriter.h"

#include <QObject>
#include <QString>

#include <string>
#include <vector>

class QCheckBox;
class QPushButton;
class TID3v1Tag;
class TID3v2Tag;
class TLongWork;
class TMpegInfo;
class TRadioGroup;
class TWindowDialogs;
class QWidget;

class PlaylistControls : public QObject {
    Q_OBJECT
public:
    // The controls are made without a parent; the window puts them into its layouts.
    PlaylistControls(TLongWork& longWork, QObject* parent = nullptr);

    void SetDialogs(TWindowDialogs* dialogs) { m_dialogs = dialogs; }

    TRadioGroup* rgHPL;   // the path form of the playlists
    QPushButton* btHPL;   // writes them
    QCheckBox* cbNamesID3v2;   // artist and title from ID3v2 first, else from ID3v1 first

    // Shows or hides both controls: after a scan, after a run.
    void Offer(bool shown);
    PlaylistPathMode PathMode() const;
    EntryNames Names() const;

    // Writes the playlists of folder and of every folder below it and says how it went; the
    // controls are hidden after a run that was not cancelled and could list the folder.
    void Run(const std::u16string& folder);
    // The run itself, without a word: false when the folder got no playlist.
    bool MakePlaylistHierarchie(const std::u16string& folder);
    // One MP3 file's entry, read into the given tag objects.
    std::u16string PlayListString(const std::u16string& mp3name, TID3v2Tag& id3v2, TMpegInfo& mpeg,
                                  TID3v1Tag& id3v1) const;

    // What the last run did.
    struct LastRun {
        int written = 0;
        bool cancelled = false;
        bool windowClosed = false;   // cancelled by closing the window
        std::vector<PlaylistSkip> skipped;
    };
    const LastRun& Last() const { return m_last; }

private:
    void Tell(bool anyWritten);

    TLongWork& m_longWork;
    TWindowDialogs* m_dialogs = nullptr;
    LastRun m_last;
};
