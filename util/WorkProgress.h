#pragma once
// Progress and cancellation of one long run (a scan or a playlist run) that works on one
// thread while another thread watches it. The worker counts what it has done and names the
// folder it is in; the watcher reads a snapshot whenever it likes and may ask the run to stop.
// Counting costs an atomic increment per file, so it is cheap enough for every file.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class WorkProgress {
public:
    struct Snapshot {
        int folders = 0;             // folders finished
        int files = 0;               // files looked at
        std::u16string folder;       // the folder being worked on
    };

    // ---- the worker's side
    void enterFolder(const std::u16string& folder);
    void folderDone() { m_folders.fetch_add(1, std::memory_order_relaxed); }
    // Counts one file and runs the item hook; true when the run is to stop before this file.
    bool nextFile()
    {
        m_files.fetch_add(1, std::memory_order_relaxed);
        if (m_itemHook)
            m_itemHook();
        return cancelled();
    }
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    // ---- the watcher's side
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    Snapshot snapshot() const;

    // Runs on the worker before each file; tests use it to slow a run down or hold it at a
    // known place. Set it before the run starts.
    void setItemHook(std::function<void()> hook) { m_itemHook = std::move(hook); }

private:
    std::atomic<int> m_folders{0};
    std::atomic<int> m_files{0};
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_folderLock;
    std::u16string m_folder;
    std::function<void()> m_itemHook;
};
