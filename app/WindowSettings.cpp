/*
 * Keeps the window's state in the user's settings store, under the organization and application
 * names passed to QSettings. Each method opens the store afresh through settings(). RememberedRoot
 * and TreeWidth return values with fallbacks. RestoreGeometry and RestoreChoices set a control
 * only where a usable value is kept, so controls keep their defaults on a first run. Store writes
 * every value back; entry names are written only when that check box exists.
 */
#include "app/WindowSettings.h"

#include "app/WindowControls.h"
#include "platform/FileSystem.h"
#include "util/UFolders.h"

#include <QCheckBox>
#include <QSettings>
#include <QSplitter>
#include <QWidget>

namespace {

// Every call opens the same native per-user store, so a value that Store sets can be read by a
// later call.
QSettings settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tanvik"),
                     QStringLiteral("Liedwerk"));
}

const QString KeyRoot = QStringLiteral("Ausgangsordner");
const QString KeyGeometry = QStringLiteral("Fenster/Geometrie");
const QString KeyTreeWidth = QStringLiteral("Fenster/Baumbreite");
const QString KeyMp3 = QStringLiteral("Formate/mp3");
const QString KeyWma = QStringLiteral("Formate/wma");
const QString KeyOgg = QStringLiteral("Formate/ogg");
const QString KeyPathMode = QStringLiteral("PlayList/Pfade");
const QString KeyEntryNames = QStringLiteral("PlayList/Namen");
// How the entry names are kept: the tag that names them first.
const QString NamesID3v1First = QStringLiteral("ID3v1");
// The check box state is stored as one of these two words rather than as a bool, so a value that
// is neither is ignored on restore.
const QString NamesID3v2First = QStringLiteral("ID3v2");

} // namespace

std::u16string WindowSettings::RememberedRoot() const
{
    // An empty value, or a folder that no longer exists, falls through to the music folder and
    // then to the home folder.
    const std::u16string last = settings().value(KeyRoot).toString().toStdU16String();
    if (!last.empty() && platform::folderExists(last))
        return last;
    const std::u16string music = GetMyMusic();
    if (!music.empty() && platform::folderExists(music))
        return music;
    return platform::homeFolder();
}

void WindowSettings::RestoreGeometry() const
{
    // An empty value, from a missing key, leaves the window at its default place and size.
    if (const QByteArray geometry = settings().value(KeyGeometry).toByteArray(); !geometry.isEmpty())
        m_controls.window->restoreGeometry(geometry);
}

int WindowSettings::TreeWidth(int otherwise) const
{
    // The default -1 covers a missing key; a stored 0 (a collapsed tree) also gives otherwise,
    // since only widths above 0 count.
    const int tree = settings().value(KeyTreeWidth, -1).toInt();
    return tree > 0 ? tree : otherwise;
}

void WindowSettings::RestoreChoices() const
{
    const QSettings kept = settings();
    // Only keys that are present change their box; a missing key keeps the box's current state.
    for (const auto& [key, box] : {std::pair{KeyMp3, m_controls.mp3}, std::pair{KeyWma, m_controls.wma},
                                   std::pair{KeyOgg, m_controls.ogg}})
        if (kept.contains(key))
            box->setChecked(kept.value(key).toBool());
    // An index outside the group is ignored, e.g. a stored 4 when the group has 3 items.
    if (const int mode = kept.value(KeyPathMode, -1).toInt(); mode >= 0 && mode < m_controls.pathMode->Count())
        m_controls.pathMode->SetItemIndex(mode);
    if (m_controls.entryNamesID3v2) {
        const QString names = kept.value(KeyEntryNames).toString();
        // A missing key reads as an empty string, which matches neither word and leaves the box as
        // it is.
        if (names == NamesID3v1First || names == NamesID3v2First)
            m_controls.entryNamesID3v2->setChecked(names == NamesID3v2First);
    }
}

void WindowSettings::Store(const std::u16string& root) const
{
    QSettings kept = settings();
    kept.setValue(KeyRoot, QString::fromStdU16String(root));
    kept.setValue(KeyGeometry, m_controls.window->saveGeometry());
    // value(0) gives 0 for a splitter with no parts, which TreeWidth later treats as nothing kept.
    kept.setValue(KeyTreeWidth, m_controls.splitter->sizes().value(0));
    kept.setValue(KeyMp3, m_controls.mp3->isChecked());
    kept.setValue(KeyWma, m_controls.wma->isChecked());
    kept.setValue(KeyOgg, m_controls.ogg->isChecked());
    kept.setValue(KeyPathMode, m_controls.pathMode->ItemIndex());
    if (m_controls.entryNamesID3v2)
        kept.setValue(KeyEntryNames, m_controls.entryNamesID3v2->isChecked() ? NamesID3v2First : NamesID3v1First);
}
