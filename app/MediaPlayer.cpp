#include "app/MediaPlayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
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
        // Keep the backend's last signals away from a half-destroyed widget.
        m_player->disconnect(this);
        m_player->stop();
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
        if (status == QMediaPlayer::InvalidMedia && isOpen() && m_player->error() == QMediaPlayer::NoError)
            reportError(QStringLiteral("Das Format wird nicht unterstützt."));
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
        if (error == QMediaPlayer::NoError || !isOpen())
            return;
        reportError(text.isEmpty() ? QStringLiteral("Unbekannter Fehler des Medienwiedergabegeräts.") : text);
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
    ensurePlayer();
    // Set the mode first: the backend may answer setSource with an error at once.
    setMode(Mode::Stopped);
    m_player->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void MediaPlayer::close()
{
    if (!isOpen())
        return;
    setMode(Mode::NotOpen);
    m_player->stop();
    m_player->setSource(QUrl());
}

void MediaPlayer::reportError(const QString& text)
{
    const QString name = m_fileName;
    close();
    emit errorOccurred(QStringLiteral("Die Datei \"%1\" kann nicht abgespielt werden: %2").arg(name, text));
}

void MediaPlayer::play()
{
    if (isOpen())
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
    m_player->stop();
    m_player->setPosition(0);
}

void MediaPlayer::next()
{
    if (isOpen() && m_player->duration() > 0)
        m_player->setPosition(m_player->duration());
}

void MediaPlayer::previous()
{
    if (isOpen())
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
    if (!isOpen())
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
        button(seek)->setEnabled(open);
    // A file player has nothing to record on and no medium to eject.
    button(Button::Record)->setEnabled(false);
    button(Button::Eject)->setEnabled(false);
}
