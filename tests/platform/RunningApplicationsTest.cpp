// What a desktop entry says of its program, and which running teams it stands for.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "RunningApplications.h"

namespace {

namespace fs = std::filesystem;

// The given keys land in the same group as the fixed lines, so each key has to bring its own
// newline. A text without Type=Application can't be built here, which is why the link case spells
// its entry out in full.
std::string Entry(const std::string& keys) {
    return "[Desktop Entry]\nType=Application\nName=Some Program\n" + keys;
}

using Classes = std::vector<std::pair<std::string, std::string>>;

// Each case builds an identity from an entry's text and file name, then holds it against a team
// that has window classes but no known executable. With the executable left empty, a match can
// come from the classes alone.
TEST(RunningApplications, AnEntryMatchesTheWindowsItsProgramOpens) {
    struct Case {
        const char* what;
        std::string text;
        const char* entryFile;
        // Each pair is the window's class first and its instance second: in {"Drawing", "draw"}
        // only the instance agrees with the program.
        Classes classes;
        bool matches;
    };
    // The cases run from plain program names to the wrappers around them. In "env GDK_BACKEND=x11
    // -u X gimp-2.10 %U" the assignment, the option and the option's argument X all have to be
    // passed over before gimp-2.10 is reached. In "python3.11 -O /usr/share/meld/meld.py" the
    // script without its folder and suffix gives meld, and the interpreter is not a name to match.
    const Case cases[] = {
        {"the program's name as the class, in another case",
         Entry("Exec=gedit %U\n"),
         "/apps/text.desktop",
         {{"Gedit", "gedit"}},
         true},
        {"the program's name as the instance",
         Entry("Exec=/opt/tool/bin/draw --new\n"),
         "/apps/d.desktop",
         {{"Drawing", "draw"}},
         true},
        {"another program's windows",
         Entry("Exec=gedit %U\n"),
         "/apps/text.desktop",
         {{"Firefox", "Navigator"}},
         false},
        {"the desktop id",
         Entry("Exec=nautilus --new-window\n"),
         "/apps/org.gnome.Nautilus.desktop",
         {{"org.gnome.Nautilus", "org.gnome.Nautilus"}},
         true},
        {"StartupWMClass",
         Entry("Exec=chromium --app-id=abc\nStartupWMClass=crx_abc\n"),
         "/apps/web.desktop",
         {{"crx_abc", "crx_abc"}},
         true},
        {"StartupWMClass alone counts: the browser itself is another application",
         Entry("Exec=chromium --app-id=abc\nStartupWMClass=crx_abc\n"),
         "/apps/web.desktop",
         {{"Chromium", "chromium"}},
         false},
        {"a program run through env",
         Entry("Exec=env GDK_BACKEND=x11 -u X gimp-2.10 %U\n"),
         "/apps/gimp.desktop",
         {{"Gimp-2.10", "gimp-2.10"}},
         true},
        {"a script run by an interpreter is known by the script's name",
         Entry("Exec=python3.11 -O /usr/share/meld/meld.py %F\n"),
         "/apps/m.desktop",
         {{"Meld", "meld"}},
         true},
        {"the interpreter's name says nothing",
         Entry("Exec=python3 /usr/share/meld/meld.py\n"),
         "/apps/m.desktop",
         {{"python3", "python3"}},
         false},
        {"an inline command names nothing",
         Entry("Exec=sh -c \"exec foo\"\n"),
         "/apps/f.desktop",
         {{"sh", "sh"}, {"-c", "-c"}},
         false},
        {"a flatpak is known by its application id",
         Entry("Exec=/usr/bin/flatpak run --branch=stable org.example.Paint\n"),
         "/apps/p.desktop",
         {{"org.example.Paint", "org.example.Paint"}},
         true},
        {"a program in a terminal has the terminal's windows",
         Entry("Exec=htop\nTerminal=true\n"),
         "/apps/htop.desktop",
         {{"htop", "htop"}},
         false},
        {"a link is no application",
         "[Desktop Entry]\nType=Link\nURL=https://example.org\n",
         "/apps/htop.desktop",
         {{"htop", "htop"}},
         false},
    };
    for (const Case& c : cases) {
        // The entry file is only a name here and is never created; its stem can serve as the
        // desktop id, as org.gnome.Nautilus does.
        ApplicationIdentity identity =
            RunningApplications::IdentifyDesktopEntry(c.text, c.entryFile);
        EXPECT_EQ(RunningApplications::Matches(identity, {"", c.classes}), c.matches) << c.what;
    }
}

// Builds a small program, a link to it and an entry in a temporary folder, and expects every route
// to the program to end at the same real file.
TEST(RunningApplications, AProgramIsKnownByItsFileWhateverItsWindowsSay) {
    // The process id keeps runs going on at the same time out of each other's folder.
    fs::path folder = fs::temp_directory_path() / ("velmora-running-" + std::to_string(getpid()));
    fs::create_directories(folder / "bin");
    fs::path program = folder / "bin" / "paint";
    // The literal is split because E is a hex digit, which \x7f would otherwise take into its
    // escape. The temporary stream closes at the end of the statement, so the bytes are in the
    // file before it is used.
    std::ofstream(program) << "\x7f"
                              "ELF";
    fs::permissions(program, fs::perms::owner_all);
    fs::create_symlink(program, folder / "bin" / "paint-link");
    // The temporary folder may itself be reached through a link, so the expected path is resolved
    // in full rather than put together from its parts.
    std::string real = fs::canonical(program).string();

    // Through a link, and looked up in PATH.
    ApplicationIdentity byPath = RunningApplications::IdentifyDesktopEntry(
        Entry("Exec=" + (folder / "bin" / "paint-link").string() + " %f\n"), "/apps/x.desktop");
    EXPECT_EQ(byPath.executable, real);
    // Copied into a string first, since the pointer getenv returns need not survive the setenv
    // that follows.
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    // PATH holds this one folder while the entry is read, so the bare name paint-link can only be
    // found there. It is put back before the checks.
    setenv("PATH", (folder / "bin").c_str(), 1);
    ApplicationIdentity byName =
        RunningApplications::IdentifyDesktopEntry(Entry("Exec=paint-link\n"), "/apps/x.desktop");
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(byName.executable, real);
    // The same executable is enough, although the window's class names something else.
    EXPECT_TRUE(RunningApplications::Matches(byName, {real, {{"Unrelated", "unrelated"}}}));
    EXPECT_FALSE(RunningApplications::Matches(byName, {"/usr/bin/other", {}}));

    // The executable itself as an entry; a file that does not run, and a folder, are no
    // programs.
    ApplicationIdentity itself = RunningApplications::Identify(program.c_str());
    // Here the program file takes the place of a desktop entry, so its name and its resolved path
    // are all there is to go by.
    EXPECT_TRUE(itself.application);
    EXPECT_EQ(itself.executable, real);
    // With no executable known for the team, the file's name still matches the class in another
    // case.
    EXPECT_TRUE(RunningApplications::Matches(itself, {"", {{"PAINT", "x"}}}));
    fs::path document = folder / "notes.txt";
    std::ofstream(document) << "notes";
    // The text file is created without execute permission, so it is no application.
    EXPECT_FALSE(RunningApplications::Identify(document.c_str()).application);
    // Folders usually carry execute bits too, so permission alone can't make something a program.
    EXPECT_FALSE(RunningApplications::Identify(folder.c_str()).application);
    EXPECT_FALSE(RunningApplications::Identify((folder / "missing").c_str()).application);

    // An entry is read again once it changed.
    fs::path entry = folder / "paint.desktop";
    // The same path is written twice, the second time with a class. An identity kept from the
    // first reading would still have an empty startupClass in the last check.
    std::ofstream(entry) << Entry("Exec=paint\n");
    EXPECT_TRUE(RunningApplications::Identify(entry.c_str()).startupClass.empty());
    std::ofstream(entry) << Entry("Exec=paint\nStartupWMClass=PaintWindow\n");
    EXPECT_EQ(RunningApplications::Identify(entry.c_str()).startupClass, "PaintWindow");
    fs::remove_all(folder);
}

} // namespace
