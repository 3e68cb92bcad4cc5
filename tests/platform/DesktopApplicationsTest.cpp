// The desktop's applications and icons: the icon theme lookup on themes of the test's own,
// the installed applications by id, name and program, the desktop's default programs from
// tools the test writes, and what the kits make of an application's desktop entry.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "Bitmap.h"
#include "DesktopApplications.h"
#include "DesktopFolders.h"
#include "Entry.h"
#include "IconTheme.h"
#include "StorageDefs.h"
#include "TranslationUtils.h"

namespace {

// Sets up a chain of small themes for the lookup to walk: Tiny, which the settings name, then
// Base, which it inherits, then hicolor and Adwaita. Each directory is written as its path, its
// size and its type, and the size given there is what counts in the search.
class IconThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fDesk.Write("config/gtk-3.0/settings.ini",
                    "[Settings]\ngtk-theme-name = Adwaita\ngtk-icon-theme-name = Tiny\n");
        fDesk.Theme("system", "Tiny",
                    {"32x32/apps:32:Threshold", "48x48/apps:48:Fixed", "128x128/apps:128:Fixed",
                     "scalable/apps:96:Scalable"},
                    "Base");
        fDesk.Theme("system", "Base", {"96x96/apps:96:Fixed"});
        fDesk.Theme("system", "hicolor", {"48x48/apps:48:Threshold"});
        fDesk.Theme("system", "Adwaita", {"48x48/places:48:Fixed"});
    }
    // Returns the path of the file written, ready to compare with what Find gives. The drawing
    // calls itself 48 wide, yet in the scalable directory it stands for 96.
    std::string Svg(const std::string& relative) {
        return fDesk.Write(relative, "<svg xmlns='http://www.w3.org/2000/svg' width='48' "
                                     "height='48'><rect width='48' height='48'/></svg>");
    }
    DesktopFolders fDesk;
};

// The search aims at 96 pixels. For "sizes" the 128 picture is 32 away and the 32 picture is 64
// away, so the larger wins; for "both" the scalable directory fits exactly while the fixed one is
// 48 off.
TEST_F(IconThemeTest, FindsTheNearestPictureThroughTheThemesItInherits) {
    EXPECT_EQ(IconTheme::CurrentThemeName(), "Tiny");
    std::string scalable = Svg("system/icons/Tiny/scalable/apps/both.svg");
    // Pictures whose path isn't kept are there to lose: this one to the scalable drawing, the
    // small "sizes" to the large, Adwaita's "old" to hicolor's and the system's "mine" to the
    // user's. All are written before the first Find, because answers are remembered.
    fDesk.Picture("system/icons/Tiny/48x48/apps", "both.png", 48);
    fDesk.Picture("system/icons/Tiny/32x32/apps", "sizes.png", 32);
    std::string large = fDesk.Picture("system/icons/Tiny/128x128/apps", "sizes.png", 128);
    std::string inherited = fDesk.Picture("system/icons/Base/96x96/apps", "base.png", 96);
    std::string last = fDesk.Picture("system/icons/hicolor/48x48/apps", "old.png", 48);
    std::string gtk = fDesk.Picture("system/icons/Adwaita/48x48/places", "trash.png", 48);
    fDesk.Picture("system/icons/Adwaita/48x48/places", "old.png", 48);
    std::string pixmap = fDesk.Picture("system/pixmaps", "plain.png", 64);
    std::string mine = fDesk.Picture("user/icons/Tiny/128x128/apps", "mine.png", 128);
    fDesk.Picture("system/icons/Tiny/128x128/apps", "mine.png", 128);
    std::string absolute = fDesk.Picture("elsewhere", "picture.png", 20);

    // An empty path means that nothing was found.
    const struct {
        const char* name;
        std::string found;
    } cases[] = {
        {"both", scalable},           // an exact fit, and scalable before the fixed one
        {"sizes", large},             // 128 is nearer 96 than 32
        {"base", inherited},          // from the theme Tiny inherits
        {"old", last},                // hicolor comes last, inherited or not
        {"trash", gtk},               // GTK's own theme after hicolor
        {"plain", pixmap},            // the pixmaps folders when no theme has it
        {"plain.png", pixmap},        // an Icon= written with its extension
        {"mine", mine},               // the user's folder before the system's
        {absolute.c_str(), absolute}, // an Icon= that is a path
        {"missing", ""},
        {"../Base/96x96/apps/base", ""}, // names are never paths into the theme
    };
    for (const auto& test : cases)
        EXPECT_EQ(IconTheme::Find(test.name), test.found) << test.name;
}

