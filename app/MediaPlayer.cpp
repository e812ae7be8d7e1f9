#include "app/MediaPlayer.h"

#include <QAudioOutput>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace {

// Record and eject have no standard icon in QStyle; they are drawn here.
QIcon drawnIcon(MediaPlayer::Button which)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (which == MediaPlayer::Button::Record) {
        painter.setBrush(QColor(0xc0, 0x20, 0x20));
        painter.drawEllipse(QRectF(3, 3, 10, 10));
    } else {
        painter.setBrush(QColor(0x30, 0x30, 0x30));
        QPainterPath triangle;
        triangle.moveTo(8, 2);
        triangle.lineTo(14, 9);
        triangle.lineTo(2, 9);
        triangle.closeSubpath();
        painter.drawPath(triangle);
        painter.drawRect(QRectF(2, 11, 12, 3));
    }
    return QIcon(pixmap);
}

struct ButtonInfo {
    const char* objectName;
    const char* toolTip;
    QStyle::StandardPixmap icon;  // SP_CustomBase: drawn by drawnIcon
};

// In the order of MediaPlayer::Button.
const ButtonInfo buttonInfos[MediaPlayer::ButtonCount] = {
    {"btPlay", "Abspielen", QStyle::SP_MediaPlay},
    {"btPause", "Pause", QStyle::SP_MediaPause},
    {"btStop", "Stopp", QStyle::SP_MediaStop},
    {"btNext", "Zum Ende", QStyle::SP_MediaSkipForward},
    {"btPrev", "Zum Anfang", QStyle::SP_MediaSkipBackward},
    {"btStep", "Vorwärts", QStyle::SP_MediaSeekForward},
    {"btBack", "Rückwärts", QStyle::SP_MediaSeekBackward},
    {"btRecord", "Aufnahme", QStyle::SP_CustomBase},
    {"btEject", "Auswerfen", QStyle::SP_CustomBase},
};

} // namespace

MediaPlayer::MediaPlayer(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < ButtonCount; ++i) {
        const ButtonInfo& info = buttonInfos[i];
        auto* btn = new QToolButton(this);
        btn->setObjectName(QString::fromLatin1(info.objectName));
        btn->setToolTip(QString::fromUtf8(info.toolTip));
        btn->setIcon(info.icon == QStyle::SP_CustomBase ? drawnIcon(static_cast<Button>(i))
                                                        : style()->standardIcon(info.icon));
        btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        btn->setFocusPolicy(Qt::TabFocus);
        layout->addWidget(btn);
        m_buttons[i] = btn;
    }
    connect(button(Button::Play), &QToolButton::clicked, this, &MediaPlayer::play);
    connect(button(Button::Pause), &QToolButton::clicked, this, &MediaPlayer::pause);
    connect(button(Button::Stop), &QToolButton::clicked, this, &MediaPlayer::stop);
    connect(button(Button::Next), &QToolButton::clicked, this, &MediaPlayer::next);
    connect(button(Button::Prev), &QToolButton::clicked, this, &MediaPlayer::previous);
    connect(button(Button::Step), &QToolButton::clicked, this, &MediaPlayer::step);
    connect(button(Button::Back), &QToolButton::clicked, this, &MediaPlayer::back);
    updateButtons();
}

MediaPlayer::~MediaPlayer()
{
    if (m_player) {
        // Keep the backend's last signals away from a half-destroyed widget, and let it go of
        // the file before the file goes.
        m_player->disconnect(this);
        m_player->stop();
        m_player->setSourceDevice(nullptr);
        delete m_player;
    }
}

void MediaPlayer::ensurePlayer()
{
    if (m_player)
        return;
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(m_player);
    m_player->setAudioOutput(m_audio);

    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        if (!isOpen())
            return;
        switch (state) {
        case QMediaPlayer::PlayingState: setMode(Mode::Playing); break;
        case QMediaPlayer::PausedState: setMode(Mode::Paused); break;
        case QMediaPlayer::StoppedState: setMode(Mode::Stopped); break;
        }
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (!isOpen())
            return;
        if (status == QMediaPlayer::InvalidMedia) {
            reportError(m_player->error() == QMediaPlayer::NoError
                            ? QMediaPlayer::FormatError
                            : classify(m_player->error(), m_player->errorString()));
            return;
        }
        if (m_loading && status != QMediaPlayer::LoadingMedia && status != QMediaPlayer::NoMedia)
            loaded();
    });
    // The backend's own texts are English and name its plug-ins; the window says it in German.
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
        if (error == QMediaPlayer::NoError || !isOpen())
            return;
        reportError(classify(error, text));
    });
}

void MediaPlayer::open()
{
    close();
    const QFileInfo info(m_fileName);
    if (m_fileName.isEmpty() || !info.isFile()) {
        emit errorOccurred(QStringLiteral("Die Datei \"%1\" wurde nicht gefunden.").arg(m_fileName));
        return;
    }
    auto file = std::make_unique<QFile>(info.absoluteFilePath());
    if (!file->open(QIODevice::ReadOnly)) {
        // The file's own error text is English; the window says it in German by its kind.
        emit errorOccurred(QStringLiteral("Die Datei \"%1\" kann nicht ge\u00f6ffnet werden: %2")
                               .arg(m_fileName, file->error() == QFileDevice::PermissionsError
                                                    ? QStringLiteral("Zugriff verweigert.")
                                                    : QStringLiteral("Fehler beim \u00d6ffnen.")));
        return;
    }
    ensurePlayer();
    // Open from here on, while the backend is still to load the file.
    m_loading = true;
    setMode(Mode::Stopped);
    m_file = std::move(file);
    // The backend gets the file once the events of this moment are done, and only the last of
    // several files opened in a row: Qt 6.4's GStreamer player, set up again before it has
    // settled, may miss the stream's format and never play.
    QTimer::singleShot(0, this, [this, request = m_openRequest] {
        if (request == m_openRequest && isOpen())
            startLoading();
    });
}

