/*
 * Makes the three controls of the root-folder row without parents and turns what the user types or
 * picks into a folder path. Typed checks the edit box's text against the file system; Choose goes
 * through the dialogs object, may create the folder, and writes the result back into the box. Both
 * return nothing when no usable folder results, and both need SetDialogs for their messages.
 */
#include "app/RootFolder.h"

#include "app/WindowControls.h"
#include "app/WindowDialogs.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

RootFolder::RootFolder(QObject* parent) : QObject(parent)
{
    lbRoot = new QLabel(QStringLiteral("Ausgangsordner ausw\u00e4hlen oder editieren"));
    lbRoot->setObjectName(QStringLiteral("lbRoot"));
    edRoot = new TEdit;
    edRoot->setObjectName(QStringLiteral("edRoot"));
    edRoot->setFixedHeight(21);
    BitBtn1 = new QPushButton;
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setFixedSize(27, 25);
    BitBtn1->setIconSize(QSize(16, 16));
}

std::optional<std::u16string> RootFolder::Typed()
{
    const std::u16string text = edRoot->text().toStdU16String();
    if (platform::folderExists(text))
        return text;   // as typed, a trailing delimiter included
    if (m_dialogs)
        m_dialogs->ShowMessage(edRoot->window(), QStringLiteral("Verzeichnis existiert nicht!"));
    // The focus returns to the box even when no dialogs are set, so the user can correct the text.
    edRoot->setFocus(Qt::OtherFocusReason);
    return std::nullopt;
}

std::optional<std::u16string> RootFolder::Choose(const std::u16string& root)
{
    // Without dialogs there is no folder dialog: nothing is chosen and the box stays untouched.
    if (!m_dialogs)
        return std::nullopt;
    QWidget* owner = edRoot->window();
    QString folder = QString::fromStdU16String(root);
    // folder goes in as root and, when the dialog is confirmed, holds the chosen path.
    bool confirmed = m_dialogs->SelectDirectory(owner, QStringLiteral("Ausgangsordner ausw\u00e4hlen"), folder);
    if (confirmed && !QDir(folder).exists()) {
        // A typed folder that does not exist yet is created once the user agrees.
        confirmed = m_dialogs->AskYesNo(owner, QStringLiteral("Ordner anlegen"),
                                        QStringLiteral("Der Ordner \"%1\" existiert nicht.\n"
                                                       "Soll er angelegt werden?").arg(folder));
        // mkpath also creates missing parent folders; when it fails, an error is shown and the
        // choice counts as cancelled.
        if (confirmed && !QDir().mkpath(folder)) {
            m_dialogs->ShowError(owner, owner->windowTitle(),
                                 QStringLiteral("Der Ordner \"%1\" konnte nicht angelegt werden.").arg(folder));
            confirmed = false;
        }
    }
    if (!confirmed)
        return std::nullopt;   // the box stays as it was
    // The box shows the folder as the dialog returned it, which is also the value returned.
    edRoot->setText(folder);
    return folder.toStdU16String();
}
