// Applications in the dock: the first start's row of the desktop's programs, velmora-settings
// add-app, an application dropped on the row, and the name an application's icon shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "Alert.h"
#include "AppDefs.h"
#include "Bitmap.h"
#include "BootMapping.h"
#include "DesktopFolders.h"
#include "DockFixture.h"
#include "Message.h"
#include "Messenger.h"
#include "ScriptedAnswers.h"
#include "TranslationUtils.h"
#include "dock/SettingsFile.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"
#include "platform/BootRootFixture.h"
#include "tools/velmora-settings/SettingsTool.h"

namespace {

// A desktop with a file manager, a terminal, a browser and an editor, each with its icon in
// hicolor, the Trash's icon, and xdg-mime and x-terminal-emulator naming them.
void WriteDesktop(DesktopFolders& desk) {
    // The two folders differ in size and kind, so the programs' icons are 128 pixels and the
    // Trash's is 48. Neither is the 96 pixels the tests expect of a stored picture, so a plain
    // copy of the theme's file would not pass.
    desk.Theme("system", "hicolor", {"128x128/apps:128:Fixed", "48x48/places:48:Fixed"});
    for (const char* icon : {"files", "term", "web", "edit"})
        desk.Picture("system/icons/hicolor/128x128/apps", std::string(icon) + ".png", 128);
    desk.Picture("system/icons/hicolor/48x48/places", "user-trash.png", 48);
    desk.App("org.example.Files.desktop", "Files", "files %U", "files");
    desk.App("term.desktop", "Terminal", "myterm", "term");
    desk.App("web.desktop", "Web Browser", "web %u", "web");
    desk.App("edit.desktop", "Editor", "edit %F", "edit");
    desk.Program("myterm", "exit 0");
    // The link leads to myterm, the same command term.desktop has in its Exec line; that is what
    // ties the default terminal to its desktop entry.
    std::filesystem::create_symlink(desk.Root() + "/bin/myterm",
                                    desk.Root() + "/bin/x-terminal-emulator");
    // Stands in for "xdg-mime query default TYPE", where the type is the third argument. A type
    // not listed here prints nothing, as when no default is set.
    desk.Program("xdg-mime", "case \"$3\" in\n"
                             "  inode/directory) echo org.example.Files.desktop ;;\n"
                             "  x-scheme-handler/https) echo web.desktop ;;\n"
                             "  text/plain) echo edit.desktop ;;\n"
                             "esac");
}

// fDesk is a member of the derived class, so its folders and variables are set up after the
// BootRootFixture part is constructed and put back before that part is destroyed.
class FirstStart : public BootRootFixture {
protected:
    std::string File() { return SettingsFile::Path().Std(); }
    DesktopFolders fDesk;
};

TEST_F(FirstStart, WritesTheDesktopsProgramsThenTheTrash) {
    WriteDesktop(fDesk);
    // Starts at -1, a value no successful call should leave, so the checks below show that the
    // call really stored a count.
    int32 count = -1;
    ASSERT_EQ(SettingsFile::WriteFirstRow(File().c_str(), &count), B_OK);
    ASSERT_EQ(count, 5);
    BMessage settings;
    ASSERT_EQ(SettingsFile::Read(File().c_str(), &settings), B_OK);
    DockSettings row = SettingsFile::Interpret(settings);
    ASSERT_EQ(row.icons.size(), 5u);
    std::string apps = fDesk.System() + "/applications/";
    // The order matters as well: file manager, terminal, browser, editor, then the Trash, which is
    // the only target that is not a desktop entry.
    const std::string targets[] = {apps + "org.example.Files.desktop", apps + "term.desktop",
                                   apps + "web.desktop", apps + "edit.desktop",
                                   "/boot/home/Desktop/Trash"};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(row.icons[i].target.Std(), targets[i]) << i;
        EXPECT_EQ(row.icons[i].isTrash, i == 4) << i;
        EXPECT_FALSE(row.icons[i].isPrefs) << i;
        // Each picture is the store's 96-pixel copy of its theme icon.
        std::unique_ptr<BBitmap> picture(
            BTranslationUtils::GetBitmap(row.icons[i].picture.String()));
        // Has to stop the test when the picture can't be loaded, as the next line dereferences it.
        ASSERT_TRUE(picture) << i;
        // Edges are inclusive, so 0 to 95 is 96 pixels.
        EXPECT_EQ(picture->Bounds(), BRect(0, 0, 95, 95)) << i;
    }
    // A search allowed to match only at position 0, which makes it a "starts with" check: the
    // picture lies under the settings folder, not in the theme.
    EXPECT_EQ(row.icons[0].picture.Std().rfind(SettingsFile::Folder().Std(), 0), 0u);
    EXPECT_EQ(settings.GetInt32("text_feel", -1), 1);

