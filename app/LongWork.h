#pragma once
// Long work of the window (the scan's file-system work, a playlist run) on a worker thread.
// The window keeps answering while it runs: a progress dialog appears after half a second
// with the folders and files done, the current folder and a Cancel button, and the call
// returns when the work has ended, so the handler that started it goes on as before.
#include "util/WorkProgress.h"

#include <QString>

#include <chrono>
#include <functional>
#include <vector>

class QWidget;
class WindowNotices;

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
    // The dialog's words for a snapshot of the run.
    using ProgressWords = std::function<QString(const WorkProgress::Snapshot&)>;
    static Outcome Run(QWidget* owner, const QString& title, WorkProgress& progress,
                       const std::function<void()>& work,
                       std::chrono::milliseconds dialogDelay = DialogDelay, const ProgressWords& words = {});

    // The dialog's text for a snapshot: folders and files done, and the current folder.
    static QString ProgressText(const WorkProgress::Snapshot& shot);

    // ---- the window's long runs, one at a time
    // owner shows the progress dialog; the notices that a run raises on its worker are shown
    // when it is done.
    TLongWork(QWidget* owner, WindowNotices& notices) : m_owner(owner), m_notices(notices) {}
    // Controls that start a run: disabled while any runs, then as they were.
    void Lock(std::vector<QWidget*> controls) { m_locked = std::move(controls); }
    // Runs work off the window's thread with progress, as Run does.
    // words: the dialog's text (by default ProgressText's).
    Outcome Start(const QString& title, WorkProgress& progress, const std::function<void()>& work,
                  const ProgressWords& words = {});
    bool IsBusy() const { return m_busy; }

    // Test seams: runs on the worker before each file of the next runs; how long a run may
    // take before its progress dialog shows.
    std::function<void()> ItemHook;
    std::chrono::milliseconds ProgressDialogDelay = DialogDelay;

private:
    QWidget* m_owner;
    WindowNotices& m_notices;
    std::vector<QWidget*> m_locked;
    bool m_busy = false;
};
