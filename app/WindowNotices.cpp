/*
 * Sends each tag-library notice either straight into a dialog or into a list guarded by m_lock.
 * Hook() is the hook; on the owner's thread it shows the notice at once, and on any other thread
 * it keeps it. ShowKept() later shows the kept notices on the caller's thread. A per-thread Mute
 * count makes the hook drop that thread's notices.
 */
#include "app/WindowNotices.h"

#include "app/GermanTexts.h"
#include "app/WindowDialogs.h"

#include <QThread>
#include <QWidget>

namespace {

// A per-thread count, so nested Mutes add up and only the muting thread goes quiet.
thread_local int t_muted = 0;

} // namespace

WindowNotices::Mute::Mute()
{
    ++t_muted;
}

WindowNotices::Mute::~Mute()
{
    --t_muted;
}

platform::NoticeHook WindowNotices::Hook()
{
    return [this](const std::string&, const std::string&) {
        if (t_muted > 0)
            return;
        // Facts and fault belong to the thread that raised the notice: taken here, on that thread.
        Kept notice{platform::currentNoticeFacts(), platform::lastFileFault()};
        // Notices raised on a thread other than the owner widget's thread are kept for ShowKept
        // rather than opening a dialog there.
        if (QThread::currentThread() != m_owner->thread()) {
            const std::lock_guard lock(m_lock);
            m_kept.push_back(std::move(notice));
            return;
        }
        Show(notice);
    };
}

void WindowNotices::Show(const Kept& notice)
{
    // Without dialogs set, a notice is dropped, both from the hook and from ShowKept.
    if (!m_dialogs)
        return;
    switch (notice.facts.kind) {
    case platform::NoticeKind::Restored:
        m_dialogs->ShowMessage(m_owner, GermanJournalNotice(notice.facts));
        break;
    case platform::NoticeKind::JournalKept:
        m_dialogs->ShowError(m_owner, QStringLiteral("Fehler"), GermanJournalNotice(notice.facts));
        break;
    case platform::NoticeKind::Error:
        m_dialogs->ShowError(m_owner, QStringLiteral("Fehler"), GermanNotice(notice.fault));
        break;
    }
}

void WindowNotices::ShowKept()
{
    std::vector<Kept> kept;
    {
        const std::lock_guard lock(m_lock);
        // The swap empties the shared list under the lock, so the dialogs below run without
        // holding it, and a notice raised meanwhile goes into the new list.
        kept.swap(m_kept);
    }
    for (const Kept& notice : kept)
        Show(notice);
}
