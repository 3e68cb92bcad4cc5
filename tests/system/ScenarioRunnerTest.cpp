// velmora-sim's commands, line by line through the runner as a driver would type them: the
// answers of the command table, several files dropped at once, the close button of the dock's
// own windows, another program hiding and showing its window, and what the dock asked of its
// windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BootMapping.h"
#include "Pictures.h"
#include "Roster.h"
#include "SimDisplay.h"
#include "tools/velmora-sim/ScenarioRunner.h"

namespace {

class ScenarioRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fFiles = (std::filesystem::temp_directory_path() /
                  ("velmora-runner-" + std::to_string(getpid())))
                     .string();
        std::filesystem::create_directories(fFiles);
    }
    void TearDown() override {
        fRunner.reset();
        std::error_code ignored;
        std::filesystem::remove_all(fFiles, ignored);
    }

    // The lines the runner answered to one line of a scenario.
    std::vector<std::string> Answer(const std::string& line) {
        fOut.str("");
        fRunner->Execute(line);
        std::vector<std::string> lines;
        std::istringstream in(fOut.str());
        for (std::string text; std::getline(in, text);)
            lines.push_back(text);
        return lines;
    }
    // A command answered with one line alone.
    std::string One(const std::string& line) {
        std::vector<std::string> lines = Answer(line);
        EXPECT_EQ(lines.size(), 1u) << line;
        return lines.empty() ? "" : lines[0];
    }
    // The lines of a listing that contain every one of the pieces.
    std::vector<std::string> Matching(const std::string& listing,
                                      const std::vector<std::string>& pieces) {
        std::vector<std::string> found;
        for (const std::string& line : Answer(listing)) {
            bool all = true;
            for (const std::string& piece : pieces)
                all = all && line.find(piece) != std::string::npos;
            if (all)
                found.push_back(line);
        }
        return found;
    }
    // An icon at the right end of the row and its window's centre on the screen.
    std::string AddIcon(const std::string& name, uint32 colour) {
        std::string picture = WriteDiscPng(fFiles, name, 48, colour);
        EXPECT_EQ(One("add-icon " + picture + " /boot/home"), "ok");
        return picture;
    }
    std::string IconCentre(int32 index) {
        std::vector<std::string> icon = Matching("windows", {"\"icon\": " + std::to_string(index)});
        EXPECT_EQ(icon.size(), 1u);
        if (icon.empty())
            return "";
        BRect f;
        std::sscanf(icon[0].c_str() + icon[0].find("\"frame\": [") + 10, "%f, %f, %f, %f", &f.left,
                    &f.top, &f.right, &f.bottom);
        return std::to_string(int((f.left + f.right) / 2)) + " " +
               std::to_string(int((f.top + f.bottom) / 2));
    }

    std::ostringstream fOut;
    std::unique_ptr<ScenarioRunner> fRunner = std::make_unique<ScenarioRunner>(fOut);
    std::string fFiles;
};

// Every command goes through the one table: its name, how many arguments it takes, whether
// it needs a dock, and the answer.
TEST_F(ScenarioRunnerTest, TheTableAnswersUsageAndStateBeforeAnyHandlerRuns) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bogus", "error: unknown command: bogus"},
        {"screen 1 2 3", "error: usage: screen L T R B"},
        {"start now", "error: usage: start"},
        {"panel", "error: usage: panel PATH | panel cancel"},
        {"menu", "error: usage: menu LABEL | menu none"},
        {"drop 1 2", "error: usage: drop X Y PATH..."},
        {"close-button", "error: usage: close-button WINDOW"},
        {"pointer 1 2", "error: pointer needs a started dock (start)"},
        {"close-button Preferences", "error: close-button needs a started dock (start)"},
        {"hide-window 1", "error: no other application's window 1"},
        {"echo  two  words \"q\"", " two  words \"q\""},
        {"echo \"open", "error: a quote is not closed"},
        {"wait 0", "ok"},
        {"answer 3", "error: an alert has buttons 0 to 2"},
    };
    for (const auto& [line, answer] : cases)
        EXPECT_EQ(One(line), answer) << line;
    EXPECT_TRUE(Answer("# a comment").empty());
    EXPECT_EQ(Answer("others"), std::vector<std::string>{"end"});
    EXPECT_EQ(Answer("requests"), std::vector<std::string>{"end"});
    std::vector<std::string> help = Answer("help");
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help.back(), "end");
    EXPECT_FALSE(fRunner->Execute("quit"));
}

// One drop carries every file in one message, in order: a picture's alert is cancelled (which
// skips only that entry), then the plain file's.
TEST_F(ScenarioRunnerTest, DropGivesSeveralFilesToAnIconAtOnce) {
    ASSERT_EQ(One("start"), "ok");
    AddIcon("icon.png", 0xff3070c0);
    std::string picture = WriteFilledPng(fFiles, "dropped.png", 20, 20, 0xffc04030);
    std::string text = fFiles + "/notes.txt";
    std::ofstream(text) << "notes\n";
    ASSERT_EQ(One("answer 2"), "ok");
    ASSERT_EQ(One("answer 1"), "ok");
    ASSERT_EQ(One("drop " + IconCentre(0) + " " + picture + " " + text), "ok");
    std::vector<std::string> alerts = Answer("alerts");
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_NE(alerts[0].find("\"text\": \"Use this picture to \""), std::string::npos);
    EXPECT_NE(alerts[0].find("\"answer\": 2"), std::string::npos);
    EXPECT_NE(alerts[1].find("\"text\": \"Use this path\""), std::string::npos);
    EXPECT_NE(alerts[1].find("\"answer\": 1"), std::string::npos);
}