TEST_F(IconThemeTest, AnswersAreKeptUntilForgottenAndTheThemeFollowsTheSettings) {
    std::string picture = fDesk.Picture("system/icons/Tiny/48x48/apps", "kept.png", 48);
    EXPECT_EQ(IconTheme::Find("kept"), picture);
    // Find doesn't look at the disk again for a name it has answered, so it still gives the path
    // of the deleted file. Only Forget makes it search anew and come back with nothing.
    std::filesystem::remove(picture);
    EXPECT_EQ(IconTheme::Find("kept"), picture);
    IconTheme::Forget();
    EXPECT_EQ(IconTheme::Find("kept"), "");

    // The session's theme comes before the GTK settings file's.
    IconTheme::SetDesktopThemeName("Base");
    EXPECT_EQ(IconTheme::CurrentThemeName(), "Base");
    // A name with a path in it is refused, and the Base set before doesn't linger: the settings
    // file's Tiny is back in force.
    IconTheme::SetDesktopThemeName("../Base");
    EXPECT_EQ(IconTheme::CurrentThemeName(), "Tiny");
    IconTheme::SetDesktopThemeName("");

    // Without a GTK setting the theme is hicolor, and a change of the folders is seen at once.
    DesktopFolders other;
    EXPECT_EQ(IconTheme::CurrentThemeName(), "hicolor");
}

// Starts with no applications of its own; each test installs the entries and the tools it needs.
class DesktopApplicationsTest : public ::testing::Test {
protected:
    DesktopFolders fDesk;
};

