// The settings file: what a start reads from it, what a quit writes, and how a damaged file,
// a failed write and a removal are met.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "AppDefs.h"
#include "BootMapping.h"
#include "DockFixture.h"
#include "Entry.h"
#include "Pictures.h"
#include "ScriptedAnswers.h"
#include "dock/SettingsFile.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"
#include "watcher/AppWatcherWindow.h"

namespace {

// Fixture for tests that meet the dock through its settings file. A test either puts a file in
// place with Write and then starts the dock, or changes a running dock, ends it and looks at what
// Saved returns. Both directions go through SettingsFile at the path File gives, so the order
// matters: write before StartDock, read after the application has ended.
class Settings : public DockFixture {
protected:
    std::string File() { return SettingsFile::Path().String(); }
    bool Exists(const std::string& platformPath) { return BEntry(platformPath.c_str()).Exists(); }
    // Must stay void, because a failing ASSERT returns from the function it stands in.
    void Write(const BMessage& settings) {
        ASSERT_EQ(SettingsFile::Write(File().c_str(), settings), B_OK);
    }
    // Uses EXPECT since it returns a value: a failed read is recorded and the message is still
    // handed back, so the checks on it go on and report too.
    BMessage Saved() {
        BMessage settings;
        EXPECT_EQ(SettingsFile::Read(File().c_str(), &settings), B_OK);
        return settings;
    }
    std::string Picture(const std::string& name) {
        return WriteDiscPng(Files(), name, 64, 0x40a0f0);
    }
    // Asks the bar to save and quit, then waits until the application no longer runs. The message
    // is handled in another thread, so reading the file without this wait could find it not yet
    // written.
    void SaveAndQuit() {
        BMessenger(Bar()).SendMessage(FourCC("dCIW"));
        ASSERT_TRUE(SimSession::WaitFor([&] { return !fSession->AppRunning(); }));
    }
};

// The last check is on the folder, not the file: a start with no settings must not even create the
// place where they would go. The name position is 1 here, while a file that lacks the key gives 0.
TEST_F(Settings, WithoutAFileTheDefaultsHoldAndNothingIsWritten) {
    StartDock();
    EXPECT_EQ(App()->iconSize, 50);
    EXPECT_EQ(Bar()->namePosition, 1);
    EXPECT_TRUE(Bar()->alwaysFront);
    EXPECT_EQ(Bar()->CountIcons(), 0);
    EXPECT_FALSE(Exists(SettingsFile::Folder().String()));
}

// A file that exists but lacks keys is not the same as no file: the name position falls to 0 here
// instead of 1. The entry numbered 5 is complete, yet it stays out because the missing icon_number
// counts as zero.
TEST_F(Settings, AbsentKeysTakeTheirDefaultsAndAFileWithoutTheFeelMeansTop) {
    BMessage settings;
    settings.AddInt32("icon_size", 40);
    settings.AddString("shortcut_5", "/boot/home");
    settings.AddString("icon_5", Picture("five.png").c_str());
    Write(settings);
    StartDock();
    EXPECT_EQ(App()->iconSize, 40);
    EXPECT_TRUE(Bar()->alwaysFront);
    EXPECT_EQ(Bar()->namePosition, 0);
    EXPECT_EQ(Bar()->CountIcons(), 0) << "no icon without icon_number";
    EXPECT_EQ(Bar()->zoomDistance, 150);
}

// Of four announced entries, 0 and 2 load. Places in the row close up over the skipped ones, so
// the file's entry 2 becomes the icon at 1, and its prefs mark has to travel with it.
TEST_F(Settings, IconsLoadInIndexOrderAndSkipWhatCannotBeRead) {
    BMessage settings;
    settings.AddInt32("icon_number", 4);
    settings.AddString("shortcut_0", "/boot/home/a");
    settings.AddString("icon_0", Picture("a.png").c_str());
    settings.AddString("shortcut_1", "/boot/home/missing");
    settings.AddString("icon_1", (Files() + "/missing.png").c_str());
    // This mark belongs to an entry that will be skipped. It is set to show that marks are matched
    // by entry number and do not slip onto a neighbouring icon.
    settings.AddBool("trash_1", true);
    settings.AddString("shortcut_2", "/boot/home/c");
    settings.AddString("icon_2", Picture("c.png").c_str());
    settings.AddBool("pref_2", true);
    // Index 3 has a picture but no target: it is skipped, not guessed.
    settings.AddString("icon_3", Picture("d.png").c_str());
    Write(settings);
    StartDock();
    ASSERT_EQ(Bar()->CountIcons(), 2);
    EXPECT_EQ(Bar()->IconAt(0)->targetPath, "/boot/home/a");
    EXPECT_EQ(Bar()->IconAt(1)->targetPath, "/boot/home/c");
    EXPECT_FALSE(Bar()->IconAt(0)->view->isTrashIcon) << "the skipped entry's mark is nobody's";
    EXPECT_TRUE(Bar()->IconAt(1)->view->isPrefsIcon);
    // The dock starts tucked.
    EXPECT_FLOAT_EQ(IconFrame(0).top, 729.5f);
}

// The count is taken from the file and may be anything. A loader doing work for each announced
// index would go round more than two billion times here before the dock came up.
TEST_F(Settings, AHugeIconCountOnlyCostsTheEntriesThatExist) {
    BMessage settings;
    settings.AddInt32("icon_number", INT32_MAX);
    settings.AddString("shortcut_0", "/boot/home");
    settings.AddString("icon_0", Picture("a.png").c_str());
    Write(settings);
    StartDock();
    EXPECT_EQ(Bar()->CountIcons(), 1);
}

TEST_F(Settings, QuittingSavesTheRecordInOrderAndALoadRestoresIt) {
    StartDock();
    AddIcon(Picture("a.png"), "/boot/home/a");
    AddIcon(Picture("b.png"), "/boot/apps");
    AddIcon(Picture("c.png"), "/boot/home/c");
    // The numbers and flags differ from what a start without a file gives (zoom distance 120
    // against 150, icon size 48 against 50, name position 2 against 1), so finding them after the
    // restart proves they were loaded and not merely defaulted.
    WithBar([](BackWindow* bar) {
        bar->IconAt(1)->view->isTrashIcon = true;
        bar->IconAt(2)->view->isPrefsIcon = true;
        bar->zoomDistance = 120;
        bar->textSize = 16;
        bar->namePosition = 2;
        bar->alwaysFront = false;
        bar->lastIconFolder = "/boot/home/pictures";
        velmora_app()->iconSize = 48;
        velmora_app()->zoomRatio = 0.7f;
        velmora_app()->expandedSize = 81;
    });
    SaveAndQuit();

    BMessage saved = Saved();
    // The names in the order the message lists them: ten for the dock as a whole, then those of
    // the first icon, then the start of the second. The name "transparency" appears once in this
    // order even though each icon adds a value to it.
    const char* expectedOrder[] = {"icon_size",       "icon_expanded_size",
                                   "distance",        "ratio",
                                   "text_size",       "front_window",
                                   "text_feel",       "derniers_raccourcis",
                                   "derniers_icones", "icon_number",
                                   "shortcut_0",      "icon_0",
                                   "transparency",    "pref_0",
                                   "trash_0",         "shortcut_1"};
    for (int32 i = 0; i < int32(std::size(expectedOrder)); i++) {
        const char* name;
        ASSERT_EQ(saved.GetInfo(B_ANY_TYPE, i, &name, nullptr), B_OK);
        EXPECT_STREQ(name, expectedOrder[i]);
    }
    int32 count;
    saved.GetInfo("transparency", nullptr, &count);
    // One value per icon, all gathered under the one name, unlike the numbered keys.
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(saved.GetString("derniers_raccourcis", "x"), "");
    EXPECT_FALSE(saved.HasData("shortcut_3", B_STRING_TYPE));

    RestartDock();
    EXPECT_EQ(App()->iconSize, 48);
    EXPECT_FLOAT_EQ(App()->zoomRatio, 0.7f);
    EXPECT_EQ(Bar()->zoomDistance, 120);
    EXPECT_FLOAT_EQ(Bar()->textSize, 16);
    EXPECT_EQ(Bar()->namePosition, 2);
    EXPECT_FALSE(Bar()->alwaysFront);
    EXPECT_EQ(Bar()->lastIconFolder, "/boot/home/pictures");
    EXPECT_EQ(Bar()->lastShortcutFolder, "");
    ASSERT_EQ(Bar()->CountIcons(), 3);
    EXPECT_EQ(Bar()->IconAt(1)->targetPath, "/boot/apps");
    EXPECT_TRUE(Bar()->IconAt(1)->view->isTrashIcon);
    EXPECT_TRUE(Bar()->IconAt(2)->view->isPrefsIcon);
    // The saved front_window value must reach the icons' windows as well as the bar's own flag.
    EXPECT_EQ(Bar()->IconAt(0)->Feel(), B_NORMAL_WINDOW_FEEL);
}

// However the program ends, what the user made is written, as the strip's Quit writes it.
TEST_F(Settings, EveryEndingWritesWhatTheUserMade) {
    // Ways to end the program without the bar's own save message that SaveAndQuit sends.
    const struct {
        const char* ending;
        std::function<void(DockFixture*)> end;
    } endings[] = {
        // What the program's signal thread does at a logout's SIGTERM or SIGHUP.
        {"the application asked to quit",
         [](DockFixture*) { be_app_messenger.SendMessage(B_QUIT_REQUESTED); }},
        {"the watcher closed by the window manager",
         [](DockFixture*) {
             BMessenger(velmora_app()->watcherWindow).SendMessage(B_QUIT_REQUESTED);
         }},
    };
    StartDock();
    int32 icons = 0;
    // The icons add up from one ending to the next, because each restart loads what the last
    // ending wrote. The first pass expects a count of 1 and /boot/home/t0 under shortcut_0, the
    // second a count of 2 and /boot/home/t1 under shortcut_1.
    for (const auto& e : endings) {
        AddIcon(Picture("p" + std::to_string(icons) + ".png"),
                "/boot/home/t" + std::to_string(icons));
        icons++;
        e.end(this);
        ASSERT_TRUE(SimSession::WaitFor([&] { return !fSession->AppRunning(); })) << e.ending;
        BMessage saved = Saved();
        EXPECT_EQ(saved.GetInt32("icon_number", 0), icons) << e.ending;
        EXPECT_STREQ(saved.GetString(("shortcut_" + std::to_string(icons - 1)).c_str(), ""),
                     ("/boot/home/t" + std::to_string(icons - 1)).c_str())
            << e.ending;
        RestartDock();
        EXPECT_EQ(Bar()->CountIcons(), icons) << e.ending;
    }
}

// A file the dock cannot read is put aside, never written over, and the user hears of it once.
TEST_F(Settings, AnUnreadableFileIsKeptAsideAndTheUserToldOnce) {
    std::string host = ToHostPath(File().c_str());
    // Nothing has created the settings folder yet, and fopen does not make missing folders.
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    const std::string garbage = "not a settings file";
    {
        FILE* out = fopen(host.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fwrite(garbage.data(), 1, garbage.size(), out);
        fclose(out);
    }
    StartDock();
    EXPECT_EQ(Bar()->CountIcons(), 0);
    std::vector<std::string> aside;
    // The name put aside has an ending the test does not know, so it is found by its beginning:
    // rfind from position 0 can match only at the start of the name.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(host).parent_path()))
        if (entry.path().filename().string().rfind("sysinit.damaged-", 0) == 0)
            aside.push_back(entry.path().string());
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream kept(aside[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), garbage);
    std::vector<AlertRecord> alerts = AlertLog::All();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].text.find("could not be read"), std::string::npos) << alerts[0].text;
    // The alert has to give the kept file's name, or the user could not find it again.
    EXPECT_NE(alerts[0].text.find(std::filesystem::path(aside[0]).filename().string()),
              std::string::npos)
        << alerts[0].text;