void MediaPlayer::startLoading()
{
    // The file is fed through a device, not given by name. Given a name, the GStreamer backend
    // of Qt 6.4 starts reading in its own threads and then seeks, and that seek can deadlock
    // with the decoder thread connecting the audio output, which hangs the window. Read
    // through a device, the data comes from this thread, so the decoder cannot get there
    // while the source is being set.
    m_player->setSourceDevice(m_file.get(), QUrl::fromLocalFile(m_file->fileName()));
}

void MediaPlayer::close()
{
    if (!isOpen())
        return;
    m_loading = false;
    m_playWhenLoaded = false;
    ++m_openRequest;   // a load still waiting to start is dropped
    setMode(Mode::NotOpen);
    m_player->stop();
    m_player->setSourceDevice(nullptr);
    m_file.reset();
}

void MediaPlayer::reportError(QMediaPlayer::Error error)
{
    const QString name = m_fileName;
    close();   // a second report of the same failure finds the player closed and says nothing
    if (error == QMediaPlayer::FormatError) {
        // One message per kind of file and run: the next files of that kind would only repeat
        // it, whatever played in between.
        const QString kind = QFileInfo(name).suffix().toLower();
        if (m_unplayableKinds.contains(kind))
            return;
        m_unplayableKinds.insert(kind);
    }
    emit errorOccurred(QStringLiteral("Die Datei \"%1\" kann nicht abgespielt werden: %2").arg(name, errorText(error)));
}

QMediaPlayer::Error MediaPlayer::classify(QMediaPlayer::Error error, const QString& text)
{
    // Qt's GStreamer backend reports a missing decoder, and a stream of a type it does not know
    // at all, as a resource error; only its text tells them from an unreadable file.
    if (text.contains(QLatin1String("missing a plug-in"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("Cannot play stream of type"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("Could not determine type of stream"), Qt::CaseInsensitive))
        return QMediaPlayer::FormatError;
    return error;
}

QString MediaPlayer::errorText(QMediaPlayer::Error error)
{
    switch (error) {
    case QMediaPlayer::FormatError:
        return QStringLiteral("Dieses Format kann auf diesem System nicht wiedergegeben werden "
                              "(es fehlt ein Wiedergabe-Modul, etwa aus den Paketen gstreamer1.0-libav "
                              "oder gstreamer1.0-plugins-ugly).");
    case QMediaPlayer::ResourceError:
        return QStringLiteral("Die Datei kann nicht gelesen werden oder ist besch\u00e4digt.");
    case QMediaPlayer::NetworkError:
        return QStringLiteral("Netzwerkfehler.");
    case QMediaPlayer::AccessDeniedError:
        return QStringLiteral("Zugriff verweigert.");
    default:
        return QStringLiteral("Unbekannter Fehler des Medienwiedergabeger\u00e4ts.");
    }
}

void MediaPlayer::loaded()
{
    m_loading = false;
    updateButtons();
    if (m_playWhenLoaded) {
        m_playWhenLoaded = false;
        m_player->play();
    }
}

void MediaPlayer::play()
{
    if (!isOpen())
        return;
    // Started while the backend is still setting the file up, Qt 6.4's GStreamer player may
    // link the decoder before it knows the stream's format and then never play. The press
    // takes effect once the file is loaded.
    if (m_loading)
        m_playWhenLoaded = true;
    else
        m_player->play();
}

void MediaPlayer::pause()
{
    if (m_mode == Mode::Playing)
        m_player->pause();
    else if (m_mode == Mode::Paused)
        m_player->play();
}

void MediaPlayer::stop()
{
    if (!isOpen())
        return;
    m_playWhenLoaded = false;
    m_player->stop();   // back to the start as well
}

void MediaPlayer::next()
{
    if (canSeek() && m_player->duration() > 0)
        m_player->setPosition(m_player->duration());
}

void MediaPlayer::previous()
{
    if (canSeek())
        m_player->setPosition(0);
}

void MediaPlayer::step()
{
    seekBy(std::max<qint64>(duration() / 10, 1000));
}

void MediaPlayer::back()
{
    seekBy(-std::max<qint64>(duration() / 10, 1000));
}

void MediaPlayer::seekBy(qint64 delta)
{
    if (!canSeek())
        return;
    qint64 target = std::max<qint64>(m_player->position() + delta, 0);
    if (m_player->duration() > 0)
        target = std::min(target, m_player->duration());
    m_player->setPosition(target);
}

qint64 MediaPlayer::position() const
{
    return isOpen() ? m_player->position() : 0;
}

qint64 MediaPlayer::duration() const
{
    return isOpen() ? m_player->duration() : 0;
}

void MediaPlayer::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    updateButtons();
    emit modeChanged(mode);
}

void MediaPlayer::updateButtons()
{
    const bool open = isOpen();
    button(Button::Play)->setEnabled(open && m_mode != Mode::Playing);
    button(Button::Pause)->setEnabled(m_mode == Mode::Playing || m_mode == Mode::Paused);
    button(Button::Stop)->setEnabled(m_mode == Mode::Playing || m_mode == Mode::Paused);
    for (Button seek : {Button::Next, Button::Prev, Button::Step, Button::Back})
        button(seek)->setEnabled(canSeek());
    // A file player has nothing to record on and no medium to eject.
    button(Button::Record)->setEnabled(false);
    button(Button::Eject)->setEnabled(false);
}