// A query may be an id with or without its ending, or a name, and case doesn't matter. An entry in
// a subfolder has the folder in its id, joined by a dash, so kde/konsole.desktop is
// kde-konsole.desktop.
TEST_F(DesktopApplicationsTest, FindsAnApplicationByIdNameOrProgram) {
    fDesk.App("org.example.Files.desktop", "Files", "/usr/bin/example-files %U", "folder",
              "Name[fr]=Fichiers\n");
    fDesk.App("firefox-esr.desktop", "Firefox ESR", "env MOZ=1 /usr/lib/firefox-esr/firefox-esr %u",
              "firefox-esr");
    fDesk.App("kde/konsole.desktop", "Konsole", "konsole", "utilities-terminal");
    fDesk.App("xterm.desktop", "Terminal", "xterm", "xterm");
    fDesk.App("hidden.desktop", "Hidden", "hidden", "h");
    // Has the same id as the entry above but lies in the user's folder and is marked hidden, which
    // must take the application away altogether instead of letting the other one show through.
    fDesk.Write("user/applications/hidden.desktop", "[Desktop Entry]\nType=Application\n"
                                                    "Name=Hidden\nExec=hidden\nHidden=true\n");
    // TryExec names a program that doesn't exist, so the entry counts as not installed.
    fDesk.App("gone.desktop", "Gone", "gone", "g", "TryExec=no-such-program-here\n");

    const struct {
        const char* query;
        const char* id;
    } cases[] = {
        {"org.example.Files", "org.example.Files.desktop"},
        {"ORG.EXAMPLE.FILES.desktop", "org.example.Files.desktop"},
        {"files", "org.example.Files.desktop"},
        {"firefox-esr", "firefox-esr.desktop"},
        {"Firefox ESR", "firefox-esr.desktop"},
        {"kde-konsole", "kde-konsole.desktop"},
        {"konsole", "kde-konsole.desktop"},
        {"terminal", "xterm.desktop"},
    };
    for (const auto& test : cases) {
        DesktopApplication app;
        ASSERT_EQ(DesktopApplications::Find(test.query, &app, nullptr, nullptr), B_OK)
            << test.query;
        EXPECT_EQ(app.id, test.id) << test.query;
    }
    DesktopApplication app;
    std::vector<std::string> nearest;
    EXPECT_EQ(DesktopApplications::Find("hidden", &app, nullptr, &nearest), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(DesktopApplications::Find("gone", &app, nullptr, &nearest), B_ENTRY_NOT_FOUND);
    // One letter short of a match, so the call fails but offers near names, the best first, each
    // as the name with the id in brackets and without its ending.
    EXPECT_EQ(DesktopApplications::Find("konsol", &app, nullptr, &nearest), B_ENTRY_NOT_FOUND);
    ASSERT_FALSE(nearest.empty());
    EXPECT_EQ(nearest.front(), "Konsole (kde-konsole)");
    // The list still holds the names from the call before. A query close to nothing must empty it
    // and not leave them there.
    EXPECT_EQ(DesktopApplications::Find("zzzzzzzzzzzz", &app, nullptr, &nearest),
              B_ENTRY_NOT_FOUND);
    EXPECT_TRUE(nearest.empty());

    // The user's language names it too.
    fDesk.Set("LANG", "fr_FR.UTF-8");
    ASSERT_EQ(DesktopApplications::Find("Fichiers", &app, nullptr, nullptr), B_OK);
    EXPECT_EQ(app.name, "Fichiers");
}

// The order is fixed: file manager, terminal, browser, editor. The terminal comes from the
// x-terminal-emulator link and the others from xdg-mime. The tool's answer for text/plain isn't
// installed and is left out, which is why the first list has three entries.
TEST_F(DesktopApplicationsTest, TheDefaultsAreWhatTheDesktopsToolsName) {
    fDesk.App("files.desktop", "Files", "files", "folder");
    fDesk.App("web.desktop", "Web", "web", "web");
    fDesk.App("edit.desktop", "Editor", "edit", "text");
    fDesk.App("term.desktop", "Term", "myterm", "term");
    fDesk.App("other-term.desktop", "Other", "otherterm", "term", "Categories=TerminalEmulator;\n");
    fDesk.Program("myterm", "exit 0");
    // The link has to be followed to its target, myterm, to find the entry that runs that program.
    // While it exists it wins over the entry with the terminal category.
    std::filesystem::create_symlink(fDesk.Root() + "/bin/myterm",
                                    fDesk.Root() + "/bin/x-terminal-emulator");
    // The tool is called as "query default" and then the type, so the type is the third argument.
    // For https it prints two ids, of which the first is used.
    fDesk.Program("xdg-mime", "case \"$3\" in\n"
                              "  inode/directory) echo files.desktop ;;\n"
                              "  x-scheme-handler/https) echo 'web.desktop;files.desktop' ;;\n"
                              "  text/plain) echo not-installed.desktop ;;\n"
                              "esac");
    // Asks again on each call, so the second comparison sees the rewritten tool and the missing
    // link.
    auto ids = [] {
        std::vector<std::string> ids;
        for (const DesktopApplication& app : DesktopApplications::Defaults())
            ids.push_back(app.id);
        return ids;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"files.desktop", "term.desktop", "web.desktop"}));

    // No alternative: the first terminal by its category; the editor named twice comes once.
    std::filesystem::remove(fDesk.Root() + "/bin/x-terminal-emulator");
    // Nothing is printed for https this time, so there is no browser. The editor is named for
    // folders and for text, and it keeps the earlier place, ahead of the terminal.
    fDesk.Program("xdg-mime", "case \"$3\" in\n"
                              "  inode/directory) echo edit.desktop ;;\n"
                              "  text/plain) echo edit.desktop ;;\n"
                              "esac");
    EXPECT_EQ(ids(), (std::vector<std::string>{"edit.desktop", "other-term.desktop"}));
}