    // A later save writes a new record at the usual path. The count of 1 shows that it starts
    // afresh, and the file put aside must outlive it.
    AddIcon(Picture("a.png"), "/boot/home/a");
    SaveAndQuit();
    EXPECT_EQ(Saved().GetInt32("icon_number", 0), 1);
    EXPECT_TRUE(std::filesystem::exists(aside[0]));
}

// An entry whose picture cannot be read now (a disk that is away) is not shown, the user is
// told which, and the file keeps it with its mark, so it comes back with its picture.
TEST_F(Settings, AnIconWhosePictureCannotBeReadStaysInTheFile) {
    // The folder "away" does not exist yet, which makes the picture unreadable until the test
    // creates it further down.
    std::string away = Files() + "/away/b.png";
    BMessage settings;
    settings.AddInt32("icon_number", 2);
    settings.AddString("shortcut_0", "/boot/home/a");
    settings.AddString("icon_0", Picture("a.png").c_str());
    settings.AddString("shortcut_1", "/boot/home/b");
    settings.AddString("icon_1", away.c_str());
    settings.AddBool("trash_1", true);
    Write(settings);
    StartDock();
    ASSERT_EQ(Bar()->CountIcons(), 1);
    std::vector<AlertRecord> alerts = AlertLog::All();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].text.find(away), std::string::npos) << alerts[0].text;

    SaveAndQuit();
    BMessage saved = Saved();
    // The saved count covers the kept entry as well as the one icon in the row. With a count of 1
    // the next load would stop before shortcut_1.
    EXPECT_EQ(saved.GetInt32("icon_number", 0), 2);
    EXPECT_STREQ(saved.GetString("shortcut_1", ""), "/boot/home/b");
    EXPECT_STREQ(saved.GetString("icon_1", ""), away.c_str());
    EXPECT_TRUE(saved.GetBool("trash_1", false));

    std::filesystem::create_directories(Files() + "/away");
    WriteDiscPng(Files() + "/away", "b.png", 64, 0x40a0f0);
    RestartDock();
    ASSERT_EQ(Bar()->CountIcons(), 2);
    EXPECT_EQ(Bar()->IconAt(1)->targetPath, "/boot/home/b");
    EXPECT_TRUE(Bar()->IconAt(1)->view->isTrashIcon);
}

