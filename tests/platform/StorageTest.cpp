/*
 * Exercises paths, entries, files, directories, attributes and file types against real files in a
 * temporary boot root. A test mostly prepares files through their host paths, acts on them through
 * the kit's /boot paths, and then checks the result from one side or the other, so the mapping
 * between the two takes part in nearly every case. The working directory and the environment
 * belong to the whole process, and a test that changes them puts them back. Checks that need
 * extended attributes are skipped where the file system keeps none, after the checks that don't
 * need them have run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "BootMapping.h"
#include "BootRootFixture.h"
#include "Directory.h"
#include "Entry.h"
#include "File.h"
#include "FindDirectory.h"
#include "MimeSniffer.h"
#include "Node.h"
#include "NodeInfo.h"
#include "Path.h"
#include "TypeConstants.h"

namespace {

class Storage : public BootRootFixture {
protected:
    // Whether the temporary folder's file system keeps user extended attributes.
    bool HostHasAttributes() {
        // An attribute needs a file to hang on, so support is found by trying to set one on a
        // throwaway file.
        MakeHostFile("probe", "");
        bool supported = setxattr(Host("probe").c_str(), "user.probe", "1", 1, 0) == 0;
        // Removed again, so that the probe doesn't show up among the files a test made.
        unlink(Host("probe").c_str());
        return supported;
    }

    // Asks for the type through a fresh BNodeInfo and returns a copy, so the local buffer can go.
    std::string TypeOf(BNode& node) {
        BNodeInfo info(&node);
        char type[B_MIME_TYPE_LENGTH];
        EXPECT_EQ(info.GetType(type), B_OK);
        return type;
    }
};

// Restores the working directory a test moved away from.
class WorkingDirectoryKeeper {
public:
    // The folder is noted at construction, so a keeper has to be made before the test changes
    // directory.
    WorkingDirectoryKeeper() : fSaved(std::filesystem::current_path()) {}
    // Runs on an early return from a failed ASSERT as well, and before the fixture's own teardown,
    // since a test's locals are gone by then.
    ~WorkingDirectoryKeeper() { std::filesystem::current_path(fSaved); }

private:
    std::filesystem::path fSaved;
};

} // namespace

// Covers joining, normalising and splitting paths as text, and which failures leave a BPath unset.
TEST_F(Storage, PathKeepsOrNormalisesAndSplitsLeafAndParent) {
    struct Case {
        const char* path;
        const char* leaf;
        bool normalize;
        const char* expected;
        const char* expectedLeaf;
    };
    // Without normalising, the inner ".." stays and only the trailing slash goes. With it,
    // /boot/home/../home/x loses home to the "..", gains it again and gives /boot/home/x. Surplus
    // ".." stops at the root, whose leaf is empty.
    const Case cases[] = {
        {"/boot/home/", nullptr, false, "/boot/home", "home"},
        {"/boot/home/../home/x", nullptr, false, "/boot/home/../home/x", "x"},
        {"/boot/home/../home/x", nullptr, true, "/boot/home/x", "x"},
        {"//boot///home/./x/", nullptr, true, "/boot/home/x", "x"},
        {"/boot/../../..", nullptr, true, "/", ""},
        {"/boot/home", "config/settings", false, "/boot/home/config/settings", "settings"},
        {"/boot/home", "../beos", true, "/boot/beos", "beos"},
        {"/", nullptr, false, "/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        BPath path(c.path, c.leaf, c.normalize);
        ASSERT_EQ(path.InitCheck(), B_OK);
        EXPECT_STREQ(path.Path(), c.expected);
        EXPECT_STREQ(path.Leaf(), c.expectedLeaf);
    }

    // The parent is that of the normalised path: config/.. cancels out, so it is /boot/home and
    // not /boot/home/config/...
    BPath path("/boot/home/config/../x");
    BPath parent;
    ASSERT_EQ(path.GetParent(&parent), B_OK);
    EXPECT_STREQ(parent.Path(), "/boot/home");
    ASSERT_EQ(BPath("/boot").GetParent(&parent), B_OK);
    EXPECT_EQ(parent, "/");
    // The root has no parent. Passing the path itself as the target is allowed.
    EXPECT_EQ(parent.GetParent(&parent), B_ENTRY_NOT_FOUND);

    // A leaf must be relative. The failed SetTo drops the old path, so Path() is null afterwards.
    EXPECT_EQ(path.SetTo("/boot", "/etc"), B_BAD_VALUE);
    EXPECT_EQ(path.Path(), nullptr);
    EXPECT_EQ(path.SetTo(""), B_BAD_VALUE);
    ASSERT_EQ(path.SetTo("/boot/home"), B_OK);
    // A failed Append, unlike a failed SetTo, keeps the path: the next Append still builds on
    // /boot/home.
    EXPECT_EQ(path.Append("/etc"), B_BAD_VALUE);
    ASSERT_EQ(path.Append("Desktop/./Trash", true), B_OK);
    EXPECT_EQ(path, BPath("/boot/home/Desktop/Trash"));

    entry_ref ref("/boot/home/x.png");
    EXPECT_STREQ(BPath(&ref).Leaf(), "x.png");
}

TEST_F(Storage, RelativePathsStartAtTheWorkingDirectory) {
    // Made before the chdir, so it remembers the folder the test run started in.
    WorkingDirectoryKeeper keeper;
    std::filesystem::create_directories(Host("home/work"));
    // The process moves on the host side, and the relative paths below have to come back as
    // platform paths under /boot/home/work.
    ASSERT_EQ(chdir(Host("home/work").c_str()), 0);
    EXPECT_STREQ(BPath("notes.txt").Path(), "/boot/home/work/notes.txt");
    EXPECT_STREQ(BPath("../x", nullptr, true).Path(), "/boot/home/x");
    // A relative platform path is resolved against the working directory too, and then mapped to
    // the host.
    EXPECT_EQ(ToHostPath("a"), Host("home/work/a"));
    entry_ref ref;
    // A reference is only a name, so neither the file nor its folder has to exist. An empty path
    // is refused.
    ASSERT_EQ(get_ref_for_path("missing/file", &ref), B_OK);
    EXPECT_STREQ(ref.path.String(), "/boot/home/work/missing/file");
    EXPECT_EQ(get_ref_for_path("", &ref), B_BAD_VALUE);
}

TEST_F(Storage, SimulatorMappingGoesBothWaysAndDotDotNeverEscapes) {
    struct Case {
        const char* platform;
        std::string host;
    };
    // Only /boot itself or something below it is mapped. /bootx/y begins with the same letters but
    // is another folder, so it passes through unchanged.
    const Case toHost[] = {
        {"/boot", fRoot},
        {"/boot/home/config/settings", Host("home/config/settings")},
        {"/boot/home/../home/x", Host("home/x")},
        {"/boot/../boot/home", Host("home")},
        // ".." stops at "/": this is the host's /etc, never something beside the boot root.
        {"/boot/home/../../../../etc", "/etc"},
        {"/boot/..", "/"},
        {"/bootx/y", "/bootx/y"},
        {"/tmp/a", "/tmp/a"},
    };
    for (const Case& c : toHost)
        EXPECT_EQ(ToHostPath(c.platform), c.host) << c.platform;

    // A host path is normalised before it is compared with the root. With a root two levels deep
    // such as /tmp/r, /tmp/r/../../x is /x, which lies outside and keeps its name. A slash at the
    // end of the root makes no difference.
    const Case toPlatform[] = {
        {"/boot/home/x", Host("home/x")}, {"/boot", fRoot},           {"/boot", fRoot + "/"},
        {"/etc/passwd", "/etc/passwd"},   {"/x", fRoot + "/../../x"},
    };
    for (const Case& c : toPlatform)
        EXPECT_EQ(ToPlatformPath(c.host.c_str()), c.platform) << c.host;

    EXPECT_EQ(BootRoot(), fRoot);
    // A null path gives an empty string rather than a crash.
    EXPECT_EQ(ToHostPath(nullptr), "");
}

// Under the host mapping, parts of /boot live in different host folders, so the most specific
// folder has to win in both directions.
TEST_F(Storage, HostMappingSendsEachFolderToItsOwnPlace) {
    // In order: home, settings, Trash, Desktop, and the folder for whatever else lies under /boot.
    // Nothing under /h is created by the test; only the path text is checked.
    SetHostMapping("/h", "/h/.config", "/h/.local/share/Trash/files", "/h/Desktop",
                   "/h/.local/share/velmora/boot");
    struct Case {
        const char* platform;
        const char* host;
    };
    // Trash lies inside Desktop on the platform side, so it has to be tried before Desktop. On the
    // host side the boot folder lies inside /h, so it has to be tried before the home folder, or
    // add-ons would come back as /boot/home/.local/share and so on.
    const Case cases[] = {
        {"/boot/home/Desktop/Trash/old.txt", "/h/.local/share/Trash/files/old.txt"},
        {"/boot/home/Desktop/a", "/h/Desktop/a"},
        {"/boot/home/config/settings/Velmora", "/h/.config/Velmora"},
        {"/boot/home/config/add-ons", "/h/.local/share/velmora/boot/home/config/add-ons"},
        {"/boot/home/docs", "/h/docs"},
        {"/boot/beos/system/Tracker", "/h/.local/share/velmora/boot/beos/system/Tracker"},
    };
    // Each pair is checked both ways, so no two platform folders may share a host place.
    for (const Case& c : cases) {
        EXPECT_EQ(ToHostPath(c.platform), c.host) << c.platform;
        EXPECT_EQ(ToPlatformPath(c.host), c.platform) << c.host;
    }
    // ".." leaves the Trash for the home folder rather than reaching beside the Trash.
    EXPECT_EQ(ToHostPath("/boot/home/Desktop/Trash/../../x"), "/h/x");
    // Four steps up from settings pass config, home and boot and reach "/", so etc is the host's
    // own.
    EXPECT_EQ(ToHostPath("/boot/home/config/settings/../../../../etc"), "/etc");
    // No single host folder stands for /boot under this mapping, so there is no boot root to name.
    EXPECT_EQ(BootRoot(), "");
}

TEST_F(Storage, HostMappingFromTheEnvironmentReadsXdgUserDirs) {
    // The flag tells a variable that was unset from one that was set to nothing, so each can be
    // restored as it was.
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        const char* value = getenv(name);
        // The value is copied into a string, as the pointer from getenv may not outlive the
        // changes below.
        saved.push_back({name, value ? value : "", value != nullptr});
    }
    setenv("HOME", Host("user").c_str(), 1);
    // With the variable unset, the settings folder falls back to .config in HOME, which is also
    // where the user-dirs file is written below.
    unsetenv("XDG_CONFIG_HOME");
    // Set to a folder outside HOME, so a mapping that used the default .local/share would be
    // noticed.
    setenv("XDG_DATA_HOME", Host("data").c_str(), 1);
    // The desktop has a localised name and $HOME in its path, so the file has to be read and the
    // variable expanded to get Schreibtisch.
    MakeHostFile("user/.config/user-dirs.dirs",
                 "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");

    // Called only once the variables and the file are in place, since it reads them at this
    // moment.
    SetHostMappingFromEnvironment();
    EXPECT_EQ(ToHostPath("/boot/home/Desktop/x"), Host("user/Schreibtisch/x"));
    EXPECT_EQ(ToHostPath("/boot/home/config/settings"), Host("user/.config"));
    // The Trash comes from the data folder although its platform path lies below Desktop.
    EXPECT_EQ(ToHostPath("/boot/home/Desktop/Trash"), Host("data/Trash/files"));
    EXPECT_EQ(ToHostPath("/boot/apps"), Host("data/velmora/boot/apps"));

    // The checks above are EXPECTs, which do not return, so the variables are restored even after
    // one fails.
    for (const Saved& s : saved) {
        if (s.set)
            setenv(s.name, s.value.c_str(), 1);
        else
            unsetenv(s.name);
    }
}

TEST_F(Storage, FindDirectoryGivesPlatformPathsAndCreatesOnRequest) {
    BPath path;
    ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
    EXPECT_STREQ(path.Path(), "/boot/home/config/settings");
    // Asking for a path doesn't create the folder; only the true in the next call does, with the
    // folders above it.
    EXPECT_FALSE(std::filesystem::exists(Host("home/config/settings")));
    ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
    EXPECT_TRUE(std::filesystem::is_directory(Host("home/config/settings")));

    ASSERT_EQ(find_directory(B_TRASH_DIRECTORY, &path), B_OK);
    EXPECT_STREQ(path.Path(), "/boot/home/Desktop/Trash");
    ASSERT_EQ(find_directory(B_BEOS_SYSTEM_DIRECTORY, &path), B_OK);
    EXPECT_STREQ(path.Path(), "/boot/beos/system");
    EXPECT_EQ(find_directory(B_DESKTOP_DIRECTORY, nullptr), B_BAD_VALUE);

    // A folder that is already there counts as success, so callers needn't check first.
    EXPECT_EQ(create_directory("/boot/home/config/settings", 0755), B_OK);
    MakeHostFile("home/plain", "x");
    // The parent is a plain file, so nothing can be made below it.
    EXPECT_EQ(create_directory("/boot/home/plain/sub", 0755), B_NOT_A_DIRECTORY);
}

TEST_F(Storage, EntryTellsKindsAndTraversesLinks) {
    MakeHostFile("home/target.txt", "hello");
    // A relative target counts from the link's own folder. The absolute one below holds a host
    // path, which has to be mapped back when it is followed.
    ASSERT_EQ(symlink("target.txt", Host("home/relative").c_str()), 0);
    ASSERT_EQ(symlink(Host("home/target.txt").c_str(), Host("home/absolute").c_str()), 0);
    ASSERT_EQ(symlink("relative", Host("home/chain").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", Host("home/dangling").c_str()), 0);
    // The two links point at each other, so following either never reaches a file.
    ASSERT_EQ(symlink("loop2", Host("home/loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", Host("home/loop2").c_str()), 0);

    // Without the traverse flag the entry stands for the link itself, so it is a link and not a
    // file.
    BEntry link("/boot/home/chain");
    ASSERT_EQ(link.InitCheck(), B_OK);
    EXPECT_TRUE(link.IsSymLink());
    EXPECT_FALSE(link.IsFile());

    for (const char* name : {"/boot/home/relative", "/boot/home/absolute", "/boot/home/chain"}) {
        SCOPED_TRACE(name);
        BEntry followed(name, true);
        ASSERT_EQ(followed.InitCheck(), B_OK);
        BPath path;
        ASSERT_EQ(followed.GetPath(&path), B_OK);
        EXPECT_STREQ(path.Path(), "/boot/home/target.txt");
        EXPECT_TRUE(followed.IsFile());
        off_t size = 0;
        ASSERT_EQ(followed.GetSize(&size), B_OK);
        // Five bytes is the length of "hello", so the size is the target's. The relative link's
        // own size would be 10, the length of "target.txt".
        EXPECT_EQ(size, 5);
    }

    // Following a link to nothing still gives a valid entry, for a file that doesn't exist. Only
    // the endless loop is an error at this point.
    BEntry dangling("/boot/home/dangling", true);
    ASSERT_EQ(dangling.InitCheck(), B_OK);
    EXPECT_FALSE(dangling.Exists());
    EXPECT_EQ(BEntry("/boot/home/loop1", true).InitCheck(), B_LINK_LIMIT);

    // Even the folder is missing here; the entry keeps its name and can still give its parent.
    BEntry missing("/boot/home/not/there");
    EXPECT_EQ(missing.InitCheck(), B_OK);
    EXPECT_FALSE(missing.Exists());
    char name[B_FILE_NAME_LENGTH];
    ASSERT_EQ(missing.GetName(name), B_OK);
    EXPECT_STREQ(name, "there");
    BEntry parent;
    ASSERT_EQ(missing.GetParent(&parent), B_OK);
    EXPECT_EQ(parent, BEntry("/boot/home/not"));
}

// One entry object is taken through a refused rename, two renames, a move and a removal, and has
// to follow the file at each step.
TEST_F(Storage, EntryRenamesWithOrWithoutClobberingAndRemoves) {
    MakeHostFile("home/a", "A");
    MakeHostFile("home/b", "B");
    BEntry entry("/boot/home/a");
    // The name is taken, so the rename is refused and the entry still stands for a, which the next
    // rename relies on.
    EXPECT_EQ(entry.Rename("b"), B_FILE_EXISTS);
    EXPECT_TRUE(std::filesystem::exists(Host("home/a")));
    ASSERT_EQ(entry.Rename("c"), B_OK);
    entry_ref ref;
    ASSERT_EQ(entry.GetRef(&ref), B_OK);
    EXPECT_STREQ(ref.path.String(), "/boot/home/c");
    // With clobbering allowed, c takes the place of the old b. The new name may be a full path as
    // well as a leaf.
    ASSERT_EQ(entry.Rename("/boot/home/b", true), B_OK);
    EXPECT_FALSE(std::filesystem::exists(Host("home/c")));

    std::filesystem::create_directories(Host("home/Desktop/Trash"));
    BDirectory trash("/boot/home/Desktop/Trash");
    // Moving changes the folder and keeps the leaf, so the file arrives as Trash/b.
    ASSERT_EQ(entry.MoveTo(&trash), B_OK);
    EXPECT_TRUE(std::filesystem::exists(Host("home/Desktop/Trash/b")));
    ASSERT_EQ(entry.Remove(), B_OK);
    EXPECT_FALSE(entry.Exists());
    // The entry object outlives its file, and a second removal reports that nothing is there.
    EXPECT_EQ(entry.Remove(), B_ENTRY_NOT_FOUND);
}

// Walks one file through writing, seeking, patching, cutting, appending and erasing, each step
// relying on the content the last one left.
TEST_F(Storage, FileReadsWritesAndSeeks) {
    std::filesystem::create_directories(Host("home"));
    BFile file("/boot/home/data", B_READ_WRITE | B_CREATE_FILE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_TRUE(file.IsReadable());
    EXPECT_TRUE(file.IsWritable());
    ASSERT_EQ(file.Write("hello world", 11), 11);
    EXPECT_EQ(file.Position(), 11);
    // The end is at 11, so 5 back is 6, the start of "world".
    EXPECT_EQ(file.Seek(-5, SEEK_END), 6);
    char buffer[16] = {};
    // Asks for 16 bytes and gets the 5 that remain. The buffer started as zeros, so it reads as a
    // terminated string.
    ASSERT_EQ(file.Read(buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "world");
    // WriteAt and ReadAt take their own offset and leave the position at 11.
    ASSERT_EQ(file.WriteAt(0, "J", 1), 1);
    EXPECT_EQ(file.Position(), 11);
    ASSERT_EQ(file.ReadAt(0, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "Jello");
    // Cuts "Jello world" down to "Jell".
    ASSERT_EQ(file.SetSize(4), B_OK);
    off_t size = 0;
    ASSERT_EQ(file.GetSize(&size), B_OK);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(file.Seek(-1, SEEK_SET), B_BAD_VALUE);

    // Without B_FAIL_IF_EXISTS the create flag would simply open the existing file.
    EXPECT_EQ(BFile("/boot/home/data", B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS).InitCheck(),
              B_FILE_EXISTS);
    {
        // Opened at the end, the write lands behind the four bytes left and makes "Jell!". The
        // block closes the file before it is read again.
        BFile append("/boot/home/data", B_WRITE_ONLY | B_OPEN_AT_END);
        ASSERT_EQ(append.Write("!", 1), 1);
    }
    BFile reader("/boot/home/data", B_READ_ONLY);
    ASSERT_EQ(reader.ReadAt(0, buffer, sizeof buffer), 5);
    // Compared by length, as the read adds no terminator to the buffer.
    EXPECT_EQ(std::string(buffer, 5), "Jell!");
    EXPECT_EQ(reader.Write("x", 1), B_NOT_ALLOWED);
    {
        // Opening with B_ERASE_FILE is enough to empty the file; nothing is written.
        BFile eraser("/boot/home/data", B_WRITE_ONLY | B_ERASE_FILE);
        ASSERT_EQ(eraser.InitCheck(), B_OK);
    }
    // The reader was opened before the erasing and still reports 0, so the size comes from the
    // file and not from a value kept at opening.
    ASSERT_EQ(reader.GetSize(&size), B_OK);
    EXPECT_EQ(size, 0);

    EXPECT_EQ(BFile("/boot/home", B_READ_ONLY).InitCheck(), B_IS_A_DIRECTORY);
    EXPECT_EQ(BFile("/boot/home/none", B_READ_ONLY).InitCheck(), B_ENTRY_NOT_FOUND);
}

// An attribute behaves like a small typed file: it can be written at an offset, grown and read in
// part.
TEST_F(Storage, AttributesKeepValueTypeAndOffsets) {
    if (!HostHasAttributes())
        GTEST_SKIP() << "the temporary folder's file system has no user attributes";
    MakeHostFile("home/file", "content");
    BNode node("/boot/home/file");
    ASSERT_EQ(node.InitCheck(), B_OK);
    int32 value = 0x12345678;
    ASSERT_EQ(node.WriteAttr("Velmora:order", B_INT32_TYPE, 0, &value, sizeof value), 4);
    attr_info info;
    ASSERT_EQ(node.GetAttrInfo("Velmora:order", &info), B_OK);
    EXPECT_EQ(info.type, B_INT32_TYPE);
    // The size counts the value's own four bytes and not the type kept with it.
    EXPECT_EQ(info.size, 4);

    // Two bytes at offset 6 of a 4-byte value leave a gap at 4 and 5, which is filled with zeros,
    // and the value grows to 8.
    ASSERT_EQ(node.WriteAttr("Velmora:order", B_INT32_TYPE, 6, "ab", 2), 2);
    char bytes[16] = {};
    ASSERT_EQ(node.ReadAttr("Velmora:order", B_INT32_TYPE, 0, bytes, sizeof bytes), 8);
    EXPECT_EQ(memcmp(bytes, &value, 4), 0);
    // The length is given because the expected bytes begin with zeros, which would end a plain C
    // string at once.
    EXPECT_EQ(std::string(bytes + 4, 4), std::string("\0\0ab", 4));
    // Only one of the 8 bytes lies at or after offset 7. Reading from past the end gives 0 and is
    // no error.
    ASSERT_EQ(node.ReadAttr("Velmora:order", B_INT32_TYPE, 7, bytes, sizeof bytes), 1);
    EXPECT_EQ(node.ReadAttr("Velmora:order", B_INT32_TYPE, 100, bytes, 4), 0);

    // Through an open file, and listed by name without the stored type codes.
    BFile file("/boot/home/file", B_READ_WRITE);
    // Three bytes, since the string's terminating zero is stored with it.
    ASSERT_EQ(file.WriteAttr("note", B_STRING_TYPE, 0, "hi", 3), 3);
    std::set<std::string> names;
    char name[B_ATTR_NAME_LENGTH];
    // Names are gathered in a set because the file system decides their order.
    while (node.GetNextAttrName(name) == B_OK)
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"Velmora:order", "note"}));

    ASSERT_EQ(node.RemoveAttr("Velmora:order"), B_OK);
    // Reading or removing an attribute that is gone says so, which sets it apart from one that is
    // merely empty.
    EXPECT_EQ(node.ReadAttr("Velmora:order", B_INT32_TYPE, 0, bytes, 4), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(node.RemoveAttr("Velmora:order"), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(node.ReadAttr("", B_RAW_TYPE, 0, bytes, 4), B_BAD_VALUE);
}

TEST_F(Storage, NodeInfoStoresTypesAndSniffsTheRest) {
    // The length is given because the header contains zero bytes: 8 of signature, 4 of chunk
    // length and 4 of chunk name make 16.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    MakeHostFile("home/picture", png);
    MakeHostFile("home/notes", "Plain words, with UTF-8: \xc3\xa9t\xc3\xa9.\n");
    MakeHostFile("home/blob", std::string("\x01\x02\x03\x00\xff", 5));
    MakeHostFile("home/drawing", "<?xml version=\"1.0\"?>\n<svg xmlns=\"x\"></svg>\n");
    MakeHostFile("home/photo", "\xff\xd8\xff\xe0");
    MakeHostFile("home/anim", "GIF89a....");
    MakeHostFile("home/raw", "bits....");
    MakeHostFile("home/script", "#!/bin/sh\necho hi\n");
    MakeHostFile("home/not-a-script", "#!/bin/sh\necho hi\n");
    MakeHostFile("home/Web.desktop", "[Desktop Entry]\nName=Web\n");
    MakeHostFile("home/empty", "");
    MakeHostFile("home/pixmap", "/* XPM */\nstatic char *pixmap[] = {\n\"1 1 1 1\",\n");
    MakeHostFile("home/main.c", "int main() { return 0; }\n");
    MakeHostFile("home/paper", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    // The two scripts have the same text, so the execute bit alone makes this one an executable in
    // the table below.
    chmod(Host("home/script").c_str(), 0755);
    std::filesystem::create_directories(Host("home/folder"));
    ASSERT_EQ(symlink("picture", Host("home/link").c_str()), 0);

    struct Case {
        const char* path;
        const char* type;
    };
    // On the host /boot is a plain folder like the other, yet it is told apart as a volume. The
    // link gets the picture's type, because a node made from a path follows it.
    const Case cases[] = {
        {"/boot/home/folder", "application/x-vnd.Be-directory"},
        {"/boot", "application/x-vnd.Be-volume"},
        {"/boot/home/picture", "image/png"},
        {"/boot/home/link", "image/png"},
        {"/boot/home/notes", "text/plain"},
        {"/boot/home/blob", "application/octet-stream"},
        {"/boot/home/drawing", "image/svg+xml"},
        {"/boot/home/photo", "image/jpeg"},
        {"/boot/home/anim", "image/gif"},
        {"/boot/home/raw", "image/x-be-bitmap"},
        {"/boot/home/script", "application/x-vnd.Be-elfexecutable"},
        // The rest as the desktop's database names them, as the file manager does.
        {"/boot/home/not-a-script", "application/x-shellscript"},
        {"/boot/home/Web.desktop", "application/x-desktop"},
        {"/boot/home/empty", "application/x-zerosize"},
        {"/boot/home/pixmap", "image/x-xpixmap"},
        {"/boot/home/main.c", "text/x-csrc"},
        {"/boot/home/paper", "application/pdf"},
    };
    for (const Case& c : cases) {
        BNode node(c.path);
        ASSERT_EQ(node.InitCheck(), B_OK) << c.path;
        EXPECT_EQ(TypeOf(node), c.type) << c.path;
    }

    // The link itself, when its entry is not followed.
    BEntry linkEntry("/boot/home/link");
    // Made from an entry that was not followed, the node is the link itself and not the picture.
    BNode link(&linkEntry);
    EXPECT_EQ(TypeOf(link), "application/x-vnd.Be-symlink");

    // The sniffing above needs no attributes, so it has been checked by now on every file system.
    if (!HostHasAttributes())
        GTEST_SKIP() << "the temporary folder's file system has no user attributes";
    BNode notes("/boot/home/notes");
    BNodeInfo info(&notes);
    // A stored type comes before sniffing: the file's words haven't changed, but its type has.
    ASSERT_EQ(info.SetType("text/x-velmora-notes"), B_OK);
    EXPECT_EQ(TypeOf(notes), "text/x-velmora-notes");
    char stored[64] = {};
    // Read on the host to fix the stored form: 20 characters and a terminating zero make 21.
    EXPECT_EQ(getxattr(Host("home/notes").c_str(), "user.BEOS:TYPE", stored, sizeof stored), 21);
    EXPECT_STREQ(stored, "text/x-velmora-notes");
    EXPECT_EQ(info.SetType("no spaces allowed"), B_BAD_VALUE);
    // A null type removes the stored one, so the content is sniffed again and gives text/plain.
    ASSERT_EQ(info.SetType(nullptr), B_OK);
    EXPECT_EQ(TypeOf(notes), "text/plain");

    char signature[B_MIME_TYPE_LENGTH];
    // With no preferred application stored there is nothing to sniff in its place, so this is an
    // error and not a default.
    EXPECT_EQ(info.GetPreferredApp(signature), B_ENTRY_NOT_FOUND);
    ASSERT_EQ(info.SetPreferredApp("application/x-vnd.Velmora-Editor"), B_OK);
    ASSERT_EQ(info.GetPreferredApp(signature), B_OK);
    EXPECT_STREQ(signature, "application/x-vnd.Velmora-Editor");
}

