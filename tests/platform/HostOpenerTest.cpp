// The desktop's opener: what it starts for each kind of entry, how a desktop entry's Exec line
// becomes arguments, that odd file names reach the program whole, that programs really start
// detached (and on every core, whatever the dock keeps to), and that emptying the Trash deletes
// nothing outside it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BootMapping.h"
#include "CoreAffinity.h"
#include "HostOpener.h"
#include "SimDisplay.h"
#include "Wait.h"

namespace fs = std::filesystem;

namespace {

// Takes the place of the process launcher in the fixture's opener: a request is kept and answered
// with B_OK, so a test can compare the exact arguments without any program starting.
class RecordingLauncher : public HostOpener::Launcher {
public:
    explicit RecordingLauncher(std::vector<LaunchRequest>* log) : fLog(log) {}
    status_t Launch(const LaunchRequest& request) override {
        fLog->push_back(request);
        return B_OK;
    }

private:
    // Not owned. The vector has to outlive the opener that owns this launcher.
    std::vector<LaunchRequest>* fLog;
};

using Args = std::vector<std::string>;

// Creates missing parent folders and replaces the content of an existing file. The stream is a
// temporary that closes at the end of its statement, so the content is complete, and no descriptor
// is left open for writing, before a test tries to run the file; Linux refuses to execute a file
// that is open for writing.
void WriteFile(const fs::path& path, const std::string& content, bool executable = false) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    // The owner's bits are added to those the file has. Writing it again without the flag would
    // not take them away.
    if (executable)
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// Gives each test a temporary tree of its own and maps the platform's folders into it, with an
// opener whose launches end up in fLaunched. Tests compare that log by index, so the order of
// their Open calls matters.
class HostOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's in place. It needs a writable buffer, and
        // the length stays the same, so pattern itself is the folder's path afterwards.
        std::string pattern = (fs::temp_directory_path() / "velmora-opener-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fRoot = pattern;
        fs::create_directories(fRoot / "home");
        // Only the home folder exists so far. A test that needs the Trash, the desktop or another
        // mapped folder makes it, which lets a missing Trash be tested too.
        SetHostMapping((fRoot / "home").c_str(), (fRoot / "config").c_str(),
                       (fRoot / "data/Trash/files").c_str(), (fRoot / "home/Desktop").c_str(),
                       (fRoot / "other").c_str());
        fOpener = std::make_unique<HostOpener>(std::make_unique<RecordingLauncher>(&fLaunched));
    }

