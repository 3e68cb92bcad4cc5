// Other applications on the display, as the kits reach them. Each team is a looper of this
// process registered with the roster under its own team id, signature, flags and file, so
// BMessenger, BRoster and the roster's watchers treat it like any application. Each of its
// windows has a handler in one shared looper, so a messenger can name one window. What
// reaches them is handed to the display: a quit request (or the Tracker's "close all") to a
// team becomes DisplayBackend::QuitClientTeam, a quit request to a window
// DisplayBackend::CloseClientWindow. Displays add and remove teams and windows as they
// learn of them; adding a window tells the roster's watchers (B_SOME_APP_WINDOW_ADDED), and
// removing one B_SOME_APP_WINDOW_REMOVED (a team removed tells B_SOME_APP_QUIT alone).
#pragma once

#include "../app/Messenger.h"
#include "../support/SupportDefs.h"

namespace ClientTeams {
// Registers a new team; appPath is the application's file as a platform path (may be empty).
team_id AddTeam(const char* signature, uint32 flags, const char* appPath);
// Unregisters the team (the roster tells its watchers) and forgets its windows.
void RemoveTeam(team_id team);
// Windows may also belong to a team registered by someone else (the Tracker).
void AddWindow(team_id team, int32 token);
void RemoveWindow(int32 token);
// A messenger to the window's handler; invalid for an unknown token.
BMessenger WindowMessenger(int32 token);
// Removes every team and window (a display going away).
void RemoveAll();
} // namespace ClientTeams
