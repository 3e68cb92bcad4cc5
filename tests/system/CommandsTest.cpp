// The dock bar's commands, sent as the strip's buttons, the icon menu and the panels send them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AppDefs.h"
#include "BootMapping.h"
#include "DockFixture.h"
#include "Entry.h"
#include "FindDirectory.h"
#include "Path.h"
#include "Pictures.h"
#include "ScriptedAnswers.h"
#include "TrackerService.h"
#include "dock/SettingsFile.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"

namespace {

// Posts four-letter command messages to the running dock bar and checks what they changed: the
// bar's fields, its icon windows, the recorded alerts and the files on disk. Handling is
// asynchronous, so a test settles or polls before it reads any result. Answers for panels and
// alerts are queued before the message that needs them. A command that ends the program is sent
// without settling; the test then waits for the application to stop, and icon pointers taken
// earlier must not be used after that.
class Commands : public DockFixture {
protected:
    // The array reference accepts only a four-letter literal with its terminator, so a code of
    // another length does not compile. It returns without waiting for the bar to act.
    void Send(const char (&code)[5]) { BMessenger(Bar()).SendMessage(FourCC(code)); }
    void SendAndSettle(const char (&code)[5]) {
        Send(code);
        // A failed assertion here leaves only this helper, so the calling test still runs its next
        // lines.
        ASSERT_TRUE(Settle());
    }
    std::string Picture(const std::string& name, int32 size = 64) {
        return WriteDiscPng(Files(), name, size, 0x30a050);
    }
};

TEST_F(Commands, AddingThroughThePanelStoresACopyThatOpensHomeAndSurvivesARestart) {
    StartDock();
    std::string picture = Picture("new.png");
    ScriptedAnswers::QueuePanel(picture);
    SendAndSettle("dAIW");
    ASSERT_EQ(Bar()->CountIcons(), 1);
    VelmoraWindow* icon = Bar()->IconAt(0);
    EXPECT_EQ(icon->targetPath, "/boot/home/");
    // The chosen picture lies outside /boot, so a path inside the settings folder shows that the
    // icon uses the stored copy.
    EXPECT_TRUE(icon->picturePath.StartsWith(SettingsFile::Folder().String()));
    EXPECT_EQ(Bar()->lastIconFolder, Files());

    // This command saves and quits, so there is no bar left to settle; the test polls for the end
    // before it restarts on the same boot folder.
    Send("dCIW");
    ASSERT_TRUE(SimSession::WaitFor([&] { return !fSession->AppRunning(); }));
    RestartDock();
    ASSERT_EQ(Bar()->CountIcons(), 1);
    EXPECT_EQ(Bar()->IconAt(0)->targetPath, "/boot/home/");
}

TEST_F(Commands, APanelAnswerWithoutRefsOrAPictureThatCannotBeStoredAddsNothing) {
    StartDock();
    // A message without refs must be ignored silently: the wait below expects exactly one alert,
    // and that one belongs to notes.txt.
    SendAndSettle("dAIc");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // message names the file.
    std::ofstream(Files() + "/notes.txt") << "text";
    BMessage chosen(FourCC("dAIc"));
    entry_ref ref((Files() + "/notes.txt").c_str());
    chosen.AddRef("refs", &ref);
    BMessenger(Bar()).SendMessage(&chosen);
    ASSERT_TRUE(SimSession::WaitFor([] { return AlertLog::All().size() == 1; }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Bar()->CountIcons(), 0);
    // What is not a picture is said not to be one.
    EXPECT_EQ(AlertLog::All()[0].title, "Picture Not Used");
    EXPECT_NE(AlertLog::All()[0].text.find("\"notes.txt\" cannot be used for an icon"),
              std::string::npos);
}

TEST_F(Commands, ABigPictureLosesItsTransparencyWithAnAlertUnlessLoading) {
    StartDock();
    for (int32 size : {201, 202}) {
        BMessage chosen(FourCC("dAIc"));
        entry_ref ref(Picture("big" + std::to_string(size) + ".png", size).c_str());
        chosen.AddRef("refs", &ref);
        BMessenger(Bar()).SendMessage(&chosen);
        ASSERT_TRUE(Settle());
    }
    // The store copies are 96 wide: both keep their transparency once stored.
    EXPECT_TRUE(AlertLog::All().empty());
    ScriptedAnswers::QueueAlert(0);
    // The fixture's helper sets loadingSettings, so this picture raises no alert and keeps its
    // transparency. The direct call on the next line leaves the flag off and raises the single
    // alert. With two stored icons already at 0 and 1, these two are at 2 and 3.
    AddIcon(Picture("p201.png", 201), "/boot/home");
    WithBar([&](BackWindow* bar) { bar->AddIcon(Picture("p202.png", 202).c_str(), "/boot/home"); });
    ASSERT_TRUE(SimSession::WaitFor([] { return AlertLog::All().size() == 1; }));
    AlertRecord alert = AlertLog::All()[0];
    EXPECT_EQ(alert.title, "Transparency");
    EXPECT_EQ(alert.text, "image resolution is too high, transparency,\n" + std::string(14, '\t') +
                              "disabled for this icon.");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"Ok"});
    EXPECT_TRUE(Bar()->IconAt(2)->transparency);
    EXPECT_FALSE(Bar()->IconAt(3)->transparency);
}

