// Power cuts. The writers run on a simulated file system that records every write, size
// change, sync, new name, rename and removal. For every point of the record the test then
// builds what a disk could hold after losing power there: file contents only as far as their
// last sync (or, as a crash of the program alone would leave them, everything written), and
// names only as far as the last sync of the folder (or every name change made). At every such
// point the file must hold its old content or its new content, complete; when it is rewritten
// in place, a durable copy of the audio must exist until the rewrite is durable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "platform/TempFile.h"
#include "support/Id3v2Builder.h"
#include "tags/LiedTags.h"

namespace fs = std::filesystem;
using namespace id3test;

namespace {

// ---- the simulated file system -----------------------------------------------------------

struct Op {
    enum Kind { Write, SetSize, Sync, NewName, Rename, Unlink, SyncFolder };
    Op(Kind k, int i = -1, std::int64_t o = 0, Bytes b = {}, std::u16string f = {}, std::u16string t = {})
        : kind(k), inode(i), offset(o), bytes(std::move(b)), from(std::move(f)), to(std::move(t))
    {
    }
    Kind kind;
    int inode;
    std::int64_t offset;
    Bytes bytes;
    std::u16string from;
    std::u16string to;
};

class SimFs;

class SimStream final : public platform::Stream {
public:
    SimStream(SimFs& fs, int inode, std::string name) : m_fs(fs), m_inode(inode), m_name(std::move(name)) {}
    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, platform::SeekOrigin origin) override
    {
        const std::int64_t base = origin == platform::SeekOrigin::Begin ? 0
                                  : origin == platform::SeekOrigin::Current ? m_pos
                                                                            : size();
        m_pos = base + offset;
        return m_pos;
    }
    std::int64_t size() override;
    void setSize(std::int64_t newSize) override;
    void sync() override;
    std::string name() const override { return m_name; }

private:
    SimFs& m_fs;
    int m_inode;
    std::string m_name;
    std::int64_t m_pos = 0;
};

class SimFs final : public platform::FileOps {
public:
    // The disk as it stands before the operation: everything on it is durable.
    SimFs(const std::u16string& path, const Bytes& content, bool replaceable)
        : m_replaceable(replaceable), m_folder(path.substr(0, path.rfind(u'/') + 1))
    {
        m_inodes.push_back(content);
        m_names[path] = 0;
        m_startInodes = m_inodes;
        m_startNames = m_names;
    }

    std::unique_ptr<platform::Stream> openForUpdate(const std::u16string& path) override
    {
        const auto it = m_names.find(path);
        if (it == m_names.end())
            throw platform::FileOpenError("no such simulated file");
        return std::make_unique<SimStream>(*this, it->second, platform::toNativePath(path));
    }
    bool canReplace(const std::u16string&, platform::Stream&) override { return m_replaceable; }
    std::unique_ptr<platform::Stream> createBeside(const std::u16string&, platform::Stream*,
                                                   const std::u16string& prefix, std::u16string& created) override
    {
        return newFile(prefix, created);
    }
    std::unique_ptr<platform::Stream> createScratch(const std::u16string&, std::u16string& created) override
    {
        return newFile(u".TagTemp.t", created);
    }
    void replace(platform::Stream&, const std::u16string& from, const std::u16string& to) override
    {
        m_names[to] = m_names.at(from);
        m_names.erase(from);
        m_journal.push_back(Op(Op::Rename, -1, 0, {}, from, to));
    }
    void syncFolder(const std::u16string&) override { m_journal.push_back(Op(Op::SyncFolder)); }
    bool remove(const std::u16string& path) override
    {
        if (m_names.erase(path) == 0)
            return false;
        m_journal.push_back(Op(Op::Unlink, -1, 0, {}, path));
        return true;
    }

    Bytes& data(int inode) { return m_inodes.at(static_cast<std::size_t>(inode)); }
    void record(Op op) { m_journal.push_back(std::move(op)); }
    const std::vector<Op>& journal() const { return m_journal; }

    // Which writes that were never synced reach the disk before the power goes: none, all,
    // or those of the file being written alone (the system wrote its pages back, but not
    // yet those of the copy).
    enum class Unsynced { Lost, Kept, KeptForTheFile };

