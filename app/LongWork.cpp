#include "app/LongWork.h"

#include "app/WindowNotices.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace {

// How often the window looks at the worker's counters: often enough to look live, rarely
// enough to cost the worker nothing.
constexpr int PollMilliseconds = 100;

} // namespace

QString TLongWork::ProgressText(const WorkProgress::Snapshot& shot)
{
    return QStringLiteral("%1 Ordner und %2 Dateien bearbeitet\n%3")
        .arg(shot.folders)
        .arg(shot.files)
        .arg(QString::fromStdU16String(shot.folder));
}

namespace {

// Cancels the run when its window closes. The close may still be refused (unsaved edits), so
// the run ends only when the window is hidden by it, not when a minimised window is hidden.
class CloseWatch : public QObject {
public:
    CloseWatch(QWidget* owner, WorkProgress& progress) : m_owner(owner), m_progress(progress)
    {
        if (m_owner)
            m_owner->installEventFilter(this);
    }
    ~CloseWatch() override
    {
        if (m_owner)
            m_owner->removeEventFilter(this);
    }
    bool closed() const { return m_closed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_owner && event->type() == QEvent::Hide && !event->spontaneous()) {
            m_closed = true;
            m_progress.cancel();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_owner;
    WorkProgress& m_progress;
    bool m_closed = false;
};

} // namespace

TLongWork::Outcome TLongWork::Run(QWidget* owner, const QString& title, WorkProgress& progress,
                                  const std::function<void()>& work, std::chrono::milliseconds dialogDelay,
                                  const ProgressWords& words)
{
    const CloseWatch closeWatch(owner, progress);
    QEventLoop loop;
    std::atomic<bool> finished{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true);
        // Wakes the loop; queued, so it is safe from this thread.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });

    // Made only when it is due, so a short run costs no dialog.
    std::unique_ptr<QProgressDialog> dialog;
    const auto makeDialog = [&] {
        dialog = std::make_unique<QProgressDialog>(owner);
        dialog->setObjectName(QStringLiteral("ProgressDialog"));
        dialog->setWindowTitle(title);
        dialog->setWindowModality(Qt::NonModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        dialog->setRange(0, 0);   // how much is left is unknown: a busy bar
        dialog->setCancelButtonText(QStringLiteral("Abbrechen"));
        dialog->setMinimumWidth(420);
        QObject::connect(dialog.get(), &QProgressDialog::canceled, [&progress] { progress.cancel(); });
    };

    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (finished.load() || progress.cancelled())
            return;
        if (!dialog && clock.elapsed() >= dialogDelay.count())
            makeDialog();
        if (dialog) {
            dialog->setLabelText(words ? words(progress.snapshot()) : ProgressText(progress.snapshot()));
            if (!dialog->isVisible())
                dialog->show();
        }
    });
    poll.start(PollMilliseconds);

    if (!finished.load())
        loop.exec();
    // The loop also ends when the program quits; the worker then stops at its next file.
    if (!finished.load())
        progress.cancel();
    worker.join();
    poll.stop();
    dialog.reset();
    if (failure)
        std::rethrow_exception(failure);
    if (closeWatch.closed())
        return Outcome::Closed;
    return progress.cancelled() ? Outcome::Cancelled : Outcome::Done;
}

TLongWork::Outcome TLongWork::Start(const QString& title, WorkProgress& progress, const std::function<void()>& work,
                                    const ProgressWords& words)
{
    m_busy = true;
    std::vector<bool> wereEnabled;
    for (QWidget* control : m_locked) {
        wereEnabled.push_back(control->isEnabled());
        control->setEnabled(false);
    }
    const auto restore = qScopeGuard([&] {
        for (std::size_t i = 0; i < m_locked.size(); ++i)
            m_locked[i]->setEnabled(wereEnabled[i]);
        m_busy = false;
        m_notices.ShowKept();
    });
    progress.setItemHook(ItemHook);
    return Run(m_owner, title, progress, work, ProgressDialogDelay, words);
}