TEST_F(Commands, DeletingTheSettingsAsksBacksUpAndQuits) {
    // Written before the start so that there is a real file to keep after Cancel and to back up
    // after the confirmation.
    BMessage settings;
    settings.AddInt32("icon_size", 44);
    ASSERT_EQ(SettingsFile::Write(SettingsFile::Path().String(), settings), B_OK);
    StartDock();

    // Answer 0 is the Cancel button, so the file stays and the dock keeps running.
    ScriptedAnswers::QueueAlert(0);
    SendAndSettle("dApp");
    EXPECT_TRUE(BEntry(SettingsFile::Path().String()).Exists());
    EXPECT_TRUE(fSession->AppRunning());

    // Two answers are needed: 1 confirms the question and 0 closes the notice that follows. With
    // the cancelled question before them, the log holds three alerts.
    ScriptedAnswers::QueueAlert(1);
    ScriptedAnswers::QueueAlert(0);
    Send("dApp");
    ASSERT_TRUE(SimSession::WaitFor([&] { return !fSession->AppRunning(); }));
    EXPECT_FALSE(BEntry(SettingsFile::Path().String()).Exists());
    EXPECT_TRUE(BEntry(SettingsFile::BackupPath().String()).Exists());
    std::vector<AlertRecord> alerts = AlertLog::All();
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[0].title, "Delete Settings File ?");
    EXPECT_EQ(alerts[0].text, "Are you sure you want to delete the settings file ? You will lost "
                              "all your icons and shortcuts. A backup will be made.");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Cancel", "YES, I'm Sure"}));
    EXPECT_EQ(alerts[0].answer, 0);
    EXPECT_EQ(alerts[1].answer, 1);
    EXPECT_EQ(alerts[2].title, "Deleted");
    EXPECT_EQ(alerts[2].text,
              "Done ! sysinit deleted. sysinit.bak created.the app have to close...");
}

TEST_F(Commands, TheTrackerEmptiesTheTrashAndOpensTheBackgrounds) {
    StartDock();
    BPath trash;
    find_directory(B_TRASH_DIRECTORY, &trash, true);
    // The trash path is one the dock sees under /boot; std::filesystem needs the matching host
    // path.
    std::string host = ToHostPath(trash.Path());
    std::filesystem::create_directories(host + "/old folder");
    std::ofstream(host + "/old file") << "x";
    std::ofstream(Files() + "/keep") << "kept";
    std::filesystem::create_symlink(Files() + "/keep", host + "/link");
    SendAndSettle("dETr");
    EXPECT_TRUE(std::filesystem::is_empty(host));
    EXPECT_TRUE(std::filesystem::exists(Files() + "/keep")) << "a link's target is not trashed";

    SendAndSettle("dChB");
    EXPECT_EQ(RecordingOpener::Opened(), std::vector<std::string>{"/boot/preferences/Backgrounds"});
}

TEST_F(Commands, WindowFeelAndNamePositionCommands) {
    StartDock();
    AddIcon(Picture("a.png"), "/boot/home");
    SendAndSettle("dNAT");
    EXPECT_FALSE(Bar()->alwaysFront);
    EXPECT_EQ(Bar()->IconAt(0)->Feel(), B_NORMAL_WINDOW_FEEL);
    // An icon added later still floats: only these commands and the start apply the choice.
    AddIcon(Picture("b.png"), "/boot/home");
    EXPECT_EQ(Bar()->IconAt(1)->Feel(), B_FLOATING_ALL_WINDOW_FEEL);
    SendAndSettle("dAOT");
    EXPECT_EQ(Bar()->IconAt(0)->Feel(), B_FLOATING_ALL_WINDOW_FEEL);
    EXPECT_EQ(Bar()->nameLabelWindow->Feel(), B_FLOATING_ALL_WINDOW_FEEL);

    SendAndSettle("dToB");
    float bottom = IconFrame(0).top;
    SendAndSettle("dToT");
    EXPECT_EQ(Bar()->namePosition, 0);
    // For 50-pixel icons on this screen the raised line is at 652 with name position 1 and at 682
    // with position 0, a difference of 30. The 20 equals the default text size.
    EXPECT_FLOAT_EQ(IconFrame(0).top - bottom, 20 + 10);
    SendAndSettle("dNoT");
    EXPECT_EQ(Bar()->namePosition, 2);
}

TEST_F(Commands, SliderCommandsWithoutThePreferencesWindowAreIgnored) {
    StartDock();
    for (uint32 code : {FourCC("dIZo"), FourCC("dOZo"), FourCC("dISi"), FourCC("dFSi")})
        BMessenger(Bar()).SendMessage(code);
    // One settle covers all four messages; the values below are those of a fresh start.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Bar()->zoomDistance, 150);
    EXPECT_FLOAT_EQ(App()->zoomRatio, 0.5f);
    EXPECT_EQ(App()->iconSize, 50);
    EXPECT_FLOAT_EQ(Bar()->textSize, 20);
}

} // namespace
