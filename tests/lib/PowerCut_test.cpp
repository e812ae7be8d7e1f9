// Power cuts. The writers run on a simulated file system that records every write, size
// change, sync, new name, rename and removal. For every point of the record the test then
// builds what a disk could hold after losing power there: file contents only as far as their
// last sync (or, as a crash of the program alone would leave them, everything written), and
// names only as far as the last sync of the folder (or every name change made). That disk is
// laid out in a real folder, and the next program opens the file or lists its folder: the
// file must then hold its old content or its new content, complete, and nothing else of the
// write may be left in the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "platform/TempFile.h"
#include "support/Id3v2Builder.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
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
    int inode() const { return m_inode; }

private:
    SimFs& m_fs;
    int m_inode;
    std::string m_name;
    std::int64_t m_pos = 0;
};

class SimFs final : public platform::FileOps {
public:
    // The disk as it stands before the operation: everything on it is durable.
    // identity: the real file's, which the journal names; the bytes live here.
    SimFs(const std::u16string& path, const Bytes& content, bool replaceable, const platform::FileStamp& identity)
        : m_replaceable(replaceable), m_folder(path.substr(0, path.rfind(platform::NativePathDelimiter) + 1)),
          m_identity(identity)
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
    std::unique_ptr<platform::Stream> createPrivate(const std::u16string&, const std::u16string&,
                                                    std::u16string& created) override
    {
        // Without a name until it is published.
        created.clear();
        m_inodes.emplace_back();
        return std::make_unique<SimStream>(*this, static_cast<int>(m_inodes.size() - 1), "(journal)");
    }
    void publish(platform::Stream& file, const std::u16string&, const std::u16string& target) override
    {
        const int inode = dynamic_cast<SimStream&>(file).inode();
        m_names[target] = inode;
        m_journal.push_back(Op(Op::NewName, inode, 0, {}, {}, target));
    }
    bool stamp(platform::Stream& file, platform::FileStamp& stamp) override
    {
        const auto* sim = dynamic_cast<SimStream*>(&file);
        if (sim == nullptr)
            return false;
        stamp.device = m_identity.device;
        stamp.inode = m_identity.inode;
        stamp.size = static_cast<std::int64_t>(data(sim->inode()).size());
        stamp.links = 1;
        return true;
    }
    std::vector<std::u16string> journalFolders(const std::u16string&, platform::Stream&) override { return {m_folder}; }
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
    // name changes reached the disk too. torn: when entry cut is a write whose unsynced data
    // reach the disk, its first torn bytes did (a write cut off between two sectors).
    std::map<std::u16string, Bytes> disk(std::size_t cut, Unsynced unsynced, bool allNames, std::size_t torn = 0) const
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
        if (torn > 0 && cut < m_journal.size() && m_journal[cut].kind == Op::Write && unsynced != Unsynced::Lost &&
            (unsynced == Unsynced::Kept || m_journal[cut].inode == 0)) {
            const Op& op = m_journal[cut];
            Bytes& d = inodes[static_cast<std::size_t>(op.inode)];
            const std::size_t n = std::min(torn, op.bytes.size());
            if (d.size() < static_cast<std::size_t>(op.offset) + n)
                d.resize(static_cast<std::size_t>(op.offset) + n);
            std::copy_n(op.bytes.begin(), n, d.begin() + op.offset);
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
    platform::FileStamp m_identity;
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

enum class Operation { WriteMovingAudio, WriteInPlace, Remove, WriteID3v1, AppendID3v1 };

struct Case {
    const char* what;
    Operation operation;
    bool replaceable;  // false: other hard links, or a folder that takes no new file
};

// Lays out what a disk holds in folder: the file keeps its inode, which its journal names.
void layOut(const fs::path& folder, const fs::path& file, const std::map<std::u16string, Bytes>& disk)
{
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path() != file)
            fs::remove(e.path());
    }
    for (const auto& [name, bytes] : disk) {
        // Written over, not made anew: the file keeps its identity.
        std::ofstream out(fs::u8path(platform::toNativePath(name)), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << platform::toNativePath(name);
    }
}

class PowerCut : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        const std::string dir = makeTempFolder("powercut");
        ASSERT_FALSE(dir.empty());
        m_dir = fs::u8path(dir);
        m_music = m_dir / "music";
        fs::create_directory(m_music);
        fs::create_directory(m_dir / "tmp");
        m_temp = std::make_unique<ScopedEnv>(TempFolderVariable, (m_dir / "tmp").string());
        // Where journals go whose file's folder takes none.
#ifdef _WIN32
        m_state = std::make_unique<ScopedEnv>("LOCALAPPDATA", (m_dir / "state").string());
#else
        m_state = std::make_unique<ScopedEnv>("XDG_STATE_HOME", (m_dir / "state").string());
#endif
    }
    void TearDown() override
    {
        platform::setFileOps(nullptr);
        m_temp.reset();
        m_state.reset();
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
    fs::path m_music;
    std::unique_ptr<ScopedEnv> m_temp;
    std::unique_ptr<ScopedEnv> m_state;
};

