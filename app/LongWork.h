#pragma once
// Long work of the window (the scan's file-system work, a playlist run) on a worker thread.
// The window keeps answering while it runs: a progress dialog appears after half a second
// with the folders and files done, the current folder and a Cancel button, and the call
// returns when the work has ended, so the handler that started it goes on as before.
#include "util/WorkProgress.h"

#include <QString>

#include <chrono>
#include <functional>

class QWidget;

class TLongWork {
public:
    // How long a run may take before the progress dialog shows.
    static constexpr std::chrono::milliseconds DialogDelay{500};

    // Runs work on a worker thread with progress, and waits for it while the window's events
    // go on. The progress dialog (objectName "ProgressDialog", a child of owner) carries
    // title. When the event loop is told to quit meanwhile (the program ends), the run is
    // cancelled and waited for. An error that work raises is raised again here.
    // Closing owner meanwhile cancels the run as well.
    enum class Outcome { Done, Cancelled, Closed };
    static Outcome Run(QWidget* owner, const QString& title, WorkProgress& progress,
                       const std::function<void()>& work,
                       std::chrono::milliseconds dialogDelay = DialogDelay);

    // The dialog's text for a snapshot: folders and files done, and the current folder.
    static QString ProgressText(const WorkProgress::Snapshot& shot);
};
