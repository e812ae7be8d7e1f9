#pragma once
// The modal error message box of the tag library (MessageBoxW with an error icon) becomes a
// notice hook: the library calls showNotice with a caption ("Error", "Error Error") and the
// message. The window installs a hook that shows a message box; without a hook the notice
// goes to standard error.
#include <functional>
#include <string>

namespace platform {

// caption and message are UTF-8.
using NoticeHook = std::function<void(const std::string& caption, const std::string& message)>;

// Installs a hook (an empty one restores the default) and returns the previous one.
NoticeHook setNoticeHook(NoticeHook hook);
void showNotice(const std::string& caption, const std::string& message);

} // namespace platform
