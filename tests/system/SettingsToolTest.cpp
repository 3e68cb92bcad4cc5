// velmora-settings: its commands on a settings file of a test's own, the files it refuses to
// touch, and a dock that starts with the row the tool wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AppDefs.h"
#include "Bitmap.h"
#include "BootMapping.h"
#include "DockFixture.h"
#include "Entry.h"
#include "HostOpener.h"
#include "Pictures.h"
#include "TranslationUtils.h"
#include "app/Commands.h"
#include "dock/SettingsFile.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"
#include "platform/BootRootFixture.h"
#include "tools/velmora-settings/SettingsTool.h"

namespace {

// What one run of the tool leaves behind. The two streams are kept apart so that a test can check
// that a refusal speaks on err and leaves out empty.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool inside the test process. The program name is put in front as argv[0], so {"list"}
// arrives as two arguments. The pointers borrow from the strings in arguments, which outlive the
// call.
Outcome RunTool(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv = {"velmora-settings"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    std::ostringstream out, err;
    int status = RunSettingsTool(int(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

// Takes a host path, not a platform one. A file that cannot be opened gives an empty string
// instead of an error, so a before-and-after comparison means something just when the file is
// known to exist.
std::string HostFileBytes(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits at newlines. The newline that ends the text adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The line with every run of spaces made one, for comparing a table's content.
std::string Squeezed(const std::string& line) {
    std::string squeezed;
    for (char c : line) {
        // A space is dropped when the last character kept is a space too, so "0   /boot" becomes
        // "0 /boot". A run at the start of the line still leaves one space.
        if (c != ' ' || squeezed.empty() || squeezed.back() != ' ')
            squeezed += c;
    }
    return squeezed;
}

// Walks the fields by index until GetInfo fails and gives their names in the order the message
// holds them. A field with several values is named once. Tests compare the result with DockOrder,
// so a field in the wrong place fails as surely as a missing one.
std::vector<std::string> FieldNames(const BMessage& settings) {
    std::vector<std::string> names;
    const char* name;
    for (int32 i = 0; settings.GetInfo(B_ANY_TYPE, i, &name, nullptr) == B_OK; i++)
        names.push_back(name);
    return names;
}

// All icons share this one field, with value i belonging to icon i. The walk stops at the first
// index without a value, so a message that lacks the field gives an empty vector.
std::vector<bool> Transparency(const BMessage& settings) {
    std::vector<bool> values;
    bool value;
    for (int32 i = 0; settings.FindBool("transparency", i, &value) == B_OK; i++)
        values.push_back(value);
    return values;
}

// The order counts: DockOrder begins with these names and is compared element by element.
const std::vector<std::string> kHeaderNames = {
    "icon_size",       "icon_expanded_size", "distance",  "ratio",
    "text_size",       "front_window",       "text_feel", "derniers_raccourcis",
    "derniers_icones", "icon_number"};

// The field names the dock writes for a row of count icons, in its order.
std::vector<std::string> DockOrder(int32 count) {
    std::vector<std::string> names = kHeaderNames;
    for (int32 i = 0; i < count; i++) {
        std::string n = std::to_string(i);
        names.push_back("shortcut_" + n);
        names.push_back("icon_" + n);
        // The field holds one value for each icon but has one name, which takes its place when the
        // first icon is written. For two icons the row is shortcut_0, icon_0, transparency,
        // pref_0, trash_0, shortcut_1, icon_1, pref_1, trash_1; for none it is the header alone.
        if (i == 0)
            names.push_back("transparency");
        names.push_back("pref_" + n);
        names.push_back("trash_" + n);
    }
    return names;
}

// A settings file as the dock writes it, with count icons.
BMessage DockFile(const std::vector<bool>& transparency) {
    // The sizes, the distance, front_window and text_feel differ from the defaults the tool gives
    // a new file (48 against 50, 120 against 150), so a test can tell a file that was kept from
    // one that was made afresh.
    BMessage settings;
    settings.AddInt32("icon_size", 48);
    settings.AddInt32("icon_expanded_size", 72);
    settings.AddInt32("distance", 120);
    settings.AddFloat("ratio", 0.5f);
    settings.AddFloat("text_size", 16);
    settings.AddBool("front_window", false);
    settings.AddInt32("text_feel", 0);
    settings.AddString("derniers_raccourcis", "");
    settings.AddString("derniers_icones", "/boot/home/pictures");
    settings.AddInt32("icon_number", int32(transparency.size()));
    for (size_t i = 0; i < transparency.size(); i++) {
        std::string n = std::to_string(i);
        settings.AddString(("shortcut_" + n).c_str(), ("/boot/home/t" + n).c_str());
        settings.AddString(("icon_" + n).c_str(), ("/boot/home/p" + n).c_str());
        // Adding under a name that is already there appends a value to that field, which puts the
        // values in icon order without a second field.
        settings.AddBool("transparency", transparency[i]);
        settings.AddBool(("pref_" + n).c_str(), false);
        settings.AddBool(("trash_" + n).c_str(), false);
    }
    return settings;
}

// Gives each test a settings path and a pictures folder under the boot root. SetUp makes no
// settings file, and tests rely on even its folder being absent at the start. The path is used in
// two forms: the tool and std::filesystem get the host form in fFile, while SettingsFile reads and
// writes by the platform form.
class SettingsToolTest : public BootRootFixture {
protected:
    void SetUp() override {
        BootRootFixture::SetUp();
        fFile = ToHostPath(SettingsFile::Path().String());
        fPictures = Host("pictures");
        std::filesystem::create_directories(fPictures);
    }

    // Runs the tool on the test's settings file.
    Outcome Run(std::vector<std::string> arguments) {
        // Options must stand before the command, so the file goes in front: {"--force", "set",
        // ...} becomes --file, the path, --force, set, and so on.
        arguments.insert(arguments.begin(), {"--file", fFile});
        return RunTool(arguments);
    }
    // A failed ASSERT leaves this helper, not the test that called it; the failure is recorded and
    // the test runs on.
    void Write(const BMessage& settings) {
        ASSERT_EQ(SettingsFile::Write(SettingsFile::Path().String(), settings), B_OK);
    }
    // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed read the caller goes on with whatever the message holds.
    BMessage Saved() {
        BMessage settings;
        EXPECT_EQ(SettingsFile::Read(SettingsFile::Path().String(), &settings), B_OK);
        return settings;
    }
    std::string Bytes() { return HostFileBytes(fFile); }
    // Counts the entries in the folder of the settings file, where the stored pictures go too. The
    // settings file counts as one. If the folder is missing, the error code keeps the iterator
    // from throwing and the count is 0.
    size_t FilesInStore() {
        std::error_code ignored;
        size_t count = 0;
        for (auto it = std::filesystem::directory_iterator(
                 std::filesystem::path(fFile).parent_path(), ignored);
             it != std::filesystem::directory_iterator(); ++it)
            count++;
        return count;
    }

    std::string fFile;
    std::string fPictures;
};

TEST_F(SettingsToolTest, AddStoresCopiesAndListShowsTheRow) {
    std::string disc = WriteDiscPng(fPictures, "disc.png", 64, 0x40a0f0);
    // Tall enough that even its 96-pixel-wide copy is too big for the dock to shape.
    WriteFilledPng(fPictures, "tall.png", 20, 200, 0x208040);

    // No settings file exists yet, so this add has to make one. It says so on err although it
    // succeeds: a status of 0 does not mean that err is empty.
    Outcome first = Run({"add", disc, Host("home/a")});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("dock's defaults"), std::string::npos) << first.err;
    // Relative paths are the host's, taken from the working folder.
    std::string before = std::filesystem::current_path();
    // The working folder belongs to the whole process. It is put back before the status of the
    // second run is asserted, since a failed ASSERT returns at once and would leave later tests in
    // this folder.
    ASSERT_EQ(chdir(fRoot.c_str()), 0);
    Outcome second = Run({"add", "pictures/tall.png", "home/b"});
    ASSERT_EQ(chdir(before.c_str()), 0);
    ASSERT_EQ(second.status, 0) << second.err;

    BMessage saved = Saved();
    EXPECT_EQ(FieldNames(saved), DockOrder(2));
    // The file was made with the dock's defaults.
    EXPECT_EQ(saved.GetInt32("icon_size", 0), 50);
    EXPECT_EQ(saved.GetInt32("icon_expanded_size", 0), 75);
    EXPECT_EQ(saved.GetInt32("distance", 0), 150);
    EXPECT_FLOAT_EQ(saved.GetFloat("ratio", 0), 0.5f);
    EXPECT_FLOAT_EQ(saved.GetFloat("text_size", 0), 20);
    EXPECT_TRUE(saved.GetBool("front_window", false));
    EXPECT_EQ(saved.GetInt32("text_feel", 0), 1);
    // The fallback "x" tells an empty string that is stored from a field that is missing. The
    // front_window check and the marks below use the opposite of the expected value in the same
    // way.
    EXPECT_STREQ(saved.GetString("derniers_raccourcis", "x"), "");
    EXPECT_STREQ(saved.GetString("derniers_icones", "x"), "");

    EXPECT_EQ(saved.GetInt32("icon_number", 0), 2);
    // The host paths given to add are stored in the platform's form: both the absolute path and
    // the relative "home/b" end up under /boot.
    EXPECT_STREQ(saved.GetString("shortcut_0", ""), "/boot/home/a");
    EXPECT_STREQ(saved.GetString("shortcut_1", ""), "/boot/home/b");
    // The disc gets true and the tall picture false. Scaled in proportion, 20 by 200 becomes 96 by
    // 960.
    EXPECT_EQ(Transparency(saved), (std::vector<bool>{true, false}));
    std::string pictures[2] = {saved.GetString("icon_0", ""), saved.GetString("icon_1", "")};
    // Each add needs a file name of its own, or the second copy would overwrite the first icon's
    // picture.
    EXPECT_NE(pictures[0], pictures[1]);
    for (const std::string& picture : pictures) {
        // rfind with position 0 can match at the very start and nowhere else, so this is a "starts
        // with" test.
        EXPECT_EQ(picture.rfind(std::string(SettingsFile::Folder().String()) + "/", 0), 0u)
            << picture;
        // The bitmap belongs to the caller. The check before the delete is an EXPECT, which does
        // not return, so the delete is reached even when the width is wrong.
        BBitmap* copy = BTranslationUtils::GetBitmap(picture.c_str());
        ASSERT_NE(copy, nullptr) << picture;
        EXPECT_EQ(copy->PixelWidth(), 96);
        delete copy;
        // The copy starts with the mark of the platform's own bitmap format, although the source
        // was a PNG: the picture was converted, not copied byte for byte.
        EXPECT_EQ(HostFileBytes(ToHostPath(picture.c_str())).substr(0, 4), "bits");
    }
    for (const char* mark : {"pref_0", "trash_0", "pref_1", "trash_1"})
        EXPECT_FALSE(saved.GetBool(mark, true)) << mark;

    Outcome list = Run({"list"});
    ASSERT_EQ(list.status, 0) << list.err;
    std::vector<std::string> lines = Lines(list.out);
    // One heading line and one line for each of the two icons.
    ASSERT_EQ(lines.size(), 3u) << list.out;
    EXPECT_EQ(Squeezed(lines[0]), "index target picture marks");
    EXPECT_EQ(Squeezed(lines[1]), "0 /boot/home/a " + pictures[0] + " -");
    EXPECT_EQ(Squeezed(lines[2]), "1 /boot/home/b " + pictures[1] + " -");
    // The columns line up.
    for (const std::string& line : lines) {
        // One search serves both kinds of line: past the first character, "index" holds neither a
        // slash nor a t, so the heading gives the start of "target", and a row gives the first
        // slash of its path.
        EXPECT_EQ(line.find_first_of("/t", 1), lines[0].find("target")) << line;
        // Finds where the last word begins. In a row the mark is a single "-", so the search
        // starts on the space just before it; in the heading it walks back over "marks".
        EXPECT_EQ(line.rfind(' ', line.size() - 2) + 1, lines[0].find("marks")) << line;
    }
}

TEST_F(SettingsToolTest, PicturesThatCannotBeReadChangeNothing) {
    std::ofstream(fPictures + "/notes.txt") << "not a picture\n";
    // A text file, a missing file, a folder, and two real PNG files that are refused for their
    // dimensions, 1 by 40 and 1000 by 5.
    const std::string refused[] = {fPictures + "/notes.txt", fPictures + "/missing.png", fPictures,
                                   WriteFilledPng(fPictures, "line.png", 1, 40, 0x808080),
                                   WriteFilledPng(fPictures, "wide.png", 1000, 5, 0x808080)};
    // Without a settings file: not even the dock's folder is made.
    for (const std::string& picture : refused) {
        Outcome outcome = Run({"add", picture, Host("home")});
        EXPECT_EQ(outcome.status, 1) << picture;
        EXPECT_NE(outcome.err.find(picture), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.out.empty()) << outcome.out;
        // The picture must be judged before anything is made on disk, or a refused add would leave
        // an empty folder behind.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(fFile).parent_path()));
    }
    // With one: the file and the store stay as they were.
    ASSERT_EQ(Run({"add", WriteDiscPng(fPictures, "disc.png", 32, 0xff0000), Host("home")}).status,
              0);
    // Taken after an add that worked, so the comparison is with a real file. The count beside it
    // catches a copy that was stored before the refusal and left there, which the bytes alone
    // would not show.
    std::string bytes = Bytes();
    size_t stored = FilesInStore();
    for (const std::string& picture : refused) {
        EXPECT_EQ(Run({"add", picture, Host("home")}).status, 1) << picture;
        EXPECT_EQ(Bytes(), bytes) << picture;
        EXPECT_EQ(FilesInStore(), stored) << picture;
    }
}

TEST_F(SettingsToolTest, AnotherSettingsFileKeepsItsPicturesBesideIt) {
    std::string other = Host("elsewhere/test-settings");
    // Uses RunTool directly, because Run would put the fixture's own --file in front.
    Outcome added = RunTool(
        {"--file", other, "add", WriteDiscPng(fPictures, "disc.png", 32, 0xff0000), Host("home")});
    ASSERT_EQ(added.status, 0) << added.err;
    BMessage settings;
    // SettingsFile works on platform paths, so the host path given to the tool is turned back
    // first.
    ASSERT_EQ(SettingsFile::Read(ToPlatformPath(other.c_str()).c_str(), &settings), B_OK);
    std::string picture = settings.GetString("icon_0", "");
    EXPECT_EQ(picture.rfind("/boot/elsewhere/", 0), 0u) << picture;
    EXPECT_TRUE(BEntry(picture.c_str()).Exists());
    EXPECT_FALSE(std::filesystem::exists(fFile)) << "the user's own file is not touched";
}

TEST_F(SettingsToolTest, RemoveRenumbersTheLaterIconsAndKeepsTransparencyAligned) {
    Write(DockFile({true, false, true, false}));
    // Icon 1's picture is made a real file so that the test can see it survive the removal. The
    // other picture paths are just names in the settings.
    MakeHostFile("home/p1", "the picture stays");
    {
        // The marks sit on icons 2 and 3, behind the one to be removed, and so have to move to 1
        // and 2 along with their targets. Replacing the values leaves the order of the fields as
        // it was.
        BMessage settings = Saved();
        settings.ReplaceBool("pref_2", 0, true);
        settings.ReplaceBool("trash_3", 0, true);
        Write(settings);
    }

    Outcome removed = Run({"remove", "1"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_NE(removed.out.find("/boot/home/t1"), std::string::npos) << removed.out;
    EXPECT_NE(removed.out.find("left where it is"), std::string::npos) << removed.out;
    EXPECT_TRUE(std::filesystem::exists(Host("home/p1")));
    BMessage saved = Saved();
    EXPECT_EQ(FieldNames(saved), DockOrder(3));
    EXPECT_EQ(saved.GetInt32("icon_number", 0), 3);
    const char* targets[] = {"/boot/home/t0", "/boot/home/t2", "/boot/home/t3"};
    const char* pictures[] = {"/boot/home/p0", "/boot/home/p2", "/boot/home/p3"};
    for (int32 i = 0; i < 3; i++) {
        std::string n = std::to_string(i);
        EXPECT_STREQ(saved.GetString(("shortcut_" + n).c_str(), ""), targets[i]);
        EXPECT_STREQ(saved.GetString(("icon_" + n).c_str(), ""), pictures[i]);
        EXPECT_EQ(saved.GetBool(("pref_" + n).c_str(), false), i == 1) << i;
        EXPECT_EQ(saved.GetBool(("trash_" + n).c_str(), false), i == 2) << i;
    }
    // Value 1 is taken out of true, false, true, false. Dropping the last value instead would give
    // true, false, true and hand icon 1 the wrong one.
    EXPECT_EQ(Transparency(saved), (std::vector<bool>{true, true, false}));
    // The header is untouched.
    EXPECT_EQ(saved.GetInt32("icon_size", 0), 48);
    EXPECT_STREQ(saved.GetString("derniers_icones", ""), "/boot/home/pictures");

    // Indexes that name no icon change nothing.
    std::string bytes = Bytes();
    // Three icons are left, so "3" is one past the end. "01" is refused although it reads as 1,
    // and the last one does not fit in 32 bits. "-1" is judged as an index, not as an option: the
    // status is 1, not 2.
    for (const char* index : {"3", "-1", "x", "01", "", "99999999999"}) {
        Outcome outcome = Run({"remove", index});
        EXPECT_EQ(outcome.status, 1) << index;
        EXPECT_FALSE(outcome.err.empty()) << index;
        EXPECT_EQ(Bytes(), bytes) << index;
    }

    // The last icon, then the rest: an empty row has no transparency field, as the dock
    // writes it.
    ASSERT_EQ(Run({"remove", "2"}).status, 0);
    EXPECT_EQ(Transparency(Saved()), (std::vector<bool>{true, true}));
    ASSERT_EQ(Run({"remove", "0"}).status, 0);
    // The icon that was number 1 became number 0 with the removal before, so the same command
    // takes the last one.
    ASSERT_EQ(Run({"remove", "0"}).status, 0);
    EXPECT_EQ(FieldNames(Saved()), DockOrder(0));
    EXPECT_EQ(Saved().GetInt32("icon_number", -1), 0);
    Outcome list = Run({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "No icons.\n");
}

TEST_F(SettingsToolTest, SetStoresTheDockTypesAndGetReadsThemBack) {
    Write(DockFile({true, false}));
    // What is typed, what get prints afterwards, and the type that must be in the file. The words
    // for a bool in any of the spellings here print as true or false, and "none" for text_feel
    // prints as its number, 2.
    const struct {
        const char* key;
        const char* value;
        const char* shown;
        type_code type;
    } cases[] = {
        {"icon_size", "64", "64", B_INT32_TYPE},
        {"distance", "0", "0", B_INT32_TYPE},
        {"ratio", "0.7", "0.7", B_FLOAT_TYPE},
        {"text_size", "16.5", "16.5", B_FLOAT_TYPE},
        {"front_window", "yes", "true", B_BOOL_TYPE},
        {"front_window", "0", "false", B_BOOL_TYPE},
        {"front_window", "TRUE", "true", B_BOOL_TYPE},
        {"text_feel", "none", "2", B_INT32_TYPE},
        {"text_feel", "1", "1", B_INT32_TYPE},
        {"derniers_raccourcis", "/boot/home/apps", "/boot/home/apps", B_STRING_TYPE},
        {"derniers_icones", "", "", B_STRING_TYPE},
        {"shortcut_1", "/boot/home/with space", "/boot/home/with space", B_STRING_TYPE},
        {"trash_1", "yes", "true", B_BOOL_TYPE},
    };
    // The cases run one after another on the same file, so a key that comes up again is set over
    // its earlier value.
    for (const auto& c : cases) {
        Outcome set = Run({"set", c.key, c.value});
        ASSERT_EQ(set.status, 0) << c.key << " " << c.value << ": " << set.err;
        Outcome got = Run({"get", c.key});
        EXPECT_EQ(got.status, 0) << c.key;
        EXPECT_EQ(got.out, std::string(c.shown) + "\n") << c.key << " " << c.value;
        type_code type;
        int32 count;
        ASSERT_EQ(Saved().GetInfo(c.key, &type, &count), B_OK);
        EXPECT_EQ(type, c.type) << c.key;
        // One value: set replaces what is there. Adding instead would leave the old value first,
        // and a reader that asks for the first would still see it.
        EXPECT_EQ(count, 1) << c.key;
    }
    // Changing values moves no field.
    EXPECT_EQ(FieldNames(Saved()), DockOrder(2));

    // Every value of a field, one a line.
    Outcome transparency = Run({"get", "transparency"});
    EXPECT_EQ(transparency.status, 0);
    EXPECT_EQ(transparency.out, "true\nfalse\n");
    // The row has two icons, so there is no pref_7.
    Outcome absent = Run({"get", "pref_7"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.err.find("no field pref_7"), std::string::npos) << absent.err;

    // A dock key missing from the file goes back where the dock writes it.
    BMessage settings = Saved();
    // Simply adding the field again would put it last, after trash_1. The order check after the
    // set requires it back between icon_expanded_size and ratio.
    settings.RemoveName("distance");
    Write(settings);
    ASSERT_EQ(Run({"set", "distance", "90"}).status, 0);
    EXPECT_EQ(FieldNames(Saved()), DockOrder(2));
    EXPECT_EQ(Saved().GetInt32("distance", 0), 90);
}

TEST_F(SettingsToolTest, SetRefusesWhatTheDockCannotUseAndChangesNothing) {
    Write(DockFile({true}));
    std::string bytes = Bytes();
    // Each refusal names the key, and the value too when the value is at fault.
    const struct {
        const char* key;
        const char* value;
        bool valueAtFault;
    } refused[] = {
        {"icon_size", "abc", true},
        {"icon_size", "12x", true},
        {"icon_size", "4294967296", true},
        {"icon_size", "", false},
        {"icon_size", "1.5", true},
        {"icon_size", "0", true},
        {"ratio", "nan", true},
        {"ratio", "1,5", true},
        {"ratio", "-0.5", true},
        {"text_size", "inf", true},
        {"distance", "-3", true},
        {"front_window", "maybe", true},
        {"text_feel", "3", true},
        {"text_feel", "middle", true},
        {"shortcut_0", "relative/path", true},
        {"icon_0", "", false},
        {"derniers_icones", "pics", true},
        {"shortcut_1", "/boot/home", false},
        {"pref_1", "true", false},
        {"transparency", "true", false},
        {"icon_number", "5", false},
        {"no_such_key", "1", false},
    };
    for (const auto& r : refused) {
        Outcome outcome = Run({"set", r.key, r.value});
        EXPECT_EQ(outcome.status, 1) << r.key << " " << r.value;
        EXPECT_NE(outcome.err.find(r.key), std::string::npos) << outcome.err;
        if (r.valueAtFault) {
            EXPECT_NE(outcome.err.find(r.value), std::string::npos) << outcome.err;
        }
        EXPECT_EQ(Bytes(), bytes) << r.key << " " << r.value;
    }

    // A field the dock reads with another type is left alone unless forced, and then
    // replaced in its place.
    BMessage settings = DockFile({true});
    // The string "50" looks like a usable size, but the type is what decides. Removing and adding
    // is needed because a field holds values of one type.
    settings.RemoveName("icon_size");
    settings.AddString("icon_size", "50");
    Write(settings);
    // The file was just written anew, so the bytes taken at the start no longer serve for
    // comparison.
    bytes = Bytes();
    Outcome mistyped = Run({"set", "icon_size", "40"});
    EXPECT_EQ(mistyped.status, 1);
    EXPECT_NE(mistyped.err.find("string"), std::string::npos) << mistyped.err;
    EXPECT_EQ(Bytes(), bytes);
    ASSERT_EQ(Run({"--force", "set", "icon_size", "40"}).status, 0);
    EXPECT_EQ(Saved().GetInt32("icon_size", 0), 40);

    // --force lets a key of the user's own in, as a string, and out-of-range values; never a
    // value that does not parse.
    ASSERT_EQ(Run({"--force", "set", "my_note", "42"}).status, 0);
    // With no known type for the key, "42" is kept as text and not turned into a number.
    EXPECT_STREQ(Saved().GetString("my_note", ""), "42");
    ASSERT_EQ(Run({"--force", "set", "text_feel", "3"}).status, 0);
    EXPECT_EQ(Saved().GetInt32("text_feel", 0), 3);
    // Force lifts the range, which let 3 through above, but "three" is neither a number nor one of
    // the known words.
    EXPECT_EQ(Run({"--force", "set", "text_feel", "three"}).status, 1);
}

TEST_F(SettingsToolTest, AFileThatIsNotASettingsFileIsOnlyReplacedWhenForced) {
    MakeHostFile("home/config/settings/VELMora/sysinit", "VMSG but not really a message");
    std::string bytes = Bytes();
    std::string disc = WriteDiscPng(fPictures, "disc.png", 32, 0xff0000);
    // The forced remove is here on purpose: --force lets set start a new file, but a file that
    // cannot be read has no icon to remove.
    const std::vector<std::string> commands[] = {{"list"},
                                                 {"dump"},
                                                 {"get", "icon_size"},
                                                 {"set", "icon_size", "40"},
                                                 {"add", disc, Host("home")},
                                                 {"remove", "0"},
                                                 {"--force", "remove", "0"}};
    for (const auto& command : commands) {
        Outcome outcome = Run(command);
        EXPECT_EQ(outcome.status, 1) << command[0];
        EXPECT_NE(outcome.err.find("not a settings file"), std::string::npos) << outcome.err;
        EXPECT_EQ(Bytes(), bytes) << command[0];
    }
    // The one file counted is the unreadable settings file itself.
    EXPECT_EQ(FilesInStore(), 1u) << "no picture was stored";

    Outcome forced = Run({"--force", "set", "icon_size", "40"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    // The replacement is reported on err although the command succeeds, since the old content is
    // gone.
    EXPECT_NE(forced.err.find("replaced"), std::string::npos) << forced.err;
    BMessage saved = Saved();
    // The new file is complete: defaults for the whole header, no icons, and the one value that
    // was set. Nothing of the old content is carried over.
    EXPECT_EQ(FieldNames(saved), DockOrder(0));
    EXPECT_EQ(saved.GetInt32("icon_size", 0), 40);
    EXPECT_EQ(saved.GetInt32("distance", 0), 150);
}

TEST_F(SettingsToolTest, WithoutAFileReadingSaysSoAndWritesNothing) {
    // Without a file, list and dump succeed and say so on out, whereas get and remove, which need
    // something that is not there, fail with status 1 and say so on err.
    Outcome list = Run({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("no settings file yet"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("no icons"), std::string::npos) << list.out;
    Outcome dump = Run({"dump"});
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.out.find("no settings file yet"), std::string::npos) << dump.out;
    // The first element spells out its type so that the list's element type can be deduced; the
    // second, in plain braces, is converted to it.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"get", "icon_size"}, {"remove", "0"}}) {
        Outcome outcome = Run(command);
        EXPECT_EQ(outcome.status, 1) << command[0];
        EXPECT_NE(outcome.err.find("no settings file yet"), std::string::npos) << outcome.err;
    }
    // A set that is refused does not make the file either.
    EXPECT_EQ(Run({"set", "icon_size", "big"}).status, 1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(fFile).parent_path()));

    Outcome set = Run({"set", "front_window", "no"});
    ASSERT_EQ(set.status, 0) << set.err;
    BMessage saved = Saved();
    EXPECT_EQ(FieldNames(saved), DockOrder(0));
    // The default for a new file is true and so is the fallback here, so false can come from
    // nowhere but the stored "no".
    EXPECT_FALSE(saved.GetBool("front_window", true));
    EXPECT_EQ(saved.GetInt32("icon_expanded_size", 0), 75);
}

TEST_F(SettingsToolTest, CommandLinesThatAreNotUnderstoodExitWithTwo) {
    // Whole command lines, so RunTool is used and --file is given where it is wanted. Status 2
    // means the line was not understood; status 1, in the other tests, means that a command was
    // understood and failed. The last line is wrong by its order alone: options end where the
    // command begins.
    const std::vector<std::string> wrong[] = {
        {},
        {"--file"},
        {"--file", ""},
        {"--bogus", "list"},
        {"frobnicate"},
        {"--file", fFile, "list", "extra"},
        {"--file", fFile, "add", "only-a-picture"},
        {"--file", fFile, "remove"},
        {"--file", fFile, "set", "icon_size"},
        {"--file", fFile, "get"},
        {"--file", fFile, "list", "--force"},
    };
    for (const auto& arguments : wrong) {
        Outcome outcome = RunTool(arguments);
        EXPECT_EQ(outcome.status, 2) << (arguments.empty() ? "" : arguments.back());
        EXPECT_FALSE(outcome.err.empty());
        EXPECT_TRUE(outcome.out.empty()) << outcome.out;
    }
    EXPECT_NE(RunTool({"--file", fFile, "list", "--force"}).err.find("before the command"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(fFile));

    // Help is asked for, so it goes to out with status 0, unlike the messages for a wrong line. It
    // needs no --file.
    for (const char* help : {"--help", "help"}) {
        Outcome outcome = RunTool({help});
        EXPECT_EQ(outcome.status, 0);
        // The warning about the running dock, and that remove leaves the picture.
        EXPECT_NE(outcome.out.find("quit button"), std::string::npos) << help;
        EXPECT_NE(outcome.out.find("replaced then"), std::string::npos) << help;
        EXPECT_NE(outcome.out.find("stored picture file is left"), std::string::npos) << help;
    }
}

TEST_F(SettingsToolTest, DumpShowsEveryFieldOfADockFile) {
    BMessage settings = DockFile({true, false});
    // The quotes inside the path show that dump escapes them. The ratio 0.7 has no exact float
    // form and must still print as 0.7, without the digits of its rounding error.
    settings.ReplaceString("derniers_icones", 0, "/boot/home/my \"pictures\"");
    settings.ReplaceFloat("ratio", 0, 0.7f);
    settings.ReplaceBool("trash_1", 0, true);
    // A field of some other writer is shown too, whatever its type.
    settings.AddRect("frame", BRect(0, 0, 10.5f, 20));
    // Too large for 32 bits, so the value comes out right just when it is read as an int64.
    settings.AddInt64("big", 5000000000LL);
    Write(settings);

    Outcome dump = Run({"dump"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    std::vector<std::string> lines = Lines(dump.out);
    // In the file's own order, with the values of transparency joined on one line where the field
    // stands, after icon_0, and the foreign fields last.
    const std::vector<std::string> expected = {
        "icon_size int32 48",
        "icon_expanded_size int32 72",
        "distance int32 120",
        "ratio float 0.7",
        "text_size float 16",
        "front_window bool false",
        "text_feel int32 0",
        "derniers_raccourcis string \"\"",
        "derniers_icones string \"/boot/home/my \\\"pictures\\\"\"",
        "icon_number int32 2",
        "shortcut_0 string \"/boot/home/t0\"",
        "icon_0 string \"/boot/home/p0\"",
        "transparency bool true, false",
        "pref_0 bool false",
        "trash_0 bool false",
        "shortcut_1 string \"/boot/home/t1\"",
        "icon_1 string \"/boot/home/p1\"",
        "pref_1 bool false",
        "trash_1 bool true",
        "frame rect (0, 0, 10.5, 20)",
        "big int64 5000000000",
    };
    // An ASSERT, because the loop indexes expected by the line numbers of the output.
    ASSERT_EQ(lines.size(), expected.size()) << dump.out;
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(Squeezed(lines[i]), expected[i]);
        // The types make one column.
        EXPECT_EQ(lines[i].find_first_not_of(' ', lines[i].find(' ')),
                  lines[0].find_first_not_of(' ', lines[0].find(' ')))
            << lines[i];
    }
}

// A dock started on a file the tool wrote shows the tool's row, and saves it back unchanged:
// the tool writes what the dock itself writes.
// The session reads the entry back as exactly one program, whatever its path holds.
TEST(AutostartEntry, ExecNamesTheProgramWhateverItsPathHolds) {
    // Characters with a meaning of their own in an Exec line: a space parts arguments, a percent
    // sign starts a field code, and quotes, dollar, backtick and backslash need escaping. A raw
    // newline would end the line in the entry.
    for (std::string program : {"/usr/bin/velmora", "/opt/my apps/velmora",
                                "/home/a\"b$c`d\\e%f/velmora", "/tmp/new\nline's/velmora"}) {
        HostOpener::DesktopEntry entry;
        ASSERT_EQ(HostOpener::ParseDesktopEntry(AutostartEntry(program), &entry), B_OK);
        EXPECT_EQ(entry.Value("Type"), "Application");
        std::vector<std::string> argv;
        ASSERT_EQ(
            HostOpener::ExpandExec(entry.Value("Exec"), entry, "/x/velmora.desktop", {}, &argv),
            B_OK)
            << entry.Value("Exec");
        // Exactly one argument, equal to the path. Left unquoted, the second path would come back
        // as "/opt/my" and "apps/velmora".
        EXPECT_EQ(argv, std::vector<std::string>{program}) << entry.Value("Exec");
    }
}

TEST_F(SettingsToolTest, AutostartOnWritesTheSessionEntryAndOffRemovesIt) {
    std::string entry = Host("home/config/settings/autostart/velmora.desktop");
    // No --file here: the command works on the session's entry, not on the settings file.
    Outcome on = RunTool({"autostart", "on"});
    ASSERT_EQ(on.status, 0) << on.err;
    EXPECT_NE(on.out.find(entry), std::string::npos) << on.out;
    HostOpener::DesktopEntry parsed;
    ASSERT_EQ(HostOpener::ParseDesktopEntry(HostFileBytes(entry), &parsed), B_OK);
    EXPECT_EQ(parsed.Value("Name"), "Velmora");
    // Again: the entry is written over, not doubled, and nothing is left beside it.
    ASSERT_EQ(RunTool({"autostart", "on"}).status, 0);
    // Counts what is in the folder. A temporary file left over from writing would make it 2.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(Host("home/config/settings/autostart")),
                      std::filesystem::directory_iterator()),
        1);

    Outcome off = RunTool({"autostart", "off"});
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_FALSE(std::filesystem::exists(entry));
    // Turning off what is already off is no error; the message alone tells the two cases apart.
    Outcome again = RunTool({"autostart", "off"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("was not started"), std::string::npos) << again.out;

    // These run after the entry was removed, so a wrong line that was carried out as "on" would
    // show as a new file.
    for (std::vector<std::string> wrong : std::vector<std::vector<std::string>>{
             {"autostart"}, {"autostart", "yes"}, {"autostart", "on", "off"}}) {
        Outcome refused = RunTool(wrong);
        EXPECT_EQ(refused.status, 2) << wrong.size();
        EXPECT_FALSE(std::filesystem::exists(entry));
    }
}

// A fixture with a dock that can be started. It does not share the helpers of SettingsToolTest, so
// the test below brings its own way to run the tool on its file.
class SettingsToolWithDock : public DockFixture {};

TEST_F(SettingsToolWithDock, TheDockStartsWithTheRowTheToolWrote) {
    std::string file = ToHostPath(SettingsFile::Path().String());
    auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--file", file});
        // With the two file arguments in front, arguments[2] is the command, which names the
        // failing step in the message.
        Outcome outcome = RunTool(arguments);
        EXPECT_EQ(outcome.status, 0) << arguments[2] << ": " << outcome.err;
    };
    run({"add", WriteDiscPng(Files(), "a.png", 64, 0x40a0f0), Boot() + "/home/a"});
    run({"add", WriteDiscPng(Files(), "b.png", 64, 0xa040f0), Boot() + "/apps"});
    run({"add", WriteFilledPng(Files(), "c.png", 200, 100, 0x208040), Boot() + "/home/c"});
    run({"add", WriteDiscPng(Files(), "d.png", 48, 0xf0a040), Boot() + "/home/d"});
    // The numbers are those of the moment: 2 is c and 3 is d. Removing b afterwards makes them 1
    // and 2, which is where the marks are looked for in the running dock.
    run({"set", "trash_2", "yes"});
    run({"set", "pref_3", "yes"});
    run({"remove", "1"});
    run({"set", "text_feel", "top"});
    // Taken before the dock starts, because the dock writes this same file when it closes.
    std::string written = HostFileBytes(file);
    BMessage settings;
    ASSERT_EQ(SettingsFile::Read(SettingsFile::Path().String(), &settings), B_OK);

    StartDock();
    // An ASSERT, so that IconAt is not asked for icons that are not there.
    ASSERT_EQ(Bar()->CountIcons(), 3);
    const char* targets[] = {"/boot/home/a", "/boot/home/c", "/boot/home/d"};
    for (int32 i = 0; i < 3; i++) {
        VelmoraWindow* icon = Bar()->IconAt(i);
        EXPECT_EQ(icon->targetPath, targets[i]);
        EXPECT_STREQ(icon->picturePath.String(),
                     settings.GetString(("icon_" + std::to_string(i)).c_str(), ""));
        EXPECT_EQ(icon->view->isTrashIcon, i == 1) << i;
        EXPECT_EQ(icon->view->isPrefsIcon, i == 2) << i;
    }
    // The position that "top" was stored as.
    EXPECT_EQ(Bar()->namePosition, 0);

    // The message is handled in the dock's own time. The test waits until the application has
    // ended before it reads the file; read earlier, it could still be the tool's version and match
    // without the dock having saved.
    BMessenger(Bar()).SendMessage(kCloseAndSave);
    ASSERT_TRUE(SimSession::WaitFor([&] { return !fSession->AppRunning(); }));
    // Byte for byte, so the names, order, types and values of the fields must all agree with what
    // the tool wrote.
    EXPECT_EQ(HostFileBytes(file), written);
}

} // namespace
