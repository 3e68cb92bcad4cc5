/*
 * Keeps a looper for each team and a handler for each window, which turn the messages they receive
 * into calls on the current display. AddTeam and AddWindow create these objects and enter them in
 * two maps under one lock. The remove calls take the entries out under that lock, then dismantle
 * the objects after releasing it. RemoveAll does this for everything left and ends the shared
 * window looper last.
 */
#include "ClientTeams.h"

#include <map>
#include <mutex>

#include "../app/AppDefs.h"
#include "../app/AppRegistry.h"
#include "../app/Looper.h"
#include "../app/Messenger.h"
#include "DisplayBackend.h"

namespace {

// Stands for one other application: what is sent to the team goes to the display.
class TeamLooper : public BLooper {
public:
    explicit TeamLooper(team_id team) : BLooper("client team"), fTeam(team) {}

    void MessageReceived(BMessage* message) override {
        // The message's own code goes along, so the display can tell "close all" from a plain quit
        // request.
        if (message->what == B_TRACKER_CLOSE_ALL) {
            if (DisplayBackend* display = DisplayBackend::Current())
                display->QuitClientTeam(fTeam, message->what);
            return;
        }
        BLooper::MessageReceived(message);
    }

    // A quit request is passed on, not obeyed: the team ends when the display says so.
    bool QuitRequested() override {
        if (DisplayBackend* display = DisplayBackend::Current())
            display->QuitClientTeam(fTeam, B_QUIT_REQUESTED);
        return false;
    }

private:
    team_id fTeam;
};

// Asks the display to close its window and stays in place itself; RemoveWindow or RemoveTeam
// deletes it.
class WindowHandler : public BHandler {
public:
    explicit WindowHandler(int32 token) : BHandler("client window"), fToken(token) {}

    void MessageReceived(BMessage* message) override {
        if (message->what == B_QUIT_REQUESTED) {
            if (DisplayBackend* display = DisplayBackend::Current())
                display->CloseClientWindow(fToken);
            return;
        }
        BHandler::MessageReceived(message);
    }

private:
    int32 fToken;
};

// Shared by the windows of every team, so a quit request sent to it is refused; RemoveAll ends it
// through QuitLooper.
class WindowsLooper : public BLooper {
public:
    WindowsLooper() : BLooper("client windows") {}
    bool QuitRequested() override { return false; }
};

std::mutex gLock;
std::map<team_id, TeamLooper*> gTeams;
// Whoever erases an entry from gWindows takes over its handler and must delete it.
struct WindowEntry {
    team_id team;
    WindowHandler* handler;
};
std::map<int32, WindowEntry> gWindows;
// Made by the first AddWindow and reset by RemoveAll, after which another AddWindow makes a new
// one.
WindowsLooper* gWindowsLooper = nullptr;

// Quit() needs the looper locked and is called directly, because QuitRequested returns false in
// both looper classes here and a quit message would not end them.
void QuitLooper(BLooper* looper) {
    if (looper->Lock())
        looper->Quit();
}

} // namespace

