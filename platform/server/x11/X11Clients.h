// Other programs' windows on the X display, as the kits reach them (see "Other applications'
// windows" in docs/architecture.md). The event thread follows the window manager's client
// list and each client's properties and structure, and keeps a record of every window that
// any thread reads without waiting on the server; the teams and windows it finds are made
// known through ClientTeams once the connection is let go.
#pragma once

#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../DisplayBackend.h"

struct _XDisplay;
union _XEvent;

// Sends a client message of 32-bit values about window to destination, selecting the
// clients that hear it by eventMask (none: the destination's owner alone).
void SendClientMessage(_XDisplay* display, unsigned long destination, unsigned long window,
                       unsigned long type, long eventMask, std::initializer_list<long> values);

// Sends a client message about window to the root window, where the window manager takes
// requests (_NET_ACTIVE_WINDOW, _NET_CLOSE_WINDOW, _NET_WM_STATE...).
void SendRootMessage(_XDisplay* display, unsigned long root, unsigned long window,
                     unsigned long type, long l0, long l1, long l2, long l3 = 0);

class X11Clients {
public:
    // Whether an X window is one of the program's own, and then the looper of its window.
    using OwnWindow = std::function<bool(unsigned long window, int32* looperToken)>;

    // Made with the connection held, before the event thread reads it.
    X11Clients(_XDisplay* display, int screen, OwnWindow own);
    X11Clients(const X11Clients&) = delete;
    X11Clients& operator=(const X11Clients&) = delete;

    // The event thread, holding the connection. Handle takes the events of client windows
    // (true) and notes the root's properties it follows, which it leaves to the display.
    bool Handle(const _XEvent& event);
    // Reads what the events since the last call changed and publishes the records.
    void Update();
    // The event thread, with the connection let go: teams and windows that came and went
    // are told to ClientTeams (which runs loopers and tells the roster's watchers).
    void Announce();
    // Once the event thread has ended: every team and window of ours goes.
    void Forget();

    // Kit threads, holding the connection.
    void Act(int32 token, int32 action, bool windowManager);
    void Close(int32 token);
    // The window's own pixels over the root area (left, top, width, height), read from the
    // picture a compositing manager keeps of its frame, which is right even while other
    // windows cover it. False when no compositor runs or the area is not within the frame.
    bool CaptureOwnPicture(int32 token, int left, int top, int width, int height,
                           std::vector<uint32>* pixels);

    // Any thread, without the connection: waits at most timeout (microseconds) while the
    // window, just shown or asked to come back, has not drawn since.
    void WaitDrawn(int32 token, bigtime_t timeout) const;

    // Any thread, without the connection: a lock of their own and a copy.
    std::vector<int32> Tokens(team_id team) const;
    bool Record(int32 token, ClientWindowRecord* record) const;
    bool Focused(int32* looperToken, int32* clientToken) const;
    // The token of the team's topmost window, or -1.
    int32 Topmost(team_id team) const;

    // The connection's thread: the server's time now, asked of the server (CurrentTime when
    // it does not answer).
    unsigned long ServerTime();

private:
    struct Team {
        std::string key;
        std::string signature;
        // The executable as a host path, which outside /boot is its platform path too.
        std::string appPath;
        team_id id = -1;
        // Registered by us (not the Tracker's own team), so ours to remove.
        bool ours = false;
        bool tracker = false;
        int32 windows = 0;
        bool hasIcon = false;
        // Shows the generic application icon, having none of its own (yet).
        bool genericIcon = false;
    };
    struct Tracked {
        int32 token = -1;
        std::shared_ptr<Team> team;
        bool mapped = false;
        bool iconic = false;
        bool withdrawn = false;
        // WM_STATE says NormalState: the window manager shows it, on some workspace.
        bool normal = false;
        // The content's origin in root coordinates, its size and border.
        int32 x = 0, y = 0, width = 1, height = 1, border = 0;
        // _NET_FRAME_EXTENTS: left, right, top, bottom.
        int32 extents[4] = {};
        std::string title;
        // WM_CLASS, read once: a program names its class before it maps the window.
        std::string instance, className;
        uint32 dirty = 0;
        bool publish = false;
        // Reports the first drawing after the window was mapped; destroyed then.
        unsigned long damage = 0;
    };
    struct Op {
        enum Kind { NewTeam, NewWindow, GoneWindow, GoneTeam } kind;
        std::shared_ptr<Team> team;
        int32 token = -1;
    };

