// Start-up of the window program: the application object, the main window, the message loop.
#include "app/Unit1.h"

#include "platform/FileSystem.h"
#include "platform/Notice.h"
#include "platform/VersionInfo.h"

#include <QApplication>
#include <QTimer>

#include <string>
#include <vector>

// The program file's own version information: file version from the build, product version
// 1.0.0.0, German (0x0407) with code page 1252. GetVersion reads it back from this file.
// Notes are 4-byte aligned; without alignas the compiler may align a 44-byte object to 32.
[[gnu::used, gnu::section(".note.liedwerk.version")]] alignas(4) constexpr platform::VersionNote ProgramVersionInfo =
    platform::makeVersionNote(LIEDWERK_FILE_VERSION, 1, 0, 0, 0, 0x0407, 1252);

int main(int argc, char* argv[])
{
    // 1. The application object takes Qt's own options out of argv. Every top-level window
    //    has its own taskbar button, so step 2 needs nothing here.
    QApplication Application(argc, argv);
    Application.setApplicationName(QStringLiteral("Liedwerk"));
    Application.setOrganizationName(QStringLiteral("Tanvik"));
    // The desktop finds the window's .desktop file (and so its icon and name) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("de.tanvik.liedwerk"));
    Application.setWindowIcon(LoadIconResource(QStringLiteral("mainicon")));
    // The standard dialogs speak the window's language.
    InstallGermanTranslations();

    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(platform::fromNativePath(argv[i]));

    // 3. Creating the window runs FormCreate.
    TForm1 Form1(std::move(arguments));
    // The tag library's error notices appear as the window's error box.
    const platform::NoticeHook previousHook = platform::setNoticeHook(Form1.NoticeHook());
    Form1.show();
    // A folder named on the command line is scanned as soon as the window is there.
    QTimer::singleShot(0, &Form1, [&Form1] { Form1.ScanArgumentFolder(); });
    // 4. The message loop runs until the window is closed.
    const int result = Application.exec();
    platform::setNoticeHook(previousHook);
    return result;
}
