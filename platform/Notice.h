#pragma once
// The modal error message box of the tag library (MessageBoxW with an error icon) becomes a
// notice hook: the library calls showNotice with a caption ("Error", "Error Error") and the
// message. The window installs a hook that shows a message box; without a hook the notice
// goes to standard error.
//
// The message is English. A front end that speaks another language words a notice from its
// facts instead: most notices are errors whose cause is the thread's last file fault
// (lastFileFault()); a few tell what became of an interrupted write, and carry the files.
#include <functional>
#include <string>

namespace platform {

// caption and message are UTF-8.
using NoticeHook = std::function<void(const std::string& caption, const std::string& message)>;

enum class NoticeKind {
    Error,            // a failure; its cause is the thread's last file fault
    Restored,         // a file half written by an interrupted write got its old bytes back
    JournalKept       // the journal of an interrupted write was not applied and stays
};

struct NoticeFacts {
    NoticeKind kind = NoticeKind::Error;
    std::string path;     // Restored, JournalKept: the file (UTF-8)
    std::string journal;  // JournalKept: the journal that holds the old bytes
};

// Installs a hook (an empty one restores the default) and returns the previous one.
NoticeHook setNoticeHook(NoticeHook hook);
void showNotice(const std::string& caption, const std::string& message);
void showNotice(const std::string& caption, const std::string& message, const NoticeFacts& facts);
// The facts of the notice that this thread is showing, for the hook to ask while it runs; an
// error without files otherwise.
const NoticeFacts& currentNoticeFacts();

} // namespace platform
