// A soak: for a minute (VELMORA_SOAK_SECONDS for another length, `make soak` for ten) the dock
// is used at random like a restless person would: the pointer wanders and sweeps the row,
// icons are clicked, dragged onto each other and given dropped files, their menus and the
// watcher's are opened and chosen from, the preferences are played with, and other
// applications' windows appear, change and vanish. Every question that comes up (an alert, a
// file panel, a menu) is answered. Nothing may crash, hang (the watchdog would say) or race
// (the sanitizer builds would say); memory stays flat once warm; and the settings written at
// the end load back as they were.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "AppDefs.h"
#include "BootMapping.h"
#include "DockFixture.h"
#include "Entry.h"
#include "Menu.h"
#include "Pictures.h"
#include "ScriptedAnswers.h"
#include "TrackerService.h"
#include "Watchdog.h"
#include "app/Commands.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"
#include "watcher/AppWatcherWindow.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORA_SANITIZED 1
#endif
#endif

namespace {

using State = SimDisplay::ClientState;

// What the settings file holds, read off the running dock.
struct DockState {
    struct Icon {
        std::string target, picture;
        bool prefs, trash;
        bool operator==(const Icon& o) const {
            return target == o.target && picture == o.picture && prefs == o.prefs &&
                   trash == o.trash;
        }
    };
    int32 iconSize, expandedSize, distance, namePosition;
    float ratio, textSize;
    bool alwaysFront;
    std::string lastIcons, lastShortcuts;
    std::vector<Icon> icons;
    bool operator==(const DockState& o) const {
        return iconSize == o.iconSize && expandedSize == o.expandedSize && distance == o.distance &&
               namePosition == o.namePosition && ratio == o.ratio && textSize == o.textSize &&
               alwaysFront == o.alwaysFront && lastIcons == o.lastIcons &&
               lastShortcuts == o.lastShortcuts && icons == o.icons;
    }
};

std::ostream& operator<<(std::ostream& out, const DockState& s) {
    out << "size " << s.iconSize << "/" << s.expandedSize << ", distance " << s.distance
        << ", ratio " << s.ratio << ", text " << s.textSize << " at " << s.namePosition
        << (s.alwaysFront ? ", front" : ", not front") << ", folders '" << s.lastIcons << "' '"
        << s.lastShortcuts << "', icons:";
    for (const DockState::Icon& icon : s.icons)
        out << " [" << icon.target << " " << icon.picture << (icon.prefs ? " prefs" : "")
            << (icon.trash ? " trash" : "") << "]";
    return out;
}

double SecondsFromEnvironment() {
    const char* text = std::getenv("VELMORA_SOAK_SECONDS");
    if (!text)
        return 60;
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    return end != text && *end == '\0' && seconds > 0 ? seconds : 60;
}

int64 ResidentKiB() {
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return int64(resident) * sysconf(_SC_PAGESIZE) / 1024;
}

class Soak : public DockFixture {
protected:
    void SetUp() override {
        DockFixture::SetUp();
        const char* seed = std::getenv("VELMORA_SOAK_SEED");
        fSeed = seed ? uint32(std::strtoul(seed, nullptr, 10)) : uint32(std::random_device()());
        fRandom.seed(fSeed);
        // What the soak drops and chooses in panels lives in /boot, as a user's files would.
        fDropFolder = "/boot/home/soak";
        std::filesystem::create_directories(ToHostPath(fDropFolder.c_str()));
        for (int32 i = 0; i < 4; i++)
            WriteDiscPng(ToHostPath(fDropFolder.c_str()), "drop" + std::to_string(i) + ".png",
                         48 + 8 * i, 0xff000000u | (0x204060u * uint32(i + 1)));
        std::filesystem::create_directories(ToHostPath((fDropFolder + "/a folder").c_str()));
    }

