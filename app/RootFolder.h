#pragma once
// The root folder row of the top panel: the label, the edit box edRoot in which the user types
// the folder of the next scan (taken when the box is left), and the button BitBtn1 that chooses
// it in a folder dialog, which may also create it.
#include <QObject>
#include <QString>

#include <optional>
#include <string>

class QLabel;
class QPushButton;
class TEdit;
class TWindowDialogs;

class RootFolder : public QObject {
    Q_OBJECT
public:
    // The controls are made without a parent; the window puts them into its layouts.
    explicit RootFolder(QObject* parent = nullptr);

    void SetDialogs(TWindowDialogs* dialogs) { m_dialogs = dialogs; }

    QLabel* lbRoot;
    TEdit* edRoot;
    QPushButton* BitBtn1;   // opens the folder dialog

    // The folder typed into the box when it names an existing folder, as typed; otherwise the
    // message "Verzeichnis existiert nicht!" and the focus back in the box, and nothing.
    std::optional<std::u16string> Typed();
    // The folder chosen in the dialog that starts at root, shown in the box; nothing when the
    // user cancels (or a new folder could not be made).
    std::optional<std::u16string> Choose(const std::u16string& root);

private:
    TWindowDialogs* m_dialogs = nullptr;
};
