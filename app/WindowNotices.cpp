#include "app/WindowNotices.h"

#include "app/GermanTexts.h"
#include "app/WindowDialogs.h"

#include <QThread>
#include <QWidget>

namespace {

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
        // The fault belongs to the thread that raised the notice: taken here, on that thread.
        const platform::FileFaultInfo fault = platform::lastFileFault();
        if (QThread::currentThread() != m_owner->thread()) {
            const std::lock_guard lock(m_lock);
            m_kept.push_back(fault);
            return;
        }
        if (m_dialogs)
            m_dialogs->ShowError(m_owner, QStringLiteral("Fehler"), GermanNotice(fault));
    };
}

void WindowNotices::ShowKept()
{
    std::vector<platform::FileFaultInfo> kept;
    {
        const std::lock_guard lock(m_lock);
        kept.swap(m_kept);
    }
    for (const platform::FileFaultInfo& fault : kept) {
        if (m_dialogs)
            m_dialogs->ShowError(m_owner, QStringLiteral("Fehler"), GermanNotice(fault));
    }
}