    // What the disk holds after a power cut before journal entry cut. allNames: unsynced
    // name changes reached the disk too.
    std::map<std::u16string, Bytes> disk(std::size_t cut, Unsynced unsynced, bool allNames) const
    {
        std::size_t lastFolderSync = 0;
        std::map<int, std::size_t> lastSync;
        for (std::size_t i = 0; i < cut; ++i) {
            if (m_journal[i].kind == Op::SyncFolder)
                lastFolderSync = i + 1;
            if (m_journal[i].kind == Op::Sync)
                lastSync[m_journal[i].inode] = i + 1;
        }
        std::vector<Bytes> inodes = m_startInodes;
        inodes.resize(m_inodes.size());
        std::map<std::u16string, int> names = m_startNames;
        for (std::size_t i = 0; i < cut; ++i) {
            const Op& op = m_journal[i];
            const bool nameDurable = allNames || i < lastFolderSync;
            const bool dataDurable = unsynced == Unsynced::Kept || (unsynced == Unsynced::KeptForTheFile && op.inode == 0) ||
                                     (op.inode >= 0 && i < lastSync[op.inode]);
            switch (op.kind) {
            case Op::Write:
                if (dataDurable) {
                    Bytes& d = inodes[static_cast<std::size_t>(op.inode)];
                    if (d.size() < static_cast<std::size_t>(op.offset) + op.bytes.size())
                        d.resize(static_cast<std::size_t>(op.offset) + op.bytes.size());
                    std::copy(op.bytes.begin(), op.bytes.end(), d.begin() + op.offset);
                }
                break;
            case Op::SetSize:
                if (dataDurable)
                    inodes[static_cast<std::size_t>(op.inode)].resize(static_cast<std::size_t>(op.offset));
                break;
            case Op::NewName:
                if (nameDurable)
                    names[op.to] = op.inode;
                break;
            case Op::Rename:
                if (nameDurable && names.count(op.from)) {
                    names[op.to] = names[op.from];
                    names.erase(op.from);
                }
                break;
            case Op::Unlink:
                if (nameDurable)
                    names.erase(op.from);
                break;
            case Op::Sync:
            case Op::SyncFolder: break;
            }
        }
        std::map<std::u16string, Bytes> result;
        for (const auto& [name, inode] : names)
            result[name] = inodes[static_cast<std::size_t>(inode)];
        return result;
    }

    std::map<std::u16string, int> names() const { return m_names; }

private:
    std::unique_ptr<platform::Stream> newFile(const std::u16string& prefix, std::u16string& created)
    {
        created = m_folder + prefix + platform::fromNativePath(std::to_string(m_counter++));
        m_inodes.emplace_back();
        const int inode = static_cast<int>(m_inodes.size() - 1);
        m_names[created] = inode;
        m_journal.push_back(Op(Op::NewName, inode, 0, {}, {}, created));
        return std::make_unique<SimStream>(*this, inode, platform::toNativePath(created));
    }

    bool m_replaceable;
    std::u16string m_folder;
    int m_counter = 0;
    std::vector<Bytes> m_inodes;
    std::map<std::u16string, int> m_names;
    std::vector<Bytes> m_startInodes;
    std::map<std::u16string, int> m_startNames;
    std::vector<Op> m_journal;
};

std::size_t SimStream::read(void* buffer, std::size_t count)
{
    const Bytes& d = m_fs.data(m_inode);
    if (m_pos >= static_cast<std::int64_t>(d.size()))
        return 0;
    const std::size_t n = std::min(count, d.size() - static_cast<std::size_t>(m_pos));
    std::copy_n(d.begin() + m_pos, n, static_cast<std::uint8_t*>(buffer));
    m_pos += static_cast<std::int64_t>(n);
    return n;
}

std::size_t SimStream::write(const void* buffer, std::size_t count)
{
    Bytes& d = m_fs.data(m_inode);
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    if (d.size() < static_cast<std::size_t>(m_pos) + count)
        d.resize(static_cast<std::size_t>(m_pos) + count);
    std::copy_n(in, count, d.begin() + m_pos);
    m_fs.record(Op(Op::Write, m_inode, m_pos, Bytes(in, in + count)));
    m_pos += static_cast<std::int64_t>(count);
    return count;
}

std::int64_t SimStream::size()
{
    return static_cast<std::int64_t>(m_fs.data(m_inode).size());
}

void SimStream::setSize(std::int64_t newSize)
{
    m_fs.data(m_inode).resize(static_cast<std::size_t>(newSize));
    m_fs.record(Op(Op::SetSize, m_inode, newSize));
}

void SimStream::sync()
{
    m_fs.record(Op(Op::Sync, m_inode));
}

// ---- the test ----------------------------------------------------------------------------

