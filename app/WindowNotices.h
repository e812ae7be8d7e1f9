#pragma once
// Where the tag library's notices go while the window runs: on the window's thread into the
// error box at once, from a worker (a scan or a playlist run) into a list that the window shows
// when the run is over, since boxes belong to the window's thread. The words come from the
// notice's facts and the file fault that the library recorded with it, on the thread that raised
// it. A file restored after an interrupted write is news, not an error.
#include "platform/Errors.h"
#include "platform/Notice.h"

#include <mutex>
#include <vector>

class QWidget;
class TWindowDialogs;

class WindowNotices {
public:
    explicit WindowNotices(QWidget* owner) : m_owner(owner) {}

    void SetDialogs(TWindowDialogs* dialogs) { m_dialogs = dialogs; }
    // The hook to install with platform::setNoticeHook while the window lives.
    platform::NoticeHook Hook();
    // Shows the notices that workers raised, once each, and forgets them.
    void ShowKept();

    // While one lives, the notices of its thread are dropped: an operation that reports its
    // failure in its own typed result says it once, in its own message.
    class Mute {
    public:
        Mute();
        ~Mute();
        Mute(const Mute&) = delete;
        Mute& operator=(const Mute&) = delete;
    };

private:
    QWidget* m_owner;
    TWindowDialogs* m_dialogs = nullptr;
    std::mutex m_lock;
    // A notice as the thread that raised it knew it: its facts and the fault recorded before it.
    struct Kept {
        platform::NoticeFacts facts;
        platform::FileFaultInfo fault;
    };
    void Show(const Kept& notice);

    std::vector<Kept> m_kept;
};