    int32 Any(int32 count) { return count > 0 ? int32(fRandom() % uint32(count)) : 0; }
    bool OneIn(int32 n) { return Any(n) == 0; }
    float Between(float low, float high) {
        return low + (high - low) * float(fRandom() % 10000) / 10000.0f;
    }
    std::string DropPath() {
        return OneIn(3) ? fDropFolder + "/a folder"
                        : fDropFolder + "/drop" + std::to_string(Any(4)) + ".png";
    }

    // Runs code under the bar's lock. An icon that asks something keeps its own lock while it
    // waits, and a pass of the row may wait on that icon, holding the bar: a person answers
    // the question before going on, and so does the soak.
    template <typename F> bool UnderBar(F&& code, bool answering = true) {
        for (int attempt = 0; attempt < 100; attempt++) {
            if (Bar()->LockWithTimeout(50000) == B_OK) {
                code(Bar());
                Bar()->Unlock();
                return true;
            }
            if (answering)
                AnswerQuestions();
        }
        ADD_FAILURE() << "the bar stayed locked " << Where();
        return false;
    }
    int32 CountIcons() {
        UnderBar([&](BackWindow* bar) { fIcons = bar->CountIcons(); });
        return fIcons;
    }
    // From the display, so that no icon's lock is needed; icons leave the row only in the
    // bar's thread, so under its lock the icon stays.
    std::optional<BRect> IconFrameNow(int32 index) {
        std::optional<BRect> frame;
        UnderBar([&](BackWindow* bar) {
            SimDisplay::WindowInfo info;
            if (VelmoraWindow* icon = bar->IconAt(index);
                icon && Display().FindWindow(icon->_ServerWindow(), &info))
                frame = info.frame;
        });
        return frame;
    }
    bool PointerOnIcon(int32 index) {
        bool on = false;
        BPoint where;
        uint32 buttons;
        Display().GetPointer(&where, &buttons);
        UnderBar([&](BackWindow* bar) {
            if (VelmoraWindow* icon = bar->IconAt(index))
                on = Display().WindowAt(where) == icon->_ServerWindow();
        });
        return on;
    }
    // Brings the pointer to rest on the icon, which grows under it; false when it never does.
    bool RestOnIcon(int32 index) {
        for (int attempt = 0; attempt < 4; attempt++) {
            std::optional<BRect> f = IconFrameNow(index);
            if (!f)
                return false;
            MovePointer(f->left + f->Width() / 2,
                        attempt == 0 ? fScreen.bottom - 5 : f->top + f->Height() / 2);
            if (SimSession::WaitFor([&] { return PointerOnIcon(index); }, 300000))
                return true;
        }
        return false;
    }
    std::optional<SimDisplay::WindowInfo> VisibleWindow(const char* title) {
        for (const SimDisplay::WindowInfo& w : Display().Windows())
            if (w.visible && w.title == title)
                return w;
        return std::nullopt;
    }
    std::optional<std::vector<OpenMenuItem>> OpenMenu() {
        for (const SimDisplay::WindowInfo& w : Display().Windows()) {
            std::vector<OpenMenuItem> items;
            if (open_menu_items(w.id, &items))
                return items;
        }
        return std::nullopt;
    }
    // Opens a menu with the secondary button where the pointer is; true when one showed.
    bool PressForMenu() {
        Display().SetButtons(B_SECONDARY_MOUSE_BUTTON);
        bool shown = SimSession::WaitFor([&] { return OpenMenu().has_value(); }, 2000000);
        Display().SetButtons(0);
        return shown;
    }
    void ChooseFromMenu(const std::vector<std::string>& avoid) {
        std::optional<std::vector<OpenMenuItem>> items = OpenMenu();
        if (!items)
            return;
        std::vector<std::string> labels;
        for (const OpenMenuItem& item : *items)
            if (!item.separator && std::find(avoid.begin(), avoid.end(), item.label) == avoid.end())
                labels.push_back(item.label);
        // Now and then the menu is closed without a choice.
        if (labels.empty() || OneIn(6))
            ScriptedAnswers::QueueMenu(std::nullopt);
        else
            ScriptedAnswers::QueueMenu(labels[size_t(Any(int32(labels.size())))]);
        EXPECT_TRUE(SimSession::WaitFor([&] { return !OpenMenu(); })) << Where();
    }

