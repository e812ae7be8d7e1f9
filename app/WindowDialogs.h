#pragma once
// The modal boxes and the folder dialog of the window behind one small interface, so that the
// tests answer them in place of a person (tests/support/WindowTestSupport.h).
#include <QString>

class QWidget;

class TWindowDialogs {
public:
    virtual ~TWindowDialogs() = default;
    // A plain message with an OK button.
    virtual void ShowMessage(QWidget* owner, const QString& text);
    // An error message with the error icon and an OK button.
    virtual void ShowError(QWidget* owner, const QString& caption, const QString& text);
    // A question answered with yes (true) or no.
    virtual bool AskYesNo(QWidget* owner, const QString& caption, const QString& text);
    // The question about unsaved edits, with the buttons Speichern, Verwerfen and Abbrechen.
    enum class SaveAnswer { Save, Discard, Cancel };
    virtual SaveAnswer AskSaveChanges(QWidget* owner, const QString& caption, const QString& text);
    // The folder dialog, starting at `folder`; true and the chosen folder in `folder` when the
    // user confirms, false and `folder` unchanged when the user cancels.
    virtual bool SelectDirectory(QWidget* owner, const QString& caption, QString& folder);
    // The file dialog for a file to read (OpenFile) or to write (SaveFile, which asks before
    // it replaces a file), starting at `path`, offering the files of Qt's name filter `filter`;
    // as SelectDirectory, true and the chosen file in `path` when the user confirms.
    virtual bool OpenFile(QWidget* owner, const QString& caption, const QString& filter, QString& path);
    virtual bool SaveFile(QWidget* owner, const QString& caption, const QString& filter, QString& path);
};

// The folder dialog behind SelectDirectory: Qt's own folder dialog, which
// also accepts the typed path of a folder that does not exist yet.
bool ChooseFolder(QWidget* owner, const QString& caption, QString& folder);