    void InternAtoms();
    void Discover(unsigned long window);
    void Remove(unsigned long window);
    bool Ignored(unsigned long window);
    std::shared_ptr<Team> TeamFor(unsigned long window, const std::string& instance,
                                  const std::string& className);
    void Refresh(unsigned long window, Tracked& tracked);
    void ReadGeometry(unsigned long window, Tracked& tracked);
    void ReadState(unsigned long window, Tracked& tracked);
    void ReadExtents(unsigned long window, Tracked& tracked);
    std::string ReadTitle(unsigned long window);
    void ReadIcon(unsigned long window, Team& team);
    void ReadClientList();
    void ReadStacking();
    void ReadSupported();
    ClientWindowRecord RecordOf(const Tracked& tracked) const;
    std::vector<int32> StackedTokens() const;
    void Publish();
    void ForgetIcon(const Team& team);
    void SendToRoot(unsigned long window, unsigned long type, long l0, long l1, long l2);
    void AwaitDrawing(unsigned long window, Tracked& tracked);
    void Drawn(Tracked& tracked);
    unsigned long TopLevelOf(unsigned long window);

    _XDisplay* fDisplay;
    int fScreen;
    unsigned long fRoot;
    OwnWindow fOwn;
    std::string fHostName;
    unsigned long fTimeWindow = 0;

    unsigned long fClientList = 0, fClientListStacking = 0, fActiveWindow = 0, fSupported = 0;
    unsigned long fCloseWindow = 0, fWmName = 0, fUtf8 = 0, fWmPid = 0, fWmState = 0;
    unsigned long fNetWmState = 0, fHidden = 0, fFrameExtents = 0, fWmIcon = 0;
    unsigned long fWindowType = 0, fTypeDesktop = 0, fTypeDock = 0, fClientLeader = 0;
    unsigned long fProtocols = 0, fDeleteWindow = 0, fTimeAtom = 0;
    unsigned long fWmDesktop = 0, fCurrentDesktopAtom = 0;
    // The workspace shown (_NET_CURRENT_DESKTOP), -1 when the manager tells none.
    long fCurrentDesktop = -1;
    // The compositing manager's selection (_NET_WM_CM_Sn); extensions, 0 when absent.
    unsigned long fCompositorSelection = 0;
    bool fHasComposite = false;
    int fDamageEvent = 0;

    // The event thread's, under the connection's lock (kit threads read them there too).
    std::map<unsigned long, Tracked> fTracked;
    std::map<int32, unsigned long> fWindowOf;
    std::set<unsigned long> fIgnored;
    std::map<std::string, std::shared_ptr<Team>> fTeams;
    std::vector<unsigned long> fStacking;
    std::vector<int32> fGone;
    std::vector<Op> fOps;
    unsigned long fActive = 0;
    int32 fNextToken = 1;
    bool fCloseSupported = false;
    bool fListDirty = true, fStackingDirty = true, fActiveDirty = true, fSupportedDirty = true;
    bool fDesktopDirty = true;
    bool fAnyDirty = true;

    // What any thread reads.
    mutable std::mutex fLock;
    std::map<int32, ClientWindowRecord> fRecords;
    std::vector<int32> fOrder;
    int32 fFocusLooper = -1;
    int32 fFocusClient = -1;
    // Windows that have not drawn since they were shown or asked back, until when they are
    // waited for.
    std::map<int32, bigtime_t> fUndrawn;
    mutable std::condition_variable fDrawn;
};
