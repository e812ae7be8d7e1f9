// The scan's listing without a window: tiny folder trees made in the test, listed with the
// enabled kinds, against the expected listing written as text.
#include "support/TempFolder.h"
#include "support/Unprivileged.h"
#include "util/SoundListing.h"
#include "util/WorkProgress.h"

#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each instance owns a fresh temporary folder that add() fills and the destructor removes. Folders
// closed with "!" are recorded so that the destructor can give the owner access again first;
// without that, remove_all could not enter them.
class TempTree {
public:
    TempTree()
    {
        m_root = makeTempFolder("listing");
    }
    ~TempTree()
    {
        // Folders closed by a test are opened again, so they can be removed.
        for (const fs::path& closed : m_closed)
            fs::permissions(closed, fs::perms::owner_all);
        fs::remove_all(m_root);
    }
    const fs::path& root() const { return m_root; }
    // The root as the u16string path that listSoundTree, soundKindOf and unreadableEntries take,
    // and to which the tests append "/name".
    std::u16string root16() const { return platform::fromNativePath(m_root.string()); }

    // "a/b/" makes a folder; "a/b.mp3=ID3" a file with those bytes; "a/b/!" a closed folder.
    void add(const std::string& spec)
    {
        // Only the first '=' splits name from content. With no '=', find returns npos and substr
        // keeps the whole spec as the name.
        const std::size_t eq = spec.find('=');
        const std::string name = spec.substr(0, eq);
        if (name.ends_with("/!")) {
            // Drops the two characters "/!", so "zu/!" creates and closes the folder "zu".
            const fs::path folder = m_root / name.substr(0, name.size() - 2);
            fs::create_directories(folder);
            // With no permissions at all, an ordinary user can neither list the folder nor enter
            // it.
            fs::permissions(folder, fs::perms::none);
            m_closed.push_back(folder);
            return;
        }
        if (name.ends_with('/')) {
            fs::create_directories(m_root / name);
            return;
        }
        // Parents are made first, so "x/y/z.mp3" also creates "x" and "x/y".
        fs::create_directories((m_root / name).parent_path());
        // The temporary stream is closed at the end of the statement. Without '=' the file is left
        // with zero bytes, as "leer.mp3" is.
        std::ofstream(m_root / name, std::ios::binary) << (eq == std::string::npos ? "" : spec.substr(eq + 1));
    }

private:
    fs::path m_root;
    std::vector<fs::path> m_closed;
};

std::string utf8(const std::u16string& text)
{
    return platform::toNativePath(text);
}

// Renders an entry as compact text: the name, then "!" and a reason if unreadable, then ":kind",
// then any children in parentheses separated by commas. The root's name is empty, so an empty root
// renders as "" and a root holding folder x with a.mp3 renders as "(x(a.mp3:mp3))".
std::string describe(const ListedEntry& entry)
{
    std::string out = utf8(entry.name);
    if (entry.unreadable) {
        out += '!';
        // An entry without a code was read but too short: the two-byte "kurz.mp3" and the
        // zero-byte "leer.mp3" both show "!short". An entry with a code shows its fault text, such
        // as "permission denied".
        out += entry.code ? std::string(platform::faultText(entry.fault)) : std::string("short");
    }
    switch (entry.kind) {
    case SoundKind::Mp3: out += ":mp3"; break;
    case SoundKind::Wma: out += ":wma"; break;
    case SoundKind::Ogg: out += ":ogg"; break;
    case SoundKind::None: break;
    }
    // A folder without children gets no parentheses, so the empty "w" and the folder "Lied.mp3"
    // print as bare names.
    if (entry.isFolder && !entry.children.empty()) {
        out += '(';
        // Appended piece by piece: MinGW's GCC 12 warns falsely on a string put in front.
        for (std::size_t i = 0; i < entry.children.size(); ++i) {
            if (i > 0)
                out += ',';
            out += describe(entry.children[i]);
        }
        out += ')';
    }
    return out;
}

// entries go to TempTree::add, formats to listSoundTree, expected is compared with describe, and
// what labels any failure.
struct TreeCase {
    const char* what;
    std::vector<std::string> entries;
    SoundFormats formats;
    const char* expected;
};

// The cases below show that files starting with either of these byte runs list as mp3, while other
// bytes under an .mp3 name ("hello") are left out.
const std::string Id3 = "ID3\x03";
const std::string Frame = "\xFF\xFB\x90\x64";

