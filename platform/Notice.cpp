#include "platform/Notice.h"

#include <cstdio>
#include <utility>

namespace platform {

namespace {
NoticeHook& currentHook()
{
    static NoticeHook hook;
    return hook;
}
} // namespace

NoticeHook setNoticeHook(NoticeHook hook)
{
    return std::exchange(currentHook(), std::move(hook));
}

void showNotice(const std::string& caption, const std::string& message)
{
    if (const auto& hook = currentHook()) {
        hook(caption, message);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
}

} // namespace platform