    // It is a first start only once.
    ASSERT_EQ(SettingsFile::WriteFirstRow(File().c_str(), &count), B_OK);
    // The second call still returns B_OK; only the count of 0 tells that it left the existing row
    // alone.
    EXPECT_EQ(count, 0);
}

TEST_F(FirstStart, OnlyInstalledProgramsAndNothingOverAnyFileOfTheUsers) {
    WriteDesktop(fDesk);
    // The browser is named but not installed, and the editor has no picture: it gets the
    // picture desktops give such programs.
    std::filesystem::remove(fDesk.System() + "/applications/web.desktop");
    // Only the picture goes; edit.desktop stays, so the editor is still installed and must keep
    // its place in the row.
    std::filesystem::remove(fDesk.System() + "/icons/hicolor/128x128/apps/edit.png");
    int32 count = -1;
    ASSERT_EQ(SettingsFile::WriteFirstRow(File().c_str(), &count), B_OK);
    BMessage settings;
    ASSERT_EQ(SettingsFile::Read(File().c_str(), &settings), B_OK);
    DockSettings row = SettingsFile::Interpret(settings);
    ASSERT_EQ(row.icons.size(), 4u);
    // With the browser gone the editor moves up from index 3 to 2, and the Trash makes the fourth
    // icon.
    EXPECT_EQ(row.icons[2].target.Std(), fDesk.System() + "/applications/edit.desktop");
    std::unique_ptr<BBitmap> generic(BTranslationUtils::GetBitmap(row.icons[2].picture.String()));
    EXPECT_TRUE(generic);

    // An empty or damaged file, or what a deletion or a damaged file leaves beside it.
    std::string folder = ToHostPath(SettingsFile::Folder().String());
    // In each case a single file is left in the folder. The last two leave no sysinit at all, so
    // its absence alone must not count as a first start.
    const struct {
        const char* left;
        std::string content;
    } cases[] = {{"sysinit", ""},
                 {"sysinit", "damaged"},
                 {"sysinit.bak", "settings"},
                 {"sysinit.damaged-20261224-101500", "damaged"}};
    for (const auto& [left, content] : cases) {
        count = -1;
        // Clears what the first part of the test or the previous case left, so that the named file
        // is the only one there.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/" + left, std::ios::binary) << content;
        ASSERT_EQ(SettingsFile::WriteFirstRow(File().c_str(), &count), B_OK);
        EXPECT_EQ(count, 0) << left;
        std::ifstream in(folder + "/" + left, std::ios::binary);
        // Compared byte for byte: even an empty or damaged file must stay as it was.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
        // Nothing was stored or written either.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << left;
    }
}

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the settings tool inside the test process, with its output and errors caught in strings.
// The program's name goes first as in a real argv, so {"add-app", "web"} gives a count of 3. The
// pointers refer to the strings in arguments, which outlive the call.
ToolRun RunTool(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv = {"velmora-settings"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    std::ostringstream out, err;
    int status = RunSettingsTool(int(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

TEST_F(FirstStart, AddAppFindsTheApplicationWithItsThemeIcon) {
    WriteDesktop(fDesk);
    fDesk.App("bare.desktop", "Bare", "bare", "not-in-the-theme");
    // The first and last names are desktop file names without their ending; "terminal" matches its
    // entry's Name except for case, while its file is called term.desktop.
    const struct {
        const char* name;
        const char* id;
    } cases[] = {{"org.example.Files", "org.example.Files.desktop"},
                 {"terminal", "term.desktop"},
                 {"web", "web.desktop"}};
    // Both the number of icons already in the row and the place where the next one must appear,
    // since each run appends to the settings the earlier ones wrote.
    int32 index = 0;
    for (const auto& test : cases) {
        ToolRun run = RunTool({"add-app", test.name});
        ASSERT_EQ(run.status, 0) << test.name << ": " << run.err;
        BMessage settings;
        ASSERT_EQ(SettingsFile::Read(File().c_str(), &settings), B_OK);
        DockSettings row = SettingsFile::Interpret(settings);
        // After the first run the row holds one icon, so add-app on a fresh desktop does not bring
        // in the first start's programs or the Trash.
        ASSERT_EQ(row.icons.size(), size_t(index + 1));
        EXPECT_EQ(row.icons[size_t(index)].target.Std(),
                  fDesk.System() + "/applications/" + test.id);
        std::unique_ptr<BBitmap> picture(
            BTranslationUtils::GetBitmap(row.icons[size_t(index)].picture.String()));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Bounds(), BRect(0, 0, 95, 95));
        index++;
    }

    // A misspelt name fails with status 1, and the message offers the near match, listed as its
    // name followed by its id without the ending.
    ToolRun missing = RunTool({"add-app", "edtor"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no installed application is called \"edtor\""), std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("\n  Editor (edit)"), std::string::npos) << missing.err;
    // This entry is found, but its Icon names nothing in the theme. The tool refuses it with a
    // message naming that icon instead of using a generic picture, as the first start does for the
    // editor.
    ToolRun bare = RunTool({"add-app", "bare"});
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(bare.err.find("Icon=not-in-the-theme is not installed"), std::string::npos)
        << bare.err;
    // A missing argument is a usage error with its own status, 2, apart from the 1 of a request
    // that could not be met.
    EXPECT_EQ(RunTool({"add-app"}).status, 2);
    BMessage settings;
    ASSERT_EQ(SettingsFile::Read(File().c_str(), &settings), B_OK);
    // Still the three icons of the loop: none of the three failed runs changed the row.
    EXPECT_EQ(SettingsFile::Interpret(settings).icons.size(), 3u);
}

class ApplicationIcons : public DockFixture {
protected:
    DesktopFolders fDesk;
};

TEST_F(ApplicationIcons, ADroppedApplicationBecomesAnIconShowingItsNameAndPicture) {
    WriteDesktop(fDesk);
    std::string entry = fDesk.System() + "/applications/web.desktop";
    StartDock();
    // The drop needs an icon's window to land on, so the row starts with one that points to a
    // folder.
    AddIcon(WriteDiscPng(Files(), "first.png", 64, 0x40a0f0), "/boot/home");
    ASSERT_TRUE(Settle());

    BMessage drop(B_SIMPLE_DATA);
    entry_ref ref(entry.c_str());
    // Built by hand in the form a file manager's drop has: the entry's ref under "refs", with the
    // message marked as dropped.
    drop.AddRef("refs", &ref);
    drop._SetDropped(BPoint(0, 0), BPoint(0, 0));
    BMessenger(Bar()->IconAt(0)).SendMessage(&drop);
    // The message is handled in the window's own thread, so the second icon has to be waited for
    // before it is looked at.
    ASSERT_TRUE(SimSession::WaitFor([&] { return Bar()->CountIcons() == 2; }));
    ASSERT_TRUE(Settle());
    // No question: an application dropped on a dock is added.
    EXPECT_TRUE(AlertLog::All().empty());
    VelmoraWindow* added = Bar()->IconAt(1);
    EXPECT_EQ(added->targetPath.Std(), entry);
    std::unique_ptr<BBitmap> picture(BTranslationUtils::GetBitmap(added->picturePath.String()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Bounds(), BRect(0, 0, 95, 95));
    // The icon that received the drop keeps its own target; the application went in after it.
    EXPECT_EQ(Bar()->IconAt(0)->targetPath, "/boot/home");

    // Its name under the row is the application's.
    MovePointer(100, 100);
    ASSERT_TRUE(Settle());
    BRect frame = IconFrame(1);
    MovePointer(frame.left + frame.Width() / 2, 710);
    ASSERT_TRUE(Settle());
    std::string shown;
    // The text belongs to the label window's thread and is read under that window's lock. If the
    // lock fails, shown stays empty and the check below fails.
    if (Bar()->nameLabelWindow->Lock()) {
        shown = Bar()->nameLabelText.String();
        Bar()->nameLabelWindow->Unlock();
    }
    EXPECT_EQ(shown, "Web Browser");
}

} // namespace