// The table of our own, for a machine without GIO: the same kinds, in its coarser names.
TEST_F(Storage, RulesWithoutTheDatabaseJudgeTheCommonKinds) {
    // The name may be null, in which case the bytes and the execute bit have to decide alone.
    struct Case {
        std::string data;
        const char* name;
        bool executable;
        const char* type;
    };
    // Recognised bytes decide first, and the name is asked when they say too little: three binary
    // bytes are a zip by the name data.zip and an octet stream without it. The suffix is compared
    // without regard to case, so .HTML counts. An svg element inside an html page doesn't make the
    // page an image.
    const Case cases[] = {
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), nullptr, false, "image/png"},
        {"\xff\xd8\xff\xe0", nullptr, false, "image/jpeg"},
        {"GIF87a..", nullptr, false, "image/gif"},
        {"bits....", nullptr, false, "image/x-be-bitmap"},
        {"\x7f"
         "ELF\x02\x01",
         nullptr, false, "application/x-vnd.Be-elfexecutable"},
        {"#!/bin/sh\n", nullptr, true, "application/x-vnd.Be-elfexecutable"},
        {"#!/bin/sh\n", nullptr, false, "text/plain"},
        {"<?xml version=\"1.0\"?>\n<svg/>", nullptr, false, "image/svg+xml"},
        {"<html><svg/></html>", nullptr, false, "text/plain"},
        {"Plain words\n", "/home/u/page.HTML", false, "text/html"},
        {"Plain words\n", "/home/u/.txt", false, "text/plain"},
        {std::string("\x01\x02\x00", 3), "/home/u/data.zip", false, "application/zip"},
        {std::string("\x01\x02\x00", 3), nullptr, false, "application/octet-stream"},
        {"", nullptr, false, "application/octet-stream"},
    };
    // Calls the rules directly, so the answers don't depend on the database of the machine running
    // the test.
    for (const Case& c : cases)
        EXPECT_STREQ(sniff_mime_type_by_rules(c.data.data(), c.data.size(), c.name, c.executable),
                     c.type)
            << c.data << " " << (c.name ? c.name : "");
    // Whatever the database says, the kit's own kinds keep the kit's names.
    EXPECT_EQ(sniff_mime_type_of_data("\x7f"
                                      "ELF\x02\x01",
                                      6, "/usr/bin/tool", false),
              "application/x-vnd.Be-elfexecutable");
    // The first bytes win over the .png in the name.
    EXPECT_EQ(sniff_mime_type_of_data("bits....", 8, "/home/u/icon.png", false),
              "image/x-be-bitmap");
    // A file that could not be read is judged by its name alone.
    EXPECT_EQ(sniff_mime_type_of_data(nullptr, 0, "/home/u/locked.png", false), "image/png");
}

