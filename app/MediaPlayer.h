#pragma once
// The window's media player: a row of the classic device buttons (play, pause, stop, next,
// previous, step, back, record, eject) over Qt Multimedia.
//
// It behaves like a media-control device: a file name is given, open() loads the file without
// playing it, the buttons then drive it, and close() releases the file. Record and eject mean
// nothing for a file player; they stay visible and disabled. Errors of the media backend are
// passed on through errorOccurred(), so that the window shows them in its own error box.
//
// The Qt player is created on the first open(), so a window that never plays anything never
// starts the media backend. Without a sound device the player still loads and runs the file.
#include <QMediaPlayer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QAudioOutput;
class QFile;
class QToolButton;

class MediaPlayer : public QWidget {
    Q_OBJECT

public:
    enum class Button { Play, Pause, Stop, Next, Prev, Step, Back, Record, Eject };
    static constexpr int ButtonCount = 9;

    enum class Mode {
        NotOpen,   // no file loaded
        Stopped,   // loaded, at rest (also right after open())
        Playing,
        Paused
    };

    explicit MediaPlayer(QWidget* parent = nullptr);
    ~MediaPlayer() override;

    QString fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }

    // Loads fileName() without playing; an open file is closed first. A file that does not
    // exist, or that the backend cannot play, is reported through errorOccurred() and leaves
    // the player closed. The backend reports some errors only after open() has returned.
    void open();
    // Stops and releases the file. Does nothing when nothing is open.
    void close();
    bool isOpen() const { return m_mode != Mode::NotOpen; }
    Mode mode() const { return m_mode; }

    // The device commands behind the buttons. They do nothing when nothing is open; the moves
    // also do nothing while the file is still loading, and play then waits until it is loaded.
    void play();
    void pause();          // pauses while playing, resumes while paused
    void stop();           // stops and goes back to the start
    void next();           // to the end (a file holds one track)
    void previous();       // back to the start
    void step();           // forward by a tenth of the length
    void back();           // backward by a tenth of the length

    // Playing position and length in milliseconds (0 when nothing is open or not yet known).
    qint64 position() const;
    qint64 duration() const;

    QToolButton* button(Button which) const { return m_buttons[static_cast<int>(which)]; }

signals:
    // A message for the window's error box.
    void errorOccurred(const QString& message);
    void modeChanged(MediaPlayer::Mode mode);

private:
    void ensurePlayer();
    void startLoading();
    void loaded();
    // Open and loaded: positions mean something.
    bool canSeek() const { return isOpen() && !m_loading; }
    void setMode(Mode mode);
    void updateButtons();
    void seekBy(qint64 delta);
    // Closes the player and reports the error once: a kind of file that cannot be played at
    // all (a missing decoder) is reported for its first file of the run only.
    void reportError(QMediaPlayer::Error error);
    static QString errorText(QMediaPlayer::Error error);
    static QMediaPlayer::Error classify(QMediaPlayer::Error error, const QString& backendText);

    QString m_fileName;
    Mode m_mode = Mode::NotOpen;
    bool m_loading = false;          // opened, and the backend is still setting the file up
    bool m_playWhenLoaded = false;   // play was pressed while loading
    unsigned m_openRequest = 0;      // counts closings, so that a waiting load knows it is stale
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    std::unique_ptr<QFile> m_file;   // the open file that feeds the player
    std::array<QToolButton*, ButtonCount> m_buttons{};
    QSet<QString> m_unplayableKinds;   // file name suffixes reported as unplayable in this run
};
