/*
 * Puts the dialog interface on Qt's modal message boxes and file dialogs. Each method builds its
 * dialog, runs it with exec() and turns the button pressed into a bool or a SaveAnswer. The
 * methods that take a path write it back only when the user confirms and something was chosen.
 * SelectDirectory goes through ChooseFolder to the local FolderDialog, whose accept() lets the
 * typed path of a missing folder close the dialog.
 */
#include "app/WindowDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Qt's folder dialog refuses a typed folder that does not exist. This one lets it through, so
// that the root folder row can offer to create it.
class FolderDialog : public QFileDialog {
public:
    FolderDialog(QWidget* owner, const QString& caption, const QString& folder)
        : QFileDialog(owner, caption, folder)
    {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
        // accept() below is the Qt dialog's; a native dialog would not call it.
        setOption(QFileDialog::DontUseNativeDialog);
    }

protected:
    // With exactly one selected path that does not exist, QDialog::accept() closes the dialog as
    // Accepted and skips QFileDialog's own checks; any other selection gets Qt's usual handling.
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && !QFileInfo::exists(chosen.front()))
            QDialog::accept();
        else
            QFileDialog::accept();
    }
};

} // namespace

void TWindowDialogs::ShowMessage(QWidget* owner, const QString& text)
{
    // The box's title is the application's display name, since this call takes no caption.
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, owner);
    box.exec();
}

void TWindowDialogs::ShowError(QWidget* owner, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
    box.exec();
}

bool TWindowDialogs::AskYesNo(QWidget* owner, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    return box.exec() == QMessageBox::Yes;
}

TWindowDialogs::SaveAnswer TWindowDialogs::AskSaveChanges(QWidget* owner, const QString& caption,
                                                          const QString& text)
{
    // NoButton starts the box empty, so the only buttons are the three added below with their
    // roles.
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, owner);
    QPushButton* save = box.addButton(QStringLiteral("Speichern"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Verwerfen"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    // Esc clicks cancel, so pressing Esc also returns Cancel.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return SaveAnswer::Save;
    if (box.clickedButton() == discard)
        return SaveAnswer::Discard;
    // Any button other than save or discard ends here, including a null clickedButton().
    return SaveAnswer::Cancel;
}

bool TWindowDialogs::SelectDirectory(QWidget* owner, const QString& caption, QString& folder)
{
    return ChooseFolder(owner, caption, folder);
}

bool TWindowDialogs::OpenFile(QWidget* owner, const QString& caption, const QString& filter, QString& path)
{
    // An empty result means the dialog was cancelled, so path keeps its old value.
    const QString chosen = QFileDialog::getOpenFileName(owner, caption, path, filter);
    if (chosen.isEmpty())
        return false;
    path = chosen;
    return true;
}

bool TWindowDialogs::SaveFile(QWidget* owner, const QString& caption, const QString& filter, QString& path)
{
    const QString chosen = QFileDialog::getSaveFileName(owner, caption, path, filter);
    if (chosen.isEmpty())
        return false;
    path = chosen;
    return true;
}

bool ChooseFolder(QWidget* owner, const QString& caption, QString& folder)
{
    FolderDialog dialog(owner, caption, folder);
    // A cancelled dialog leaves folder as it was.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    // cleanPath gives one form for the same folder, e.g. "/music/x/../neu/" becomes "/music/neu".
    folder = QDir::cleanPath(chosen.front());
    return true;
}