// The attribute can hold whatever another program wrote, so GetType has to check length and form
// before it copies, and sniff the content when the stored value won't do.
TEST_F(Storage, GetTypeNeverOverrunsItsBufferWhateverIsStored) {
    if (!HostHasAttributes())
        GTEST_SKIP() << "the temporary folder's file system has no user attributes";
    MakeHostFile("home/file", "text\n");
    // Two characters and 253 more make 255, the longest type accepted here; the case with one more
    // falls back to sniffing.
    const std::string longest = "x/" + std::string(253, 'a');
    struct Case {
        std::string stored;
        // Null stands for the longest type itself, which is too long to write out in the table.
        const char* expected;
    };
    // The longest type is taken with or without its terminating zero. Whatever follows a zero is
    // ignored, so "image/png", a zero and "junk" give image/png. A value that is too long or has a
    // line break in it is passed over for text/plain.
    const Case cases[] = {
        {std::string(2000, 'a'), "text/plain"},
        {longest + std::string(1, '\0'), nullptr},
        {longest, nullptr},
        {longest + "b", "text/plain"},
        {std::string("image/png\0junk", 14), "image/png"},
        {std::string("bad\ntype"), "text/plain"},
    };
    for (const Case& c : cases) {
        // Set directly on the host, with an exact length, so that zero bytes go in and no
        // terminator is added. Each round replaces the last value.
        ASSERT_EQ(setxattr(Host("home/file").c_str(), "user.BEOS:TYPE", c.stored.data(),
                           c.stored.size(), 0),
                  0);
        BNode node("/boot/home/file");
        BNodeInfo info(&node);
        // Exactly the documented size on the heap, so that any overrun is caught.
        std::vector<char> type(B_MIME_TYPE_LENGTH);
        ASSERT_EQ(info.GetType(type.data()), B_OK);
        EXPECT_EQ(type.data(), std::string(c.expected ? c.expected : longest.c_str()))
            << c.stored.size();
    }
}

