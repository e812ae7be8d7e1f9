#pragma once
// What the window remembers between runs, in the system's store for settings (on Linux
// ~/.config/Tanvik/Liedwerk.conf, on Windows the registry under HKCU\Software\Tanvik): the root
// folder, the window's place and size, the tree's width, the format check boxes, the path form
// of the playlists and the tag that names their entries first. It is stored when the window
// closes and after every scan, so a new root folder is kept even when the program does not end
// as it should.
#include <string>

class QCheckBox;
class QSplitter;
class QWidget;
class TRadioGroup;

class WindowSettings {
public:
    // The controls whose state is kept.
    struct Controls {
        QWidget* window;
        QSplitter* splitter;   // its first part is the tree
        QCheckBox* mp3;
        QCheckBox* wma;
        QCheckBox* ogg;
        TRadioGroup* pathMode;
        QCheckBox* entryNamesID3v2 = nullptr;   // the playlists' names from ID3v2 first
    };
    explicit WindowSettings(Controls controls) : m_controls(controls) {}

    // The root folder without a usable argument: the last one, else the user's music folder,
    // else the home folder, whichever exists first.
    std::u16string RememberedRoot() const;
    // Gives the window the place and size it had; nothing where none was kept.
    void RestoreGeometry() const;
    // The tree's width as it was kept, else otherwise.
    int TreeWidth(int otherwise) const;
    // Gives the check boxes, the path form and the entry names what was kept; one that nothing
    // was kept for stays as it is.
    void RestoreChoices() const;
    void Store(const std::u16string& root) const;

private:
    Controls m_controls;
};
