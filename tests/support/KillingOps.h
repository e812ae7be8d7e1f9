#pragma once
// File services that kill their own process, as kill -9 would, before a chosen step among all
// the steps that change files: writes, size changes and syncs of the streams they hand out, new
// names, renames, folder syncs and removals. A test forks, installs them in the child and
// looks at what the kill left.
#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "platform/FileSystem.h"
#include "platform/TempFile.h"
#include "tags/LiedTags.h"

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace killing {

// Counts the steps and kills the process before step `at` (0: never).
class Killer {
public:
    explicit Killer(int at) : m_at(at) {}
    void step()
    {
        if (++m_steps == m_at)
            ::raise(SIGKILL);
    }
    int steps() const { return m_steps; }

private:
    int m_at;
    int m_steps = 0;
};

class KillingStream final : public platform::Stream {
public:
    KillingStream(std::unique_ptr<platform::Stream> inner, Killer& killer) : m_inner(std::move(inner)), m_killer(killer) {}
    std::size_t read(void* buffer, std::size_t count) override { return m_inner->read(buffer, count); }
    std::size_t write(const void* buffer, std::size_t count) override
    {
        m_killer.step();
        return m_inner->write(buffer, count);
    }
    std::int64_t seek(std::int64_t offset, platform::SeekOrigin origin) override { return m_inner->seek(offset, origin); }
    std::int64_t size() override { return m_inner->size(); }
    void setSize(std::int64_t newSize) override
    {
        m_killer.step();
        m_inner->setSize(newSize);
    }
    std::string name() const override { return m_inner->name(); }
    void sync() override
    {
        m_killer.step();
        m_inner->sync();
    }
    std::int64_t spaceLeft() override { return m_inner->spaceLeft(); }
    platform::Stream& inner() { return *m_inner; }

private:
    std::unique_ptr<platform::Stream> m_inner;
    Killer& m_killer;
};

inline platform::Stream& unwrap(platform::Stream& s)
{
    auto* k = dynamic_cast<KillingStream*>(&s);
    return k != nullptr ? k->inner() : s;
}

class KillingOps final : public platform::FileOps {
public:
    explicit KillingOps(Killer& killer) : m_killer(killer) {}
    std::unique_ptr<platform::Stream> openForUpdate(const std::u16string& path) override
    {
        return wrap(FileOps::openForUpdate(path));
    }
    bool canReplace(const std::u16string& path, platform::Stream& original) override
    {
        return FileOps::canReplace(path, unwrap(original));
    }
    std::unique_ptr<platform::Stream> createBeside(const std::u16string& path, platform::Stream* original,
                                                   const std::u16string& prefix, std::u16string& created) override
    {
        return wrap(FileOps::createBeside(path, original ? &unwrap(*original) : nullptr, prefix, created));
    }
    std::unique_ptr<platform::Stream> createPrivate(const std::u16string& folder, const std::u16string& prefix,
                                                    std::u16string& created) override
    {
        return wrap(FileOps::createPrivate(folder, prefix, created));
    }
    void publish(platform::Stream& file, const std::u16string& created, const std::u16string& target) override
    {
        m_killer.step();
        FileOps::publish(unwrap(file), created, target);
    }
    bool stamp(platform::Stream& file, platform::FileStamp& stamp) override { return FileOps::stamp(unwrap(file), stamp); }
    std::vector<std::u16string> journalFolders(const std::u16string& path, platform::Stream& file) override
    {
        return FileOps::journalFolders(path, unwrap(file));
    }
    void replace(platform::Stream& file, const std::u16string& created, const std::u16string& target) override
    {
        m_killer.step();
        FileOps::replace(unwrap(file), created, target);
    }
    void syncFolder(const std::u16string& path) override
    {
        m_killer.step();
        FileOps::syncFolder(path);
    }
    bool remove(const std::u16string& path) override
    {
        m_killer.step();
        return FileOps::remove(path);
    }

private:
    std::unique_ptr<platform::Stream> wrap(std::unique_ptr<platform::Stream> s)
    {
        return s ? std::make_unique<KillingStream>(std::move(s), m_killer) : nullptr;
    }
    Killer& m_killer;
};

// The edits a test kills: a title too long for the old tag (the audio moves), a short one
// (written into the old tag's room), the ID3v2 tag removed, an ID3v1 title.
enum class Edit { MoveAudio, TagInPlace, RemoveTag, ID3v1 };

// Runs the edit in a child process that is killed before step `at` (0: never); the number of
// steps it took, or -1 when it was killed.
inline int editInChild(const std::filesystem::path& file, Edit edit, int at)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -2;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        Killer killer(at);
        platform::setFileOps(std::make_unique<KillingOps>(killer));
        const std::u16string path = platform::fromNativePath(file.string());
        TMP3Error result = MP3ERR_None;
        if (edit == Edit::ID3v1) {
            TID3v1Tag v1;
            v1.ReadFromFile(path);
            v1.SetTitle(u"Neuer Titel");
            result = v1.WriteToFile(path);
        } else {
            TID3v2Tag v2;
            v2.ReadFromFile(path);
            v2.SetTitle(edit == Edit::MoveAudio ? std::u16string(3000, u'n') : u"neu");
            result = edit == Edit::RemoveTag ? v2.RemoveFromFile(path) : v2.WriteToFile(path);
        }
        const int steps = result == MP3ERR_None ? killer.steps() : -3;
        (void)!::write(pipeFds[1], &steps, sizeof steps);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int steps = -1;
    if (::read(pipeFds[0], &steps, sizeof steps) != sizeof steps)
        steps = -1;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? -1 : steps;
}

// The rollback journal beside file, or an empty path when there is none.
inline std::filesystem::path journalBeside(const std::filesystem::path& file)
{
    for (const auto& name : id3test::namesIn(file.parent_path())) {
        if (name.rfind(".liedwerk-journal-", 0) == 0)
            return file.parent_path() / name;
    }
    return {};
}

// Kills a write that moves the audio of file, which holds original and is rewritten in place
// (it has a second name), at the last step that leaves it half written, so that its journal is
// hot. Returns that journal; an empty path when no step left the file half written.
inline std::filesystem::path interruptAWrite(const std::filesystem::path& file, const id3test::Bytes& original)
{
    const int steps = editInChild(file, Edit::MoveAudio, 0);
    if (steps <= 0)
        return {};
    const id3test::Bytes edited = id3test::readAll(file);
    for (int at = steps; at > 0; --at) {
        id3test::writeAll(file, original);
        if (editInChild(file, Edit::MoveAudio, at) != -1)
            return {};
        const id3test::Bytes now = id3test::readAll(file);
        if (now != original && now != edited)
            return journalBeside(file);
        std::filesystem::remove(journalBeside(file));
    }
    return {};
}

} // namespace killing
