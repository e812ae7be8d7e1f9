/*
 * Passes notices to one process-wide hook, or to standard error when none is installed, and lets
 * the hook ask what the notice is about. showNotice puts the notice's facts in a per-thread slot
 * for the length of the call and puts back what was there before, so a notice raised inside a hook
 * leaves the outer notice's facts intact.
 */
#include "platform/Notice.h"

#include <cstdio>
#include <utility>

namespace platform {

namespace {
NoticeHook& currentHook()
{
    // Built on first use; it stays an empty function until setNoticeHook installs one.
    static NoticeHook hook;
    return hook;
}

thread_local NoticeFacts t_facts;

// Sets the facts for the time of one notice; a notice raised by a hook gets its own.
class FactsScope {
public:
    explicit FactsScope(const NoticeFacts& facts) : m_previous(std::exchange(t_facts, facts)) {}
    ~FactsScope() { t_facts = std::move(m_previous); }
    FactsScope(const FactsScope&) = delete;
    FactsScope& operator=(const FactsScope&) = delete;

private:
    NoticeFacts m_previous;
};
} // namespace

NoticeHook setNoticeHook(NoticeHook hook)
{
    return std::exchange(currentHook(), std::move(hook));
}

void showNotice(const std::string& caption, const std::string& message)
{
    showNotice(caption, message, NoticeFacts{});
}

void showNotice(const std::string& caption, const std::string& message, const NoticeFacts& facts)
{
    // The scope's destructor restores the previous facts even when the hook throws.
    const FactsScope scope(facts);
    if (const auto& hook = currentHook()) {
        hook(caption, message);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
}

const NoticeFacts& currentNoticeFacts()
{
    return t_facts;
}

} // namespace platform