// Lists a folder with two files, a folder and a link, and then creates entries in it.
TEST_F(Storage, DirectoryListsCountsAndCreates) {
    MakeHostFile("home/Desktop/one", "1");
    MakeHostFile("home/Desktop/two", "2");
    std::filesystem::create_directories(Host("home/Desktop/folder"));
    ASSERT_EQ(symlink("one", Host("home/Desktop/link").c_str()), 0);

    BDirectory desktop("/boot/home/Desktop");
    ASSERT_EQ(desktop.InitCheck(), B_OK);
    // The two files, the folder and the link make four; "." and ".." are not counted.
    EXPECT_EQ(desktop.CountEntries(), 4);
    std::set<std::string> paths;
    BEntry entry;
    // The order of a listing is up to the file system, so the paths go into a set. The link
    // appears under its own path and not its target's.
    while (desktop.GetNextEntry(&entry) == B_OK) {
        BPath path;
        entry.GetPath(&path);
        paths.insert(path.Path());
    }
    EXPECT_EQ(paths, (std::set<std::string>{"/boot/home/Desktop/folder", "/boot/home/Desktop/link",
                                            "/boot/home/Desktop/one", "/boot/home/Desktop/two"}));
    // Once at the end, a listing stays there until it is rewound.
    EXPECT_EQ(desktop.GetNextEntry(&entry), B_ENTRY_NOT_FOUND);
    ASSERT_EQ(desktop.Rewind(), B_OK);
    EXPECT_EQ(desktop.GetNextEntry(&entry), B_OK);

    EXPECT_TRUE(desktop.Contains("one"));
    EXPECT_TRUE(desktop.Contains("/boot/home/Desktop/folder", B_DIRECTORY_NODE));
    // With a kind given, the name alone is not enough: folder exists but is no file.
    EXPECT_FALSE(desktop.Contains("folder", B_FILE_NODE));
    // The link is judged as a link, although it points to a file.
    EXPECT_TRUE(desktop.Contains("link", B_SYMLINK_NODE));
    // The path leads to a real folder, but not to something inside this one.
    EXPECT_FALSE(desktop.Contains("../Desktop"));
    EXPECT_FALSE(desktop.Contains("three"));

    BDirectory created;
    ASSERT_EQ(desktop.CreateDirectory("new", &created), B_OK);
    EXPECT_EQ(created.InitCheck(), B_OK);
    // Creating a folder that exists is an error here, unlike create_directory above. The null
    // shows that the result is optional.
    EXPECT_EQ(desktop.CreateDirectory("new", nullptr), B_FILE_EXISTS);
    BFile file;
    ASSERT_EQ(desktop.CreateFile("new/file", &file), B_OK);
    // The last argument asks for a failure when the file exists.
    EXPECT_EQ(desktop.CreateFile("new/file", nullptr, true), B_FILE_EXISTS);
    // The folder object was filled before the file was made, so the count is taken from the disk
    // when asked.
    EXPECT_EQ(created.CountEntries(), 1);
    EXPECT_EQ(BDirectory("/boot/home/Desktop/one").InitCheck(), B_NOT_A_DIRECTORY);
}