    // Answers what is waiting for the user, until nothing is.
    void AnswerQuestions() {
        for (int round = 0; round < 20; round++) {
            fSession->Settle(round == 0 ? 1000000 : 200000);
            bool asked = false;
            std::vector<AlertRecord> alerts = AlertLog::All();
            for (size_t i = 0; i < alerts.size(); i++) {
                if (alerts[i].answer >= 0)
                    continue;
                asked = true;
                ScriptedAnswers::QueueAlert(AlertAnswer(alerts[i]));
                EXPECT_TRUE(SimSession::WaitFor([&] { return AlertLog::All()[i].answer >= 0; }))
                    << "alert \"" << alerts[i].title << "\" " << Where();
            }
            if (VisibleWindow("Open")) {
                asked = true;
                // A folder chosen opens in the panel, which stays for the next answer.
                ScriptedAnswers::QueuePanel(OneIn(4) ? std::nullopt
                                                     : std::optional<std::string>(DropPath()));
                SimSession::WaitFor([&] { return !VisibleWindow("Open"); }, 1000000);
            }
            if (OpenMenu()) {
                asked = true;
                ScriptedAnswers::QueueMenu(std::nullopt);
                EXPECT_TRUE(SimSession::WaitFor([&] { return !OpenMenu(); })) << Where();
            }
            if (!asked)
                break;
        }
        EXPECT_FALSE(VisibleWindow("Open")) << "a panel never took an answer " << Where();
        ScriptedAnswers::Clear();
        bool open = false;
        for (const AlertRecord& alert : AlertLog::All())
            open |= alert.answer < 0;
        if (!open)
            AlertLog::Clear();
    }
    int32 AlertAnswer(const AlertRecord& alert) {
        // Deleting the settings ends the run, and a save that failed is a fault to report,
        // so those two are always declined. Removals keep the row between 2 and 12 icons.
        if (alert.title == "Delete Settings File ?")
            return 0;
        if (alert.title == "Settings Not Saved")
            return 1;
        // The row's size as last seen: while an icon asks, a pass of the row may be waiting on
        // it with the bar locked.
        if (alert.title == "Are you sure ?") {
            int32 count = fIcons;
            return count <= 2 ? 0 : count >= 12 ? 1 : Any(2);
        }
        if (alert.title == "Dropped Picture" && alert.buttons.size() == 3 && fIcons >= 12)
            return 1 + Any(2);
        return Any(int32(std::max<size_t>(alert.buttons.size(), 1)));
    }

public:
    // The actions of a person.
    void Wander() {
        if (OneIn(2))
            MovePointer(Between(fScreen.left, fScreen.right),
                        Between(fScreen.bottom - 90, fScreen.bottom));
        else
            MovePointer(Between(fScreen.left, fScreen.right), Between(fScreen.top, fScreen.bottom));
    }
    void Sweep() {
        float y = Between(fScreen.bottom - 40, fScreen.bottom);
        float from = Between(200, 500), to = Between(520, 820);
        if (OneIn(2))
            std::swap(from, to);
        for (int32 i = 0; i <= 20; i++)
            MovePointer(from + (to - from) * float(i) / 20, y);
    }
    void ClickIcon() {
        if (!RestOnIcon(Any(CountIcons())))
            return;
        Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
        SimSession::WaitFor([&] { return Display().IsHandlingPress(); }, 2000000);
        Display().SetButtons(0);
    }
    void DragIcon() {
        int32 count = CountIcons();
        int32 from = Any(count);
        // Where to let go is chosen before the press: while an icon is dragged the row waits.
        std::optional<BRect> to = IconFrameNow(Any(count));
        BRect trash = Display().TrashArea();
        BPoint drop =
            to && !OneIn(5) ? BPoint(to->left + to->Width() / 2, to->top + to->Height() / 2)
            : OneIn(2)      ? BPoint(trash.left + trash.Width() / 2, trash.top + trash.Height() / 2)
                            : BPoint(Between(100, 900), Between(100, 500));
        if (!RestOnIcon(from))
            return;
        BPoint start;
        uint32 buttons;
        Display().GetPointer(&start, &buttons);
        Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
        SimSession::WaitFor([&] { return Display().IsHandlingPress(); }, 2000000);
        MovePointer(start.x + 1, start.y);
        bool dragging = SimSession::WaitFor([&] { return Display().IsDragging(); }, 2000000);
        // Onto another icon, onto the Trash, or let go over nothing.
        if (dragging)
            MovePointer(drop.x, drop.y);
        Display().SetButtons(0);
    }
    void DropFiles() {
        std::optional<BRect> f = IconFrameNow(Any(CountIcons()));
        BPoint where = f ? BPoint(f->left + f->Width() / 2, f->top + f->Height() / 2)
                         : BPoint(Between(0, 1000), Between(fScreen.bottom - 60, fScreen.bottom));
        BMessage drop(B_SIMPLE_DATA);
        for (int32 i = 0, n = 1 + Any(2); i < n; i++) {
            entry_ref ref(DropPath().c_str());
            drop.AddRef("refs", &ref);
        }
        MovePointer(where.x, where.y);
        Display().DropMessage(drop, where);
    }
    void IconMenu() {
        if (!RestOnIcon(Any(CountIcons())) || !PressForMenu())
            return;
        ChooseFromMenu({"Quit Velmora"});
    }
    void PlayWithPreferences() {
        std::optional<SimDisplay::WindowInfo> prefs = VisibleWindow("Preferences");
        if (!prefs) {
            BMessenger(Bar()).SendMessage(kOpenSettingsWindow);
            SimSession::WaitFor([&] { return VisibleWindow("Preferences").has_value(); });
            return;
        }
        BRect frame = prefs->frame;
        switch (Any(4)) {
        case 0: {
            // Anywhere on the controls above the box that deletes the settings.
            BPoint at(frame.left + Between(8, 160), frame.top + Between(2, 380));
            MovePointer(at.x, at.y);
            Display().Click(at);
            break;
        }
        case 1:
            for (int32 i = 0, n = Any(6); i < n; i++)
                Display().PressKey("\t", 0x26);
            for (int32 i = 0, n = 1 + Any(4); i < n; i++)
                Display().PressKey(OneIn(2) ? "\x1c" : "\x1d", OneIn(2) ? 0x61 : 0x63);
            break;
        case 2:
            // A slider's knob dragged some way along.
            MovePointer(frame.left + 80, frame.top + Between(130, 300));
            Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
            for (int32 i = 0; i < 5; i++)
                MovePointer(frame.left + Between(10, 160), frame.top + Between(130, 300));
            Display().SetButtons(0);
            break;
        default:
            BMessenger(Bar()->prefsMessenger).SendMessage(B_QUIT_REQUESTED);
            break;
        }
    }
    void UseTheWatcher() {
        SimDisplay::WindowInfo watcher;
        ASSERT_TRUE(Display().FindWindow(App()->watcherWindow->_ServerWindow(), &watcher));
        BRect frame = watcher.frame;
        BPoint at(Between(frame.left, frame.right), Between(frame.top, frame.bottom));
        MovePointer(at.x, at.y);
        MovePointer(at.x + 1, at.y + 1);
        Settle();
        switch (Any(3)) {
        case 0:
            Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
            Display().SetButtons(0);
            break;
        case 1:
            if (PressForMenu())
                ChooseFromMenu({});
            break;
        default:
            Display().Wheel(OneIn(2) ? 1.0f : -1.0f);
            break;
        }
    }
    BRect AnyFrame() {
        float left = Between(-100, 900), top = Between(-80, 600);
        return BRect(left, top, left + Between(40, 500), top + Between(30, 400));
    }
    void AddOtherWindow() {
        if (fTeams.size() < 3 || (fTeams.size() < 6 && OneIn(6))) {
            std::string signature = "application/x-vnd.soak-" + std::to_string(fAppsMade++);
            team_id team = Display().AddClientApp(signature.c_str());
            ASSERT_GE(team, 0) << Where();
            fTeams.push_back(team);
        }
        static const State states[] = {State::Shown, State::Shown, State::Minimized, State::Hidden};
        std::string title = "Soak window " + std::to_string(fWindowsMade++);
        // A team that quit refuses new windows, and is forgotten.
        team_id team = fTeams[size_t(Any(int32(fTeams.size())))];
        if (Display().AddClientWindow(team, title.c_str(), AnyFrame(), states[Any(4)]) < 0)
            fTeams.erase(std::find(fTeams.begin(), fTeams.end(), team));
    }
    void ChangeOtherApplications() {
        std::vector<SimDisplay::ClientWindowSnapshot> windows = Display().ClientWindows();
        // The desktop keeps between 4 and 16 windows, as many coming as going, so that it
        // holds as much memory at the end as at the start and what grows is a leak.
        size_t count = windows.size();
        int32 choice = count <= 4 ? 0 : count >= 16 ? 1 : Any(6);
        if (choice == 0) {
            AddOtherWindow();
            return;
        }
        int32 token = windows[size_t(Any(int32(count)))].token;
        // The window may have gone in the meantime; each call then says so and changes nothing.
        switch (choice) {
        case 1:
            Display().RemoveClientWindow(token);
            break;
        case 2:
            Display().SetClientWindowTitle(token,
                                           ("Renamed " + std::to_string(fWindowsMade++)).c_str());
            break;
        case 3:
            Display().SetClientWindowFrame(token, AnyFrame());
            break;
        default:
            Display().SetClientWindowState(token, OneIn(2) ? State::Minimized : State::Shown);
            break;
        }
    }

protected:
    DockState Read() {
        DockState s{};
        UnderBar([&](BackWindow* bar) {
            s.iconSize = App()->iconSize;
            s.expandedSize = App()->expandedSize;
            s.ratio = App()->zoomRatio;
            s.distance = bar->zoomDistance;
            s.textSize = bar->textSize;
            s.namePosition = bar->namePosition;
            s.alwaysFront = bar->alwaysFront;
            s.lastIcons = bar->lastIconFolder.String();
            s.lastShortcuts = bar->lastShortcutFolder.String();
            for (int32 i = 0; i < bar->CountIcons(); i++) {
                VelmoraWindow* icon = bar->IconAt(i);
                ASSERT_EQ(icon->LockWithTimeout(5000000), B_OK) << "icon " << i;
                s.icons.push_back({icon->targetPath.String(), icon->picturePath.String(),
                                   icon->view->isPrefsIcon, icon->view->isTrashIcon});
                icon->Unlock();
            }
        });
        return s;
    }