namespace ClientTeams {

team_id AddTeam(const char* signature, uint32 flags, const char* appPath) {
    RunningApp app;
    app.team = AppRegistry::NewTeamId();
    app.signature = signature ? signature : "";
    app.flags = flags;
    app.appPath = appPath ? appPath : "";
    TeamLooper* looper = new TeamLooper(app.team);
    app.looperToken = looper->_LooperToken();
    looper->Run();
    app.thread = looper->Thread();
    {
        std::lock_guard<std::mutex> guard(gLock);
        // Entered before Register announces the team, so a RemoveTeam that follows the
        // announcement finds the looper.
        gTeams[app.team] = looper;
    }
    AppRegistry::Register(app);
    return app.team;
}

// Nothing waits for a looper's lock while gLock is held: a thread that had that looper locked and
// wanted gLock would otherwise block both. A team missing from gTeams is still unregistered and
// loses its windows.
void RemoveTeam(team_id team) {
    TeamLooper* looper = nullptr;
    std::vector<WindowHandler*> handlers;
    {
        std::lock_guard<std::mutex> guard(gLock);
        auto found = gTeams.find(team);
        if (found != gTeams.end()) {
            looper = found->second;
            gTeams.erase(found);
        }
        for (auto it = gWindows.begin(); it != gWindows.end();) {
            if (it->second.team == team) {
                handlers.push_back(it->second.handler);
                it = gWindows.erase(it);
            } else {
                ++it;
            }
        }
    }
    AppRegistry::Unregister(team);
    for (WindowHandler* handler : handlers) {
        if (gWindowsLooper->Lock()) {
            // Taken out under the looper's lock, so the handler is not in the middle of a message
            // when it is deleted.
            gWindowsLooper->RemoveHandler(handler);
            gWindowsLooper->Unlock();
        }
        delete handler;
    }
    if (looper)
        QuitLooper(looper);
}

void AddWindow(team_id team, int32 token) {
    {
        std::lock_guard<std::mutex> guard(gLock);
        // A token already known gets no second handler and no second notice.
        if (gWindows.count(token))
            return;
        if (!gWindowsLooper) {
            gWindowsLooper = new WindowsLooper();
            gWindowsLooper->Run();
        }
    }
    WindowHandler* handler = new WindowHandler(token);
    if (gWindowsLooper->Lock()) {
        // Attached before the token enters the map, where WindowMessenger looks it up.
        gWindowsLooper->AddHandler(handler);
        gWindowsLooper->Unlock();
    }
    {
        std::lock_guard<std::mutex> guard(gLock);
        gWindows[token] = {team, handler};
    }
    AppRegistry::Notify(B_SOME_APP_WINDOW_ADDED, B_REQUEST_WINDOW_ADDED, team);
}

void RemoveWindow(int32 token) {
    WindowHandler* handler = nullptr;
    team_id team;
    {
        std::lock_guard<std::mutex> guard(gLock);
        auto found = gWindows.find(token);
        if (found == gWindows.end())
            return;
        handler = found->second.handler;
        team = found->second.team;
        // Erased first, so WindowMessenger gives out no new messenger to a handler about to be
        // deleted.
        gWindows.erase(found);
    }
    if (gWindowsLooper->Lock()) {
        gWindowsLooper->RemoveHandler(handler);
        gWindowsLooper->Unlock();
    }
    delete handler;
    AppRegistry::Notify(B_SOME_APP_WINDOW_REMOVED, B_REQUEST_WINDOW_REMOVED, team);
}

BMessenger WindowMessenger(int32 token) {
    std::lock_guard<std::mutex> guard(gLock);
    auto found = gWindows.find(token);
    if (found == gWindows.end() || !gWindowsLooper)
        return BMessenger();
    return BMessenger::_ForLooper(gWindowsLooper->_LooperToken(), found->second.handler->_Token());
}

void RemoveAll() {
    // The ids are copied because the remove calls lock gLock themselves and erase from the maps.
    std::vector<team_id> teams;
    std::vector<int32> windows;
    {
        std::lock_guard<std::mutex> guard(gLock);
        for (auto& [team, looper] : gTeams)
            teams.push_back(team);
        for (auto& [token, entry] : gWindows)
            windows.push_back(token);
    }
    for (team_id team : teams)
        RemoveTeam(team);
    // Reaches windows whose team is not in gTeams. With team 5 owning window 10, and window 11
    // belonging to an outside team, RemoveTeam(5) has already dropped 10, so RemoveWindow(10)
    // returns at once and RemoveWindow(11) does the work.
    for (int32 token : windows)
        RemoveWindow(token);
    WindowsLooper* looper = nullptr;
    {
        std::lock_guard<std::mutex> guard(gLock);
        looper = gWindowsLooper;
        gWindowsLooper = nullptr;
    }
    if (looper)
        QuitLooper(looper);
}

} // namespace ClientTeams