    void TearDown() override {
        // The mapping was set through a free function and is not a member of the fixture, so
        // destroying the fixture would not undo it.
        SetBootRoot(nullptr);
        // The calls below report errors here instead of throwing, so trouble in cleaning up does
        // not fail a test. The iterator yields a folder before it enters it, so the permissions
        // are back in time. Links are passed over because both is_directory and permissions follow
        // them and would change a folder that is only pointed to.
        std::error_code ignored;
        // Folders a test made unwritable must be writable again to go.
        for (auto it = fs::recursive_directory_iterator(fRoot, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(fRoot, ignored);
    }

    // Takes paths relative to the root; an absolute one would replace the root in the join. The
    // string is returned by value, so its c_str() lasts only to the end of the calling statement.
    std::string Path(const std::string& relative) const { return (fRoot / relative).string(); }

    fs::path fRoot;
    // Declared before fOpener and therefore destroyed after it, since the opener's launcher keeps
    // a pointer to this vector.
    std::vector<LaunchRequest> fLaunched;
    std::unique_ptr<HostOpener> fOpener;
};

} // namespace

// Calls ExpandExec directly, with no opener or file system involved, and compares the whole
// argument list. That way an extra empty argument, or one split at a space, is noticed as well as
// a wrong one.
TEST(HostOpenerExec, ExpandsFieldCodesAndQuoting) {
    HostOpener::DesktopEntry entry;
    entry.keys = {{"Name", "Viewer"}, {"Icon", "viewer-icon"}};
    HostOpener::DesktopEntry noIcon;
    struct Case {
        const char* exec;
        Args files;
        Args expected;
    };
    // Codes with nothing to stand for leave no empty argument: "viewer %f" without files is just
    // "viewer". A code inside a word stays in it, so "--file=%u" with "/x y" is one argument,
    // while %i becomes two. In the row with many backslashes, \\"hi\\" is first unescaped to
    // \"hi\" and then unquoted to "hi"; likewise four backslashes become two and then one.
    const Case cases[] = {
        {"viewer %f", {"/a b/c d.png"}, {"viewer", "/a b/c d.png"}},
        {"viewer %f", {}, {"viewer"}},
        {"viewer %F", {"/one", "/two three"}, {"viewer", "/one", "/two three"}},
        {"viewer %U --end", {}, {"viewer", "--end"}},
        {"viewer --file=%u", {"/x y"}, {"viewer", "--file=/x y"}},
        {"viewer %i", {}, {"viewer", "--icon", "viewer-icon"}},
        {"\"/opt/my apps/viewer\" --title=%c %k",
         {},
         {"/opt/my apps/viewer", "--title=Viewer", "/apps/viewer.desktop"}},
        {"viewer 100%%", {}, {"viewer", "100%"}},
        {"viewer %d %D %n %N %v %m last", {}, {"viewer", "last"}},
        // The string escapes come first (\\ is one backslash, \s a space), then the quoting
        // rules, in which a backslash takes the next quote, backquote, dollar or backslash.
        {"viewer \"say \\\\\"hi\\\\\" \\\\$HOME \\\\\\\\ `x`\"",
         {},
         {"viewer", "say \"hi\" $HOME \\ `x`"}},
        {"viewer\\sfile", {}, {"viewer", "file"}},
        {"viewer \"\" end", {}, {"viewer", "", "end"}},
        // No shell ever sees the line: its signs are plain characters.
        {"viewer $(rm -rf ~); echo `id` > /tmp/x",
         {},
         {"viewer", "$(rm", "-rf", "~);", "echo", "`id`", ">", "/tmp/x"}},
    };
    for (const Case& c : cases) {
        Args argv;
        EXPECT_EQ(HostOpener::ExpandExec(c.exec, entry, "/apps/viewer.desktop", c.files, &argv),
                  B_OK)
            << c.exec;
        EXPECT_EQ(argv, c.expected) << c.exec;
    }
    Args argv;
    // The option goes together with its value: an "--icon" left alone would take the next argument
    // as the icon's name.
    ASSERT_EQ(HostOpener::ExpandExec("viewer %i", noIcon, "", {}, &argv), B_OK);
    EXPECT_EQ(argv, Args{"viewer"}) << "without an Icon key %i expands to nothing";

    // An open quote, an unknown code and a percent sign at the end are errors of form. The blank
    // lines, and "%f" with no file to put in, fail because no program name is left once they are
    // expanded.
    for (const char* bad : {"viewer \"unterminated", "viewer %x", "viewer %", "", "   ", "%f"}) {
        EXPECT_EQ(HostOpener::ExpandExec(bad, entry, "", {}, &argv), B_BAD_VALUE) << bad;
    }
}

TEST(HostOpenerExec, ReadsTheDesktopEntryGroupAndLocalizedName) {
    HostOpener::DesktopEntry entry;
    // An Exec ahead of the first group and one in another group do not make a desktop entry;
    // without the main group the text is refused.
    EXPECT_EQ(HostOpener::ParseDesktopEntry("Exec=nothing\n[Other]\nExec=x\n", &entry), B_BAD_DATA);
    // The spaces around the first equals sign are not part of the key or the value. Exec occurs
    // twice in the main group and once in an action's group, so a parser that let later values
    // win, or ignored the groups, would give a different command.
    const char* text = "# comment\n"
                       "[Desktop Entry]\n"
                       "Type = Application\n"
                       "Name=Viewer\n"
                       "Name[de]=Betrachter\n"
                       "Exec=viewer %f\n"
                       "Exec=ignored\n"
                       "[Desktop Action New]\n"
                       "Exec=not this one\n";
    ASSERT_EQ(HostOpener::ParseDesktopEntry(text, &entry), B_OK);
    EXPECT_EQ(entry.Value("Type"), "Application");
    EXPECT_EQ(entry.Value("Exec"), "viewer %f") << "the first value and only the main group count";
    const char* saved = getenv("LC_ALL");
    // Copied before the first setenv, which may invalidate the text getenv returned. After this
    // the pointer only tells whether the variable was set at all.
    std::string old = saved ? saved : "";
    // LC_ALL outranks the other locale variables, so the outcome does not depend on the locale the
    // tests run under. "de_DE.UTF-8" finds Name[de] by its language alone, and French, which the
    // entry lacks, falls back to the plain Name. Both answers come from one parsed entry, so the
    // locale is looked up at the call and not while parsing.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(entry.LocalizedName(), "Betrachter");
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    EXPECT_EQ(entry.LocalizedName(), "Viewer");
    if (saved)
        setenv("LC_ALL", old.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// Each name is tried twice, as a plain file handed to xdg-open and as an executable run directly.
// In both cases the path has to be a single argument, byte for byte, with no quoting added.
TEST_F(HostOpenerTest, OddFileNamesReachTheProgramWhole) {
    const char* names[] = {"with spaces.txt", "it's \"quoted\".txt", "$(touch pwned)", "-rf",
                           "new\nline",       "back\\slash; ls |"};
    for (const char* name : names) {
        fLaunched.clear();
        std::string file = Path(std::string("files/") + name);
        WriteFile(file, "data");
        ASSERT_EQ(fOpener->Open(file.c_str()), B_OK) << name;
        ASSERT_EQ(fLaunched.size(), 1u) << name;
        EXPECT_EQ(fLaunched[0].argv, (Args{"xdg-open", file})) << name;

        fLaunched.clear();
        std::string program = Path(std::string("programs/") + name);
        WriteFile(program, "#!/bin/sh\n", true);
        ASSERT_EQ(fOpener->Open(program.c_str()), B_OK) << name;
        ASSERT_EQ(fLaunched.size(), 1u) << name;
        EXPECT_EQ(fLaunched[0].argv, Args{program}) << "an executable runs itself: " << name;
    }
    // Nothing is really launched here, so a file called "pwned" could come only from a name being
    // given to a shell on the way. Both the folder of the odd files and the current folder are
    // checked.
    EXPECT_FALSE(fs::exists(fRoot / "files/pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(HostOpenerTest, ChoosesByKindOfEntry) {
    // A platform path under /boot/home is the host's home.
    WriteFile(Path("home/notes.txt"), "text");
    ASSERT_EQ(fOpener->Open("/boot/home/notes.txt"), B_OK);
    fs::create_directories(Path("home/Music"));
    ASSERT_EQ(fOpener->Open("/boot/home/Music"), B_OK);

    // Opened by itself, the entry has no files for %F, which disappears, while %k becomes the path
    // of the entry. The quoted program keeps its space, and Path becomes the working directory.
    WriteFile(Path("apps/viewer.desktop"), "[Desktop Entry]\nType=Application\nName=Viewer\n"
                                           "Exec=\"/opt/view er\" --from %k %F\nPath=/srv\n");
    ASSERT_EQ(fOpener->Open(Path("apps/viewer.desktop").c_str()), B_OK);
    WriteFile(Path("apps/top.desktop"), "[Desktop Entry]\nType=Application\nExec=top\n"
                                        "Terminal=true\n");
    ASSERT_EQ(fOpener->Open(Path("apps/top.desktop").c_str()), B_OK);
    // A Link entry starts no program of its own: its URL goes to xdg-open in the way a file's path
    // does.
    WriteFile(Path("apps/site.desktop"), "[Desktop Entry]\nType=Link\nURL=https://example.org/\n");
    ASSERT_EQ(fOpener->Open(Path("apps/site.desktop").c_str()), B_OK);

    // One launch for each Open above, in the same order, so the indexes below stand for the text
    // file, the folder, the application, the terminal program and the link.
    ASSERT_EQ(fLaunched.size(), 5u);
    EXPECT_EQ(fLaunched[0].argv, (Args{"xdg-open", Path("home/notes.txt")}));
    EXPECT_EQ(fLaunched[1].argv, (Args{"xdg-open", Path("home/Music")}));
    EXPECT_EQ(fLaunched[2].argv, (Args{"/opt/view er", "--from", Path("apps/viewer.desktop")}));
    EXPECT_EQ(fLaunched[2].workingDirectory, "/srv");
    EXPECT_EQ(fLaunched[3].argv, (Args{"x-terminal-emulator", "-e", "top"}));
    EXPECT_EQ(fLaunched[4].argv, (Args{"xdg-open", "https://example.org/"}));

    // What cannot be opened is said so, and nothing starts.
    fLaunched.clear();
    WriteFile(Path("apps/broken.desktop"), "Exec=oops\n");
    WriteFile(Path("apps/noexec.desktop"), "[Desktop Entry]\nType=Application\nName=X\n");
    // Exec is present, but TryExec names a program that is not found, and that alone stops the
    // launch.
    WriteFile(Path("apps/gone.desktop"), "[Desktop Entry]\nType=Application\n"
                                         "TryExec=velmora-no-such-program\nExec=x\n");
    EXPECT_EQ(fOpener->Open(Path("missing.txt").c_str()), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(fOpener->Open(Path("apps/broken.desktop").c_str()), B_BAD_DATA);
    EXPECT_EQ(fOpener->Open(Path("apps/noexec.desktop").c_str()), B_BAD_VALUE);
    EXPECT_EQ(fOpener->Open(Path("apps/gone.desktop").c_str()), B_LAUNCH_FAILED_APP_NOT_FOUND);
    EXPECT_EQ(fOpener->Open(""), B_BAD_VALUE);
    // A null path is a missing entry, whereas the empty path above is a bad value.
    EXPECT_EQ(fOpener->OpenWithType("text/plain", nullptr), B_ENTRY_NOT_FOUND);
    EXPECT_TRUE(fLaunched.empty());

    // Opening by type is opening the entry: a program still runs.
    WriteFile(Path("home/tool"), "#!/bin/sh\n", true);
    // The type passed in does not pick the program: the text file still goes to xdg-open and the
    // executable still runs itself.
    ASSERT_EQ(fOpener->OpenWithType("text/plain", "/boot/home/notes.txt"), B_OK);
    ASSERT_EQ(fOpener->OpenWithType("application/x-executable", "/boot/home/tool"), B_OK);
    ASSERT_EQ(fLaunched.size(), 2u);
    EXPECT_EQ(fLaunched[0].argv, (Args{"xdg-open", Path("home/notes.txt")}));
    EXPECT_EQ(fLaunched[1].argv, Args{Path("home/tool")});
}

// Uses the real launcher, with a script that reports from inside the started process, because a
// recorded request cannot show its session or its open files.
TEST_F(HostOpenerTest, ProcessLauncherStartsTheProgramDetached) {
    // The program writes down its session, its standard input and its first argument.
    std::string script = Path("bin/report-me");
    // The script puts its argument in front of the fields of its own stat line. The session, sixth
    // in that line, is therefore $7; the script's name has no space, which would shift the count.
    // The report is written under another name and then moved, so the marker never appears half
    // written.
    WriteFile(script,
              "#!/bin/sh\n"
              "set -- \"$1\" $(cat /proc/$$/stat)\n"
              "out=\"$1\"\n"
              "{ echo \"$7\"; readlink /proc/$$/fd/0; } > \"$out.tmp\"\n"
              "mv \"$out.tmp\" \"$out\"\n",
              true);
    // The quote, the spaces and the $( ) must survive a real start too: if the argument were
    // changed, this path would never appear and the wait below would fail.
    std::string marker = Path("out/it's $(here).txt");
    fs::create_directories(Path("out"));
    HostOpener::ProcessLauncher launcher;
    ASSERT_EQ(launcher.Launch({{script, marker}, Path("out")}), B_OK);
    // Launch does not wait for the program to finish, so the report may come some time after B_OK.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(marker); }, 10000000));
    std::ifstream in(marker);
    std::string session, input;
    std::getline(in, session);
    std::getline(in, input);
    EXPECT_NE(session, std::to_string(getsid(0))) << "the program runs in a session of its own";
    EXPECT_EQ(input, "/dev/null");

    // Failures to start reach the caller as distinct statuses: a program not on the path, a file
    // without the execute bit, a missing working directory, and a request with no arguments at
    // all.
    EXPECT_EQ(launcher.Launch({{"velmora-no-such-program"}, ""}), B_LAUNCH_FAILED_APP_NOT_FOUND);
    WriteFile(Path("bin/not-executable"), "data");
    EXPECT_EQ(launcher.Launch({{Path("bin/not-executable")}, ""}), B_PERMISSION_DENIED);
    EXPECT_EQ(launcher.Launch({{script, marker}, Path("no/such/folder")}), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(launcher.Launch({{}, ""}), B_BAD_VALUE);
}

TEST_F(HostOpenerTest, TheDocksCoresAreNotThePrograms) {
    cpu_set_t started;
    // The cores allowed at the start are kept for two uses: to check which core was picked, and to
    // put the mask back at the end.
    ASSERT_EQ(sched_getaffinity(0, sizeof started, &started), 0);
    if (CPU_COUNT(&started) < 3)
        GTEST_SKIP() << "fewer than three cores to choose from";
    // This test's own process, like the dock, keeps its threads on one core.
    CoreAffinity::KeepTogether();
    cpu_set_t kept;
    ASSERT_EQ(sched_getaffinity(0, sizeof kept, &kept), 0);
    EXPECT_EQ(CPU_COUNT(&kept), 1);
    EXPECT_TRUE(CPU_ISSET(sched_getcpu(), &kept));
    cpu_set_t both;
    // If the cores kept and those allowed at the start have exactly the kept ones in common, no
    // core outside the first set was taken.
    CPU_AND(&both, &kept, &started);
    EXPECT_TRUE(CPU_EQUAL(&both, &kept)) << "only cores it was allowed";

    std::string script = Path("bin/report-cores");
    // A child inherits its parent's core mask through fork and exec, so without a step in the
    // launcher the script would report the single core. It reads the status of its own shell, and
    // moves the finished report into place.
    WriteFile(script,
              "#!/bin/sh\n"
              "grep '^Cpus_allowed_list:' /proc/$$/status | cut -f2 > \"$1.tmp\"\n"
              "mv \"$1.tmp\" \"$1\"\n",
              true);
    std::string marker = Path("out/cores");
    fs::create_directories(Path("out"));
    HostOpener::ProcessLauncher launcher;
    ASSERT_EQ(launcher.Launch({{script, marker}, Path("out")}), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(marker); }, 10000000));
    std::string listed;
    std::getline(std::ifstream(marker), listed);
    // What this process was allowed before, as the system lists it.
    ASSERT_EQ(sched_setaffinity(0, sizeof started, &started), 0);
    // Read after the mask is restored, so the kernel writes the original cores in the same list
    // form the script saw, for example "0-7". The two can then be compared as text, from the
    // character after the tab.
    std::ifstream status("/proc/self/status");
    std::string line, startedList;
    while (std::getline(status, line))
        if (line.rfind("Cpus_allowed_list:", 0) == 0)
            startedList = line.substr(line.find('\t') + 1);
    EXPECT_EQ(listed, startedList) << "a program opened from the dock runs on every core";
}

// A display that gives a startup token of its own kind for each launch, and records what it
// was told.
class StartupDisplay : public SimDisplay {
public:
    // The request is recorded first, so the number in the token is its place in the list, counted
    // from one: the first launch gets "launch-1_TIME42", the second "launch-2_TIME42".
    StartupToken BeginStartup(const StartupRequest& request) override {
        requests.push_back(request);
        return {"DESKTOP_STARTUP_ID", "launch-" + std::to_string(requests.size()) + "_TIME42"};
    }
    void StartupFailed(const StartupToken& token) override { failed.push_back(token.value); }

    std::vector<StartupRequest> requests;
    std::vector<std::string> failed;
};

TEST_F(HostOpenerTest, ProgramsGetTheDisplaysStartupTokenAndAFailedLaunchEndsIt) {
    StartupDisplay display;
    // The tokens we were started with are not the program's to use.
    struct Installed {
        // Installs the display and sets both token variables as if this process had been started
        // with them. A child would inherit them unless the launcher takes them out.
        explicit Installed(DisplayBackend* d) {
            DisplayBackend::Install(d);
            setenv("DESKTOP_STARTUP_ID", "ours_TIME1", 1);
            setenv("XDG_ACTIVATION_TOKEN", "ours", 1);
        }
        // Runs also when an ASSERT leaves the test early. The guard is declared after the display,
        // so it is destroyed first and the backend is uninstalled while the display still exists.
        ~Installed() {
            DisplayBackend::Install(nullptr);
            unsetenv("DESKTOP_STARTUP_ID");
            unsetenv("XDG_ACTIVATION_TOKEN");
        }
    } installed(&display);
    std::string script = Path("bin/tell-token");
    // Lists whichever of the two token variables the program finds in its environment, so an
    // inherited one would show up as an extra or a different line.
    WriteFile(script,
              "#!/bin/sh\n"
              "env | grep -E '^(DESKTOP_STARTUP_ID|XDG_ACTIVATION_TOKEN)=' > \"$1.tmp\"\n"
              "mv \"$1.tmp\" \"$1\"\n",
              true);
    std::string marker = Path("out/token");
    fs::create_directories(Path("out"));
    HostOpener::ProcessLauncher launcher;
    LaunchRequest request{{script, marker}, ""};
    request.name = "Token Teller";
    request.icon = "teller";
    EXPECT_EQ(launcher.Launch(request), B_OK);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker); }, 10000000));
    std::ifstream in(marker);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Comparing the whole output proves two things: the display's token replaced "ours_TIME1", and
    // XDG_ACTIVATION_TOKEN was removed although the display gave no value for it.
    EXPECT_EQ(all, "DESKTOP_STARTUP_ID=launch-1_TIME42\n");
    ASSERT_EQ(display.requests.size(), 1u);
    EXPECT_EQ(display.requests[0].name, "Token Teller");
    // The binary was not set in the request; it is the last part of the program's path.
    EXPECT_EQ(display.requests[0].binary, "tell-token");
    EXPECT_EQ(display.requests[0].icon, "teller");
    EXPECT_TRUE(display.failed.empty());

    // A program that cannot start ends the feedback begun for it.
    EXPECT_EQ(launcher.Launch({{script, marker}, Path("no/such/folder")}), B_ENTRY_NOT_FOUND);
    // The second launch had been given its token before the working directory turned out to be
    // missing. Only that token is ended; the one of the program that started is not.
    EXPECT_EQ(display.failed, std::vector<std::string>{"launch-2_TIME42"});

    // A desktop entry says what the program is called, its icon and its windows' class, and
    // whether it ends its feedback itself.
    WriteFile(Path("apps/quiet.desktop"),
              "[Desktop Entry]\nType=Application\nName=Quiet\nIcon=quiet-icon\nExec=quiet\n"
              "StartupWMClass=QuietWin\nStartupNotify=false\n");
    WriteFile(Path("apps/loud.desktop"),
              "[Desktop Entry]\nType=Application\nName=Loud\nExec=loud\n");
    // These go through the recording launcher, so what is checked is how the entry's keys fill the
    // request, not what the display is told.
    ASSERT_EQ(fOpener->Open(Path("apps/quiet.desktop").c_str()), B_OK);
    ASSERT_EQ(fOpener->Open(Path("apps/loud.desktop").c_str()), B_OK);
    ASSERT_EQ(fLaunched.size(), 2u);
    EXPECT_EQ(fLaunched[0].name, "Quiet");
    EXPECT_EQ(fLaunched[0].icon, "quiet-icon");
    EXPECT_EQ(fLaunched[0].windowClass, "QuietWin");
    EXPECT_FALSE(fLaunched[0].startupNotify);
    EXPECT_EQ(fLaunched[1].name, "Loud");
    // The entry has no StartupNotify key, and the request then says true.
    EXPECT_TRUE(fLaunched[1].startupNotify);
}

// The desktop's opener says by its status, at once, when nothing can open an entry (3: a
// tool it needs is missing, 4: the action failed); that is the launch's failure. One that
// found a program is left to run.
TEST_F(HostOpenerTest, AnOpenerThatFailsAtOnceFailsTheLaunch) {
    // Statuses 3 and 4 both count as no program found, another failure as a plain failed launch,
    // and 0 as success.
    const struct {
        const char* script;
        status_t expected;
    } cases[] = {
        {"exit 4", B_LAUNCH_FAILED_APP_NOT_FOUND},
        {"exit 3", B_LAUNCH_FAILED_APP_NOT_FOUND},
        {"exit 1", B_LAUNCH_FAILED},
        {"exit 0", B_OK},
    };
    HostOpener::ProcessLauncher launcher;
    for (const auto& c : cases) {
        std::string opener = Path("bin/opener");
        WriteFile(opener, std::string("#!/bin/sh\n") + c.script + "\n", true);
        // The third value of the request asks the launcher to watch for an early exit. The same
        // script is then launched without it, and even "exit 4" counts as started.
        EXPECT_EQ(launcher.Launch({{opener, Path("home")}, "", true}), c.expected) << c.script;
        // Without being asked to watch, only starting counts.
        EXPECT_EQ(launcher.Launch({{opener, Path("home")}, ""}), B_OK) << c.script;
    }
}

TEST_F(HostOpenerTest, EmptyTrashDeletesOnlyWhatIsInTheTrash) {
    // Outside the Trash: what links in it point to, which must survive.
    WriteFile(Path("precious/keep.txt"), "keep");
    WriteFile(Path("precious.txt"), "keep");
    // In it: files, folders (one without write permission), links to the outside.
    WriteFile(Path("data/Trash/files/a.txt"), "a");
    WriteFile(Path("data/Trash/files/folder/deeper/b.txt"), "b");
    WriteFile(Path("data/Trash/files/locked/c.txt"), "c");
    // Replaces the permissions with read and enter only. For an ordinary user c.txt cannot be
    // deleted until the folder is made writable again, so emptying has to do more than a plain
    // delete.
    fs::permissions(Path("data/Trash/files/locked"), fs::perms::owner_read | fs::perms::owner_exec);
    // A delete that followed this link would empty the folder outside. The link itself has to go
    // while keep.txt stays.
    fs::create_directory_symlink(Path("precious"), Path("data/Trash/files/link-to-folder"));
    fs::create_symlink(Path("precious.txt"), Path("data/Trash/files/link-to-file"));
    // The mapping names only the "files" folder. The info record and the directorysizes file lie
    // beside it in the Trash and must be cleared along with the entries they describe.
    WriteFile(Path("data/Trash/info/a.txt.trashinfo"), "[Trash Info]\nPath=/a.txt\n");
    WriteFile(Path("data/Trash/directorysizes"), "4096 0 folder\n");

    EXPECT_EQ(fOpener->EmptyTrash(), B_OK);
    // The two folders themselves remain: is_empty would throw if they were gone.
    EXPECT_TRUE(fs::is_empty(Path("data/Trash/files")));
    EXPECT_TRUE(fs::is_empty(Path("data/Trash/info")));
    EXPECT_FALSE(fs::exists(Path("data/Trash/directorysizes")));
    EXPECT_TRUE(fs::exists(Path("precious/keep.txt")));
    EXPECT_TRUE(fs::exists(Path("precious.txt")));
    EXPECT_TRUE(fLaunched.empty());

    // An empty or missing Trash is nothing to do.
    EXPECT_EQ(fOpener->EmptyTrash(), B_OK);
    fs::remove_all(Path("data/Trash"));
    EXPECT_EQ(fOpener->EmptyTrash(), B_OK);
}

TEST_F(HostOpenerTest, TheBackgroundsPreferencesAreTheDesktopsOwnTool) {
    const char* savedPath = getenv("PATH");
    std::string saved = savedPath ? savedPath : "";
    // Only the tools the test puts on the path exist.
    setenv("PATH", Path("bin").c_str(), 1);
    // The bin folder does not exist yet, so no tool can be found, and that is reported as a
    // missing program.
    EXPECT_EQ(fOpener->Open("/boot/preferences/Backgrounds"), B_LAUNCH_FAILED_APP_NOT_FOUND);
    // With both tools present the choice shows the order of preference: xfdesktop-settings comes
    // before nitrogen. They are found although the call before failed, so the path is searched
    // anew for each Open.
    WriteFile(Path("bin/nitrogen"), "#!/bin/true\n", true);
    WriteFile(Path("bin/xfdesktop-settings"), "#!/bin/true\n", true);
    EXPECT_EQ(fOpener->Open("/boot/preferences/Backgrounds"), B_OK);
    // Put back before the ASSERT below, which could leave the test early and keep the changed path
    // for the tests after it.
    setenv("PATH", saved.c_str(), 1);
    ASSERT_EQ(fLaunched.size(), 1u);
    EXPECT_EQ(fLaunched[0].argv, (Args{"xfdesktop-settings"}));
}