// The preferences window's close button goes through its QuitRequested: the window goes and
// the bar knows it did, so the next "dOSW" opens it again.
TEST_F(ScenarioRunnerTest, CloseButtonClosesTheDocksWindowThroughItsQuitRequest) {
    ASSERT_EQ(One("start"), "ok");
    ASSERT_EQ(One("send dOSW"), "ok");
    ASSERT_EQ(One("settle"), "ok");
    ASSERT_EQ(Matching("windows", {"\"title\": \"Preferences\""}).size(), 1u);
    Answer("requests");
    EXPECT_EQ(One("close-button Preferences"), "ok");
    EXPECT_TRUE(Matching("windows", {"\"title\": \"Preferences\""}).empty());
    EXPECT_EQ(Matching("requests", {"\"request\": \"destroy\"", "Preferences"}).size(), 1u);
    ASSERT_EQ(One("send dOSW"), "ok");
    ASSERT_EQ(One("settle"), "ok");
    EXPECT_EQ(Matching("windows", {"\"title\": \"Preferences\""}).size(), 1u);

    EXPECT_EQ(One("close-button Nothing"), "error: no window of the dock is titled Nothing");
    EXPECT_EQ(One("close-button 9999"), "error: no window of the dock has the id 9999");
    // Two icons showing the same picture have the same title.
    std::string picture = AddIcon("same.png", 0xff20a040);
    ASSERT_EQ(One("add-icon " + picture + " /boot/apps"), "ok");
    EXPECT_EQ(One("close-button " + picture),
              "error: 2 windows are titled " + picture + "; give the id of one (windows)");
}

TEST_F(ScenarioRunnerTest, AnotherProgramHidesMinimizesAndShowsItsWindow) {
    ASSERT_FALSE(One("app application/x-vnd.test-editor").starts_with("error"));
    std::string token = One("window application/x-vnd.test-editor Notes 100 100 300 200");
    ASSERT_EQ(One("start"), "ok");
    struct Case {
        const char* command;
        const char* level;
        const char* minimized;
    };
    for (const Case& c :
         {Case{"show-window", "0", "false"}, Case{"hide-window", "1", "false"},
          Case{"minimize-window", "1", "true"}, Case{"show-window", "0", "false"}}) {
        EXPECT_EQ(One(std::string(c.command) + " " + token), "ok");
        EXPECT_EQ(Matching("others", {"\"title\": \"Notes\"", std::string("\"level\": ") + c.level,
                                      std::string("\"minimized\": ") + c.minimized})
                      .size(),
                  1u)
            << c.command;
    }
    EXPECT_EQ(One("hide-window 4242"), "error: no other application's window 4242");
}

TEST_F(ScenarioRunnerTest, AWindowsClassIsTheOneADesktopEntryNames) {
    ASSERT_FALSE(One("app application/x-vnd.test-editor").starts_with("error"));
    ASSERT_FALSE(One("window application/x-vnd.test-editor Notes 100 100 300 200 minimized "
                     "class=Scribbler/scribble")
                     .starts_with("error"));
    ASSERT_EQ(One("start"), "ok");
    EXPECT_EQ(Matching("others", {"\"title\": \"Notes\"", "\"minimized\": true"}).size(), 1u);
    auto names = [](const char* key) {
        std::string entry = std::string("/boot/home/") + key + ".desktop";
        std::ofstream(ToHostPath(entry.c_str()))
            << "[Desktop Entry]\nType=Application\nName=S\nExec=x\nStartupWMClass=" << key << "\n";
        entry_ref ref(entry.c_str());
        return be_roster->IsRunning(&ref);
    };
    EXPECT_TRUE(names("scribbler")) << "the class";
    EXPECT_TRUE(names("Scribble")) << "the instance";
    EXPECT_FALSE(names("Notes"));
}

TEST_F(ScenarioRunnerTest, RequestsListsWhatTheDockAskedOfItsWindowsOnceEach) {
    // Only the runner records: every other display would keep an animation's moves forever.
    SimDisplay quiet;
    WindowDescription request;
    request.frame = BRect(0, 0, 9, 9);
    quiet.ShowWindow(quiet.CreateWindow(request));
    EXPECT_TRUE(quiet.TakeWindowRequests().empty());

    ASSERT_EQ(One("start"), "ok");
    EXPECT_EQ(Matching("requests", {"\"request\": \"create\"", "\"title\": \"Watcher\""}).size(),
              1u);
    EXPECT_EQ(Answer("requests"), std::vector<std::string>{"end"});

    ASSERT_EQ(One("send dOSW"), "ok");
    ASSERT_EQ(One("settle"), "ok");
    std::vector<std::string> asked;
    for (const std::string& line : Matching("requests", {"\"title\": \"Preferences\""}))
        asked.push_back(line.substr(line.find("\"request\": ") + 11,
                                    line.find(',', line.find("\"request\": ")) -
                                        line.find("\"request\": ") - 11));
    // What comes after its first showing (the feel of the dock's other windows) is not this
    // test's business.
    asked.resize(std::min<size_t>(asked.size(), 3));
    EXPECT_EQ(asked, (std::vector<std::string>{"\"create\"", "\"move\"", "\"show\""}));
    // An icon's window is shaped to its disc.
    AddIcon("disc.png", 0xff3070c0);
    std::vector<std::string> shape = Matching("requests", {"\"request\": \"shape\""});
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_NE(shape[0].find("\"shaped\": true"), std::string::npos);
    EXPECT_EQ(shape[0].find("\"shape_area\": 0"), std::string::npos);
}

} // namespace