    std::string Where() const {
        return "at step " + std::to_string(fStep) + " (" + fAction + "), seed " +
               std::to_string(fSeed) + " (VELMORA_SOAK_SEED repeats it)";
    }

    std::mt19937 fRandom;
    uint32 fSeed = 0;
    std::string fDropFolder;
    std::vector<team_id> fTeams;
    int32 fAppsMade = 0, fWindowsMade = 0;
    int32 fIcons = 0;
    int32 fStep = 0;
    std::string fAction = "start";
};

TEST_F(Soak, RandomUseKeepsTheDockRunningAndItsSettingsLoadBackEqual) {
    // Ten windows of other programs are open already, as on a desktop in use. Malloc keeps
    // two arenas, as in the program itself (app/main.cpp).
    mallopt(M_ARENA_MAX, 2);
    for (int32 i = 0; i < 10; i++)
        AddOtherWindow();
    StartDock();
    for (int32 i = 0; i < 5; i++)
        AddIcon(WriteDiscPng(Files(), "start" + std::to_string(i) + ".png", 64,
                             0xff000000u | (0x3080e0u + 0x101010u * uint32(i))),
                i == 3 ? "/boot/apps" : "/boot/home");
    ASSERT_TRUE(Settle());

    struct Action {
        const char* name;
        int32 weight;
        void (Soak::*run)();
    };
    const Action actions[] = {{"wander", 6, &Soak::Wander},
                              {"sweep the row", 3, &Soak::Sweep},
                              {"click an icon", 3, &Soak::ClickIcon},
                              {"drag an icon", 2, &Soak::DragIcon},
                              {"drop files", 2, &Soak::DropFiles},
                              {"icon menu", 3, &Soak::IconMenu},
                              {"preferences", 3, &Soak::PlayWithPreferences},
                              {"watcher", 3, &Soak::UseTheWatcher},
                              {"other applications", 4, &Soak::ChangeOtherApplications}};
    int32 totalWeight = 0;
    for (const Action& action : actions)
        totalWeight += action.weight;

    const double seconds = SecondsFromEnvironment();
    const bigtime_t start = system_time();
    const bigtime_t end = start + bigtime_t(seconds * 1e6);
    const bigtime_t warm = start + bigtime_t(seconds * 0.25e6);
    int64 warmResident = -1;
    bigtime_t nextReport = start + 10000000;
    const bool trace = std::getenv("VELMORA_SOAK_TRACE") != nullptr;
    std::printf("soak: %g s, seed %u\n", seconds, fSeed);
    while (system_time() < end && !HasFatalFailure()) {
        int32 pick = Any(totalWeight);
        const Action* action = actions;
        while (pick >= action->weight)
            pick -= action++->weight;
        fAction = action->name;
        if (trace)
            std::fprintf(stderr, "soak: step %d: %s\n", fStep, fAction.c_str());
        (this->*action->run)();
        AnswerQuestions();
        ASSERT_TRUE(fSession->AppRunning()) << "the dock quit " << Where();
        RecordingOpener::Reset();
        WatchdogProgress();
        fStep++;
        if (warmResident < 0 && system_time() >= warm)
            warmResident = ResidentKiB();
        if (system_time() >= nextReport) {
            // What malloc holds in use beside what the process keeps resident: the first
            // growing with the second is something kept, the second alone is the heap's
            // fragments.
            std::printf("soak: %d s, %d steps, resident %lld KiB, in use %lld KiB\n",
                        int((system_time() - start) / 1000000), fStep, (long long)ResidentKiB(),
                        (long long)(mallinfo2().uordblks / 1024));
            std::fflush(stdout);
            nextReport += 10000000;
        }
    }
    int64 endResident = ResidentKiB();
    std::printf("soak: %d steps; resident %lld KiB once warm, %lld KiB at the end\n", fStep,
                (long long)warmResident, (long long)endResident);
#ifndef VELMORA_SANITIZED
    // Pictures, windows and tiles come and go by the hundred; a leak of any of them shows
    // here long before the end of a ten-minute run. (The sanitizers' own bookkeeping grows.)
    EXPECT_LT(endResident - warmResident, 16 * 1024) << "resident memory grew, seed " << fSeed;
#endif

    // The user quits with the settings saved; the next start finds the dock as it was.
    fAction = "quit";
    if (VisibleWindow("Preferences"))
        BMessenger(Bar()->prefsMessenger).SendMessage(B_QUIT_REQUESTED);
    MovePointer(500, 200);
    AnswerQuestions();
    DockState before = Read();
    BMessenger(Bar()).SendMessage(kCloseAndSave);
    ASSERT_TRUE(SimSession::WaitFor([&] { return !fSession->AppRunning(); })) << Where();
    RestartDock();
    EXPECT_EQ(Read(), before) << "seed " << fSeed;
}

} // namespace