TEST_F(Settings, AnEmptyRowSavesNoIconFields) {
    StartDock();
    SaveAndQuit();
    BMessage saved = Saved();
    // The fallback of -1 tells a saved zero from a missing key.
    EXPECT_EQ(saved.GetInt32("icon_number", -1), 0);
    EXPECT_FALSE(saved.HasData("transparency", B_BOOL_TYPE));
    // The ten names that come before shortcut_0 in a save with icons.
    EXPECT_EQ(saved.CountNames(B_ANY_TYPE), 10);
}

TEST_F(Settings, AWriteThatFailsLeavesTheOldFile) {
    BMessage old;
    old.AddInt32("icon_size", 44);
    Write(old);
    // The new file cannot be made where it would be written first.
    std::filesystem::create_directories(ToHostPath(File().c_str()) + ".new-" +
                                        std::to_string(getpid()));
    BMessage fresh;
    fresh.AddInt32("icon_size", 60);
    // Which error comes back does not matter. What counts is that the old value 44 can still be
    // read afterwards, so the file in place must not be touched before the new one is complete.
    EXPECT_NE(SettingsFile::Write(File().c_str(), fresh), B_OK);
    EXPECT_EQ(Saved().GetInt32("icon_size", 0), 44);
}

TEST_F(Settings, RemovingBacksUpFirstAndWithoutAFileDoesNothing) {
    std::string backup = SettingsFile::BackupPath().String();
    // With nothing to remove, the call reports it and leaves no backup behind.
    EXPECT_EQ(SettingsFile::Remove(File().c_str(), backup.c_str()), B_ENTRY_NOT_FOUND);
    EXPECT_FALSE(Exists(backup));
    BMessage settings;
    settings.AddInt32("icon_size", 44);
    Write(settings);
    EXPECT_EQ(SettingsFile::Remove(File().c_str(), backup.c_str()), B_OK);
    EXPECT_FALSE(Exists(File()));
    BMessage restored;
    EXPECT_EQ(SettingsFile::Read(backup.c_str(), &restored), B_OK);
    EXPECT_EQ(restored.GetInt32("icon_size", 0), 44);
}