TEST_F(DesktopApplicationsTest, ToolsRunWithoutAShellAndAreStoppedAtTheirTimeout) {
    std::string output;
    // A shell would replace $HOME and end the command at the semicolon. Coming back unchanged, the
    // text shows that the arguments reach the program as they are.
    EXPECT_EQ(DesktopApplications::RunForOutput({"echo", "$HOME;", "a b"}, 2000, &output), B_OK);
    EXPECT_EQ(output, "$HOME; a b\n");
    // A tool that runs and fails gives a different error from one that can't be found, so callers
    // can tell them apart.
    EXPECT_EQ(DesktopApplications::RunForOutput({"false"}, 2000, &output), B_ERROR);
    EXPECT_EQ(DesktopApplications::RunForOutput({"no-such-tool-here"}, 2000, &output),
              B_ENTRY_NOT_FOUND);
    // With exec the sleep takes the place of the script's shell, so the process stopped at the
    // timeout is the one that hangs and no child is left behind it.
    fDesk.Program("slow", "echo started; exec sleep 30");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DesktopApplications::RunForOutput({"slow"}, 300, &output), B_TIMED_OUT);
    // Far above the 300 milliseconds allowed, to suit a slow machine, yet well below the 30
    // seconds of the sleep, so waiting for the tool to end would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // A hanging default is no default.
    fDesk.Program("xdg-mime", "exec sleep 30");
    // The 200 is the timeout in milliseconds. No application is installed in this test, so no
    // terminal turns up by its category either.
    EXPECT_TRUE(DesktopApplications::Defaults(200).empty());
}

// Follows one desktop entry through the kits: BEntry gives the application's name in the current
// language, and the translation kit gives the picture its Icon line leads to.
TEST_F(DesktopApplicationsTest, AnEntryIsNamedByItsNameAndReadAsItsIcon) {
    fDesk.Theme("system", "hicolor", {"128x128/apps:128:Fixed"});
    fDesk.Picture("system/icons/hicolor/128x128/apps", "viewer.png", 128);
    std::string entry =
        fDesk.App("viewer.desktop", "Viewer", "viewer", "viewer", "Name[de]=Betrachter\n");
    std::string noIcon = fDesk.App("blank.desktop", "Blank", "blank", "nothing-installed");

    // GetName fills a buffer of the caller's, which must have room for B_FILE_NAME_LENGTH bytes.
    char name[B_FILE_NAME_LENGTH];
    ASSERT_EQ(BEntry(entry.c_str()).GetName(name), B_OK);
    EXPECT_STREQ(name, "Viewer");
    fDesk.Set("LANG", "de_DE.UTF-8");
    ASSERT_EQ(BEntry(entry.c_str()).GetName(name), B_OK);
    EXPECT_STREQ(name, "Betrachter");
    // Anything else keeps its own name, a broken entry included.
    std::string broken = fDesk.Write("system/applications/broken.desktop", "not an entry");
    ASSERT_EQ(BEntry(broken.c_str()).GetName(name), B_OK);
    EXPECT_STREQ(name, "broken.desktop");

    // The bitmap belongs to the caller, hence the unique_ptr.
    std::unique_ptr<BBitmap> picture(BTranslationUtils::GetBitmap(entry.c_str()));
    ASSERT_TRUE(picture);
    // A BRect includes its right and bottom edges, so 128 pixels run from 0 to 127.
    EXPECT_EQ(picture->Bounds(), BRect(0, 0, 127, 127));
    // The entry itself is sound but its icon is in no theme, which gives no bitmap at all and no
    // substitute.
    EXPECT_EQ(BTranslationUtils::GetBitmap(noIcon.c_str()), nullptr);

    // A scalable icon is drawn at the dock's size, whatever size its document names.
    fDesk.Theme("system", "hicolor", {"128x128/apps:128:Fixed", "scalable/apps:96:Scalable"});
    // The theme was already searched with only its 128 directory, so what was remembered has to go
    // before the new scalable directory can be relied on.
    IconTheme::Forget();
    fDesk.Write("system/icons/hicolor/scalable/apps/drawn.svg",
                "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48'>"
                "<rect width='48' height='48' fill='red'/></svg>");
    std::string drawn = fDesk.App("drawn.desktop", "Drawn", "drawn", "drawn");
    picture.reset(BTranslationUtils::GetBitmap(drawn.c_str()));
    ASSERT_TRUE(picture);
    // The result is 96 pixels wide, the size of the theme's scalable directory, although the
    // drawing says 48.
    EXPECT_EQ(picture->Bounds(), BRect(0, 0, 95, 95));
}

} // namespace