TEST(SoundListing, TinyTreesListAsExpected)
{
    // SoundFormats takes its flags in the order mp3, wma, ogg, as the "only WMA" case {false,
    // true, false} shows.
    const SoundFormats mp3Only;
    const SoundFormats all{true, true, true};
    // Entries come out in name order whatever order they were made in (b.mp3 before a.MP3, x
    // before w). Folders stay listed even with nothing playable in them, and a dot-named entry is
    // skipped along with everything below it.
    const TreeCase cases[] = {
        {"an empty root", {}, mp3Only, ""},
        {"tagged and untagged MP3 files", {"b.mp3=" + Id3, "a.MP3=" + Frame}, mp3Only, "(a.MP3:mp3,b.mp3:mp3)"},
        {"an .mp3 file of other bytes", {"text.mp3=hello"}, mp3Only, ""},
        {"a zero-byte .mp3 file", {"leer.mp3"}, mp3Only, "(leer.mp3!short)"},
        {"a zero-byte .wma file goes by its name", {"leer.wma"}, all, "(leer.wma:wma)"},
        {"a folder named playlist.m3u", {"playlist.m3u/x.mp3=" + Id3}, mp3Only, "(playlist.m3u(x.mp3:mp3))"},
        {"a folder named like a song", {"Lied.mp3/"}, mp3Only, "(Lied.mp3)"},
        {"hidden entries and all below them", {".git/a.mp3=" + Id3, ".b.mp3=" + Id3, "c.mp3=" + Id3}, mp3Only,
         "(c.mp3:mp3)"},
        {"kinds off", {"a.mp3=" + Id3, "b.wma=x", "c.ogg=x", "d/"}, SoundFormats{false, false, false}, "(d)"},
        {"every kind", {"a.mp3=" + Id3, "b.WMA=x", "c.Ogg=x", "d.txt=ID3"}, all, "(a.mp3:mp3,b.WMA:wma,c.Ogg:ogg)"},
        {"only WMA", {"a.mp3=" + Id3, "b.wma=x"}, SoundFormats{false, true, false}, "(b.wma:wma)"},
        {"nested folders, depth first", {"x/y/z.mp3=" + Id3, "x/a.mp3=" + Id3, "w/"}, mp3Only,
         "(w,x(a.mp3:mp3,y(z.mp3:mp3)))"},
    };
    for (const TreeCase& c : cases) {
        // A fresh tree for each case, removed at the end of the iteration, so no case sees
        // another's files.
        TempTree tree;
        for (const std::string& entry : c.entries)
            tree.add(entry);
        const ListedEntry listing = listSoundTree(tree.root16(), c.formats);
        EXPECT_EQ(describe(listing), c.expected) << c.what;
        // Every name below the root follows a "(" or a ",".
        const std::string expected = c.expected;
        // below() counts every entry at any depth. For "(w,x(a.mp3:mp3,y(z.mp3:mp3)))" that is 3
        // '(' plus 2 ',' = 5: w, x, a.mp3, y and z.mp3.
        EXPECT_EQ(listing.below(), static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '(') +
                                                            std::count(expected.begin(), expected.end(), ',')))
            << c.what;
    }
}

// Folders and files closed to reading: Windows has no permission that takes reading away.
#ifndef _WIN32
TEST(SoundListing, WhatCannotBeReadIsListedWithItsReason)
{
    TempTree tree;
    tree.add("closed/!");
    tree.add("a/secret.mp3=" + Id3);
    tree.add("a/open.mp3=" + Id3);
    tree.add("a/kurz.mp3=ID");
    ::chmod((tree.root() / "a" / "secret.mp3").c_str(), 0);
    // Root and "a" must be passable for the ordinary user, or the whole listing would stop at the
    // root.
    unprivileged::openToOthers(tree.root());
    unprivileged::openToOthers(tree.root() / "a");
    // Declared outside the block so the result outlives the user switch, which ends with the block
    // before the checks run.
    ListedEntry listing;
    {
        unprivileged::AsOrdinaryUser user;
        ASSERT_TRUE(user.active());
        listing = listSoundTree(tree.root16(), SoundFormats{});
    }
    EXPECT_EQ(describe(listing),
              "(a(kurz.mp3!short,open.mp3:mp3,secret.mp3!permission denied),closed!permission denied)");

    // Collects the short file as well as the refused ones, in listing order, each with the root
    // joined to its names by '/'.
    const std::vector<UnreadableEntry> unreadable = unreadableEntries(listing, tree.root16());
    ASSERT_EQ(unreadable.size(), 3u);
    EXPECT_EQ(unreadable[0].path, tree.root16() + u"/a/kurz.mp3");
    EXPECT_EQ(unreadable[1].path, tree.root16() + u"/a/secret.mp3");
    EXPECT_EQ(unreadable[2].path, tree.root16() + u"/closed");
    EXPECT_EQ(unreadable[2].entry->fault, platform::FileFault::PermissionDenied);
    EXPECT_EQ(unreadable[2].entry->code.value(), EACCES);
}