// Thousands of damaged files: the loader never crashes or hangs, and whatever it makes of a
// file, a file it cannot read gives the defaults for absent keys.
TEST_F(Settings, DamagedFilesNeverHurtTheLoader) {
    // The dock starts once, without a file. The rounds below call the loader directly on the
    // running bar, which is what makes thousands of them affordable.
    StartDock();
    BMessage base;
    base.AddInt32("icon_size", 50);
    base.AddInt32("icon_expanded_size", 75);
    base.AddInt32("distance", 150);
    base.AddFloat("ratio", 0.5f);
    base.AddFloat("text_size", 20);
    base.AddBool("front_window", false);
    base.AddInt32("text_feel", 1);
    base.AddString("derniers_raccourcis", "");
    base.AddString("derniers_icones", "/boot/home");
    base.AddInt32("icon_number", 3);
    for (int32 i = 0; i < 3; i++) {
        base.AddString(("shortcut_" + std::to_string(i)).c_str(), "/boot/home");
        base.AddString(("icon_" + std::to_string(i)).c_str(), "/nowhere/picture.png");
        base.AddBool("transparency", true);
        base.AddBool(("pref_" + std::to_string(i)).c_str(), false);
        base.AddBool(("trash_" + std::to_string(i)).c_str(), false);
    }
    std::string flat = base.Flatten();
    // A fixed seed repeats the same damage from run to run, so a failing round can be reproduced.
    std::mt19937 random(20261222);
    std::string host = ToHostPath(File().c_str());
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    int32 unreadable = 0;
    for (int round = 0; round < 3000; round++) {
        // Each round damages a fresh copy, with one to eight edits, so damage does not pile up
        // over the rounds.
        std::string bytes = flat;
        int edits = 1 + int(random() % 8);
        for (int e = 0; e < edits; e++) {
            size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0:
                bytes[at] = char(random());
                break;
            case 1:
                // erase stops at the end of the string, so a count reaching past it is harmless.
                bytes.erase(at, 1 + random() % 8);
                break;
            case 2:
                bytes.insert(at, std::string(1 + random() % 4, char(random())));
                break;
            default:
                bytes.resize(at);
                break;
            }
            // Cutting at position 0 leaves nothing, and the next edit would then take a remainder
            // by a size of zero. One byte keeps the size at least 1.
            if (bytes.empty())
                bytes = "x";
        }
        FILE* out = fopen(host.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), out);
        fclose(out);
        BMessage probe;
        // The test decodes the same bytes itself, to know whether the loader should have been able
        // to read them.
        bool readable = probe.Unflatten(bytes.data(), bytes.size()) == B_OK;
        WithBar([&](BackWindow* bar) {
            // Both values are set away from the expected defaults, so the checks pass only if the
            // loader really resets them. They apply to unreadable bytes alone, since a damaged
            // file that still decodes may hold other values.
            bar->alwaysFront = false;
            bar->namePosition = 7;
            BMessage settings;
            bar->LoadInitSettings(&settings);
            if (!readable) {
                EXPECT_TRUE(bar->alwaysFront);
                EXPECT_EQ(bar->namePosition, 0);
            }
        });
        unreadable += readable ? 0 : 1;
    }
    // Guards the test itself: if nearly all of the 3000 damaged files still decoded, the checks on
    // defaults would hardly run.
    EXPECT_GT(unreadable, 1000);
    EXPECT_EQ(Bar()->CountIcons(), 0);
}

} // namespace