TEST_P(PowerCut, EveryCutLeavesTheOldFileOrTheNewOneOnceTheFileIsOpenedAgain)
{
    const Case c = GetParam();
    // Audio that takes several pieces to move. A tag with room to spare for a short title,
    // none for a long one, that spans several sectors, as the ID3v1 record does two.
    const Bytes sound = cat({audio(200100), ascii("TAG"), zeros(124), bytes({17})});
    Bytes oldFile = cat({tag(3, 0, cat({textFrame(3, "TIT2", "alt"), textFrame(3, "TXXX", std::string(1200, 'x')),
                                        zeros(800)})),
                         sound});
    ASSERT_GT((oldFile.size() - 128) % 512, 384u) << "the ID3v1 record lies in one sector";
    if (c.operation == Operation::AppendID3v1)
        oldFile.resize(oldFile.size() - 128);
    const fs::path path = m_music / "song.mp3";
    writeAll(path, oldFile);
    const std::u16string name = path.u16string();
    // The real file's identity, which its journal names, as the system's file services tell it.
    platform::FileStamp identity;
    {
        platform::FileStream real(name, platform::FileStream::Mode::Read);
        platform::FileOps system;
        ASSERT_TRUE(system.stamp(real, identity));
    }

    auto owned = std::make_unique<SimFs>(name, oldFile, c.replaceable, identity);
    SimFs* sim = owned.get();
    platform::setFileOps(std::move(owned));
    NoticeCatcher notices;

    TID3v2Tag tag;
    TID3v1Tag v1;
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
    case Operation::WriteID3v1:
    case Operation::AppendID3v1:
        v1.SetTitle(u"neuer Titel");
        result = v1.WriteToFile(name);
        break;
    }
    ASSERT_EQ(result, MP3ERR_None);
    if (c.operation == Operation::WriteInPlace) {
        ASSERT_EQ(tag.Size(), oldFile.size() - sound.size()) << "not written in place";
    }
    using Unsynced = SimFs::Unsynced;
    const Bytes newFile = sim->disk(sim->journal().size(), Unsynced::Kept, true).at(name);
    switch (c.operation) {
    case Operation::Remove: ASSERT_EQ(newFile, sound); break;
    case Operation::WriteID3v1:
    case Operation::AppendID3v1:
        ASSERT_EQ(Bytes(newFile.begin(), newFile.end() - 128), Bytes(oldFile.begin(), oldFile.begin() + (newFile.size() - 128)));
        break;
    default: ASSERT_EQ(Bytes(newFile.begin() + tag.Size(), newFile.end()), sound);
    }
    // The simulated disk took the writes: the file on the real disk was never touched.
    EXPECT_EQ(readAll(path), oldFile);

    // At the end nothing but the file is left, and its new content is durable with nothing
    // assumed.
    EXPECT_EQ(sim->disk(sim->journal().size(), Unsynced::Kept, true).size(), 1u);
    EXPECT_EQ(sim->disk(sim->journal().size(), Unsynced::Lost, false).at(name), newFile);
    const std::vector<Op> record = sim->journal();
    const auto states = [&](std::size_t cut) {
        std::vector<std::map<std::u16string, Bytes>> all;
        for (const Unsynced unsynced : {Unsynced::Lost, Unsynced::Kept, Unsynced::KeptForTheFile})
            for (const bool allNames : {false, true})
                all.push_back(sim->disk(cut, unsynced, allNames));
        // A write of the file torn between two sectors: its first sector, and all but its last.
        if (cut < record.size() && record[cut].kind == Op::Write && record[cut].inode == 0) {
            const Op& op = record[cut];
            const std::size_t firstSector = 512 - static_cast<std::size_t>(op.offset % 512);
            for (const std::size_t torn : {firstSector, op.bytes.size() - 1 - (op.offset + op.bytes.size() - 1) % 512}) {
                for (const bool allNames : {false, true}) {
                    if (torn > 0 && torn < op.bytes.size())
                        all.push_back(sim->disk(cut, Unsynced::KeptForTheFile, allNames, torn));
                }
            }
        }
        return all;
    };
    std::vector<std::vector<std::map<std::u16string, Bytes>>> cuts;
    for (std::size_t cut = 0; cut <= record.size(); ++cut) {
        cuts.push_back(states(cut));
    }
    platform::setFileOps(nullptr);

    // The next program, on each disk a power cut can leave: by opening the file, or by
    // listing its folder (even cuts list, odd ones open).
    std::size_t restored = 0;
    for (std::size_t cut = 0; cut < cuts.size(); ++cut) {
        for (std::size_t s = 0; s < cuts[cut].size(); ++s) {
            SCOPED_TRACE("cut before entry " + std::to_string(cut) + " of " + std::to_string(record.size()) +
                         ", disk state " + std::to_string(s));
            const auto& disk = cuts[cut][s];
            ASSERT_TRUE(disk.count(name)) << "the file is gone";
            layOut(m_music, path, disk);
            if (::testing::Test::HasFatalFailure())
                return;
            const bool mixed = disk.at(name) != oldFile && disk.at(name) != newFile;
            if (cut % 2 == 0) {
                std::vector<platform::FolderEntry> listing;
                ASSERT_TRUE(platform::listFolder(m_music.u16string(), listing));
            } else {
                TID3v2Tag reader;
                reader.ReadFromFile(name);
            }
            const Bytes now = readAll(path);
            EXPECT_TRUE(now == oldFile || now == newFile) << "neither old nor new: " << now.size() << " bytes" << [&] {
                std::string all;
                for (const auto& n : namesIn(m_music)) all += n + " ";
                for (const auto& n : notices.notices) all += "\n" + n.first + ": " + n.second;
                return all;
            }();
            if (cut % 2 == 0) {
                EXPECT_EQ(namesIn(m_music), std::vector<std::string>{"song.mp3"}) << "left over";
            }
            restored += mixed && now == oldFile;
        }
    }
    std::size_t stateCount = 0;
    for (const auto& states : cuts)
        stateCount += states.size();
    RecordProperty("diskStates", static_cast<int>(stateCount));
    RecordProperty("restored", static_cast<int>(restored));
    // A rewrite in place that moves the audio leaves mixed files at some cuts; they came back.
    if (!c.replaceable && (c.operation == Operation::WriteMovingAudio || c.operation == Operation::Remove)) {
        EXPECT_GT(restored, 0u);
    }
    EXPECT_TRUE(fs::is_empty(m_dir / "tmp")) << "the temporary folder is not used for files";
}

INSTANTIATE_TEST_SUITE_P(
    Writes, PowerCut,
    ::testing::Values(Case{"renamed", Operation::WriteMovingAudio, true},
                      Case{"rewritten", Operation::WriteMovingAudio, false},
                      Case{"inPlace", Operation::WriteInPlace, true},
                      Case{"inPlaceNotReplaceable", Operation::WriteInPlace, false},
                      Case{"removedByRename", Operation::Remove, true},
                      Case{"removedInPlace", Operation::Remove, false},
                      Case{"id3v1Overwritten", Operation::WriteID3v1, false},
                      Case{"id3v1Appended", Operation::AppendID3v1, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

} // namespace
