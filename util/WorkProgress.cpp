/*
 * Relaxed counters and the locked folder name are read separately, so a snapshot's parts need not
 * come from one instant.
 */
#include "util/WorkProgress.h"

void WorkProgress::enterFolder(const std::u16string& folder)
{
    const std::lock_guard lock(m_folderLock);
    m_folder = folder;
}

WorkProgress::Snapshot WorkProgress::snapshot() const
{
    Snapshot shot;
    shot.folders = m_folders.load(std::memory_order_relaxed);
    shot.files = m_files.load(std::memory_order_relaxed);
    const std::lock_guard lock(m_folderLock);
    shot.folder = m_folder;
    return shot;
}