Bytes audio(std::size_t size)
{
    Bytes b(size);
    std::uint32_t x = 777;
    for (auto& byte : b) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

enum class Operation { WriteMovingAudio, WriteInPlace, Remove };

struct Case {
    const char* what;
    Operation operation;
    bool replaceable;  // false: other hard links, or a folder that takes no new file
};

class PowerCut : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        char dirTemplate[] = "/tmp/powercut.XXXXXX";
        ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
        m_dir = dirTemplate;
        ::setenv("TMPDIR", m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        platform::setFileOps(nullptr);
        ::unsetenv("TMPDIR");
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
};

TEST_P(PowerCut, EveryCutLeavesTheOldFileOrTheNewOne)
{
    const Case c = GetParam();
    const Bytes sound = cat({audio(20000), ascii("TAG"), zeros(125)});
    // A tag with room to spare for a short title, none for a long one.
    const Bytes oldFile = cat({tag(3, 0, cat({textFrame(3, "TIT2", "alt"), zeros(400)})), sound});
    const fs::path path = m_dir / "song.mp3";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(oldFile.data()),
                                                static_cast<std::streamsize>(oldFile.size()));
    const std::u16string name = platform::fromNativePath(path.string());

    auto owned = std::make_unique<SimFs>(name, oldFile, c.replaceable);
    SimFs* sim = owned.get();
    platform::setFileOps(std::move(owned));
    NoticeCatcher notices;

    TID3v2Tag tag;
    TMP3Error result = MP3ERR_None;
    switch (c.operation) {
    case Operation::WriteMovingAudio:
        tag.SetTitle(std::u16string(3000, u'n'));
        result = tag.WriteToFile(name);
        break;
    case Operation::WriteInPlace:
        tag.SetUsePadding(true);
        tag.SetTitle(u"neu");
        result = tag.WriteToFile(name);
        break;
    case Operation::Remove: result = tag.RemoveFromFile(name); break;
    }
    ASSERT_EQ(result, MP3ERR_None);
    if (c.operation == Operation::WriteInPlace) {
        ASSERT_EQ(tag.Size(), oldFile.size() - sound.size()) << "not written in place";
    }
    using Unsynced = SimFs::Unsynced;
    const Bytes newFile = sim->disk(sim->journal().size(), Unsynced::Kept, true).at(name);
    if (c.operation == Operation::Remove)
        ASSERT_EQ(newFile, sound);
    else
        ASSERT_EQ(Bytes(newFile.begin() + tag.Size(), newFile.end()), sound);
    // The simulated disk took the writes: the file on the real disk was never touched.
    EXPECT_EQ(readAll(path), oldFile);

    // At the end nothing but the file is left, and its new content is durable with nothing
    // assumed.
    EXPECT_EQ(sim->disk(sim->journal().size(), Unsynced::Kept, true).size(), 1u);
    EXPECT_EQ(sim->disk(sim->journal().size(), Unsynced::Lost, false).at(name), newFile);
    const std::size_t oldTagSize = oldFile.size() - sound.size();

    for (std::size_t cut = 0; cut <= sim->journal().size(); ++cut) {
        for (const Unsynced unsynced : {Unsynced::Lost, Unsynced::Kept, Unsynced::KeptForTheFile}) {
            for (const bool allNames : {false, true}) {
                SCOPED_TRACE("cut before entry " + std::to_string(cut) + " of " +
                             std::to_string(sim->journal().size()) + ", unsynced data " +
                             std::to_string(static_cast<int>(unsynced)) + (allNames ? ", all names" : ", synced names"));
                const auto disk = sim->disk(cut, unsynced, allNames);
                ASSERT_TRUE(disk.count(name)) << "the file is gone";
                const Bytes& now = disk.at(name);
                if (now == oldFile || now == newFile)
                    continue;
                if (c.operation == Operation::WriteInPlace) {
                    // Only the tag area is written: the audio stays where it is, whole.
                    ASSERT_EQ(now.size(), oldFile.size());
                    EXPECT_EQ(Bytes(now.begin() + static_cast<std::ptrdiff_t>(oldTagSize), now.end()), sound);
                    continue;
                }
                // Rewritten in place, half way: a durable copy of the audio must be there.
                ASSERT_FALSE(c.replaceable) << "a replaceable file was changed in place";
                bool copyKept = false;
                for (const auto& [other, bytes] : disk)
                    copyKept = copyKept || (other != name && bytes == sound);
                EXPECT_TRUE(copyKept) << "neither old nor new, and no complete copy of the audio";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, PowerCut,
    ::testing::Values(Case{"renamed", Operation::WriteMovingAudio, true},
                      Case{"rewritten", Operation::WriteMovingAudio, false},
                      Case{"inPlace", Operation::WriteInPlace, true},
                      Case{"inPlaceNotReplaceable", Operation::WriteInPlace, false},
                      Case{"removedByRename", Operation::Remove, true},
                      Case{"removedInPlace", Operation::Remove, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

} // namespace