TEST(SoundListing, ARootThatIsGoneListsEmptyAndOneThatIsClosedSaysWhy)
{
    TempTree tree;
    // A root that does not exist is not marked unreadable; it simply lists as empty.
    const ListedEntry gone = listSoundTree(tree.root16() + u"/fehlt", SoundFormats{});
    EXPECT_FALSE(gone.unreadable);
    EXPECT_TRUE(gone.children.empty());

    tree.add("zu/!");
    ListedEntry closed;
    {
        unprivileged::openToOthers(tree.root());
        unprivileged::AsOrdinaryUser user;
        ASSERT_TRUE(user.active());
        closed = listSoundTree(tree.root16() + u"/zu", SoundFormats{});
    }
    EXPECT_TRUE(closed.unreadable);
    EXPECT_EQ(closed.fault, platform::FileFault::PermissionDenied);
    // The path is built from the root text given, not from the disk, so an unreadable root reports
    // exactly "/x/zu".
    ASSERT_EQ(unreadableEntries(closed, u"/x/zu").size(), 1u);
    EXPECT_EQ(unreadableEntries(closed, u"/x/zu").front().path, u"/x/zu");
}
#endif

TEST(SoundListing, ProgressCountsAndACancelStopsBeforeTheNextFile)
{
    TempTree tree;
    for (const char* name : {"a/1.mp3", "a/2.mp3", "b/3.mp3", "b/4.mp3"})
        tree.add(std::string(name) + "=" + Id3);

    WorkProgress counted;
    const ListedEntry whole = listSoundTree(tree.root16(), SoundFormats{}, &counted);
    EXPECT_EQ(describe(whole), "(a(1.mp3:mp3,2.mp3:mp3),b(3.mp3:mp3,4.mp3:mp3))");
    EXPECT_EQ(counted.snapshot().files, 4);
    EXPECT_EQ(counted.snapshot().folders, 3);   // the root too

    // Cancelled while the third file is asked about: two files are in, nothing after them.
    WorkProgress cancelling;
    int files = 0;
    // The hook runs once for each file before it is examined. Cancelling at the third call leaves
    // "b" listed but empty, and files staying at 3 shows that 4.mp3 never reached the hook.
    cancelling.setItemHook([&] {
        if (++files == 3)
            cancelling.cancel();
    });
    const ListedEntry part = listSoundTree(tree.root16(), SoundFormats{}, &cancelling);
    EXPECT_TRUE(cancelling.cancelled());
    EXPECT_EQ(describe(part), "(a(1.mp3:mp3,2.mp3:mp3),b)");
    EXPECT_EQ(files, 3);
}

TEST(SoundListing, SoundKindOfTriesTheKindsInOrder)
{
    TempTree tree;
    tree.add("a.mp3=" + Id3);
    const std::u16string mp3 = tree.root16() + u"/a.mp3";
    // MP3 is decided by the file's bytes, so the file is opened.
    EXPECT_EQ(soundKindOf(mp3, SoundFormats{}), SoundKind::Mp3);
    // With MP3 off, good MP3 bytes still give None.
    EXPECT_EQ(soundKindOf(mp3, SoundFormats{false, true, true}), SoundKind::None);
    // The name alone decides for WMA and OGG: nothing is opened.
    EXPECT_EQ(soundKindOf(u"/nirgends/b.wma", SoundFormats{true, true, false}), SoundKind::Wma);
    // With OGG off, the .ogg name gives None.
    EXPECT_EQ(soundKindOf(u"/nirgends/b.ogg", SoundFormats{true, true, false}), SoundKind::None);
    EXPECT_EQ(soundKindOf(u"/nirgends/b.ogg", SoundFormats{false, false, true}), SoundKind::Ogg);
    // Unlike listSoundTree, which records a failed open on the entry, soundKindOf lets the open
    // error escape when MP3 is enabled and the file is missing.
    EXPECT_THROW(soundKindOf(u"/nirgends/b.mp3", SoundFormats{}), platform::FileOpenError);
}

} // namespace
