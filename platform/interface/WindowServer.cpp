/*
 * Asks the current display backend about other applications' windows and passes window actions on
 * to it. Query results are packed into malloc'd blocks that the caller releases with free().
 * Without a display, queries return null and actions do nothing. The team-wide actions fetch the
 * team's tokens once and send the same action to each in turn.
 */
#include "WindowServer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "DisplayBackend.h"

int32* get_token_list(team_id team, int32* count) {
    // Cleared before the early returns, so a null result comes with a count of 0.
    if (count)
        *count = 0;
    DisplayBackend* display = DisplayBackend::Current();
    if (!display || !count)
        return nullptr;
    std::vector<int32> tokens = display->ClientWindowTokens(team);
    if (tokens.empty())
        return nullptr;
    int32* list = static_cast<int32*>(malloc(tokens.size() * sizeof(int32)));
    if (!list)
        return nullptr;
    memcpy(list, tokens.data(), tokens.size() * sizeof(int32));
    *count = int32(tokens.size());
    return list;
}

window_info* get_window_info(int32 token) {
    DisplayBackend* display = DisplayBackend::Current();
    // Each tile asks a thousand times a second: the record is kept per thread so its title
    // reuses the room the last one took instead of allocating anew.
    static thread_local ClientWindowRecord record;
    if (!display || !display->GetClientWindow(token, &record))
        return nullptr;
    size_t titleLength = size_t(record.title.Length());
    // One block holds the record, the title and its terminating zero: a title of 4 bytes takes
    // sizeof(window_info) + 5.
    void* memory = malloc(sizeof(window_info) + titleLength + 1);
    if (!memory)
        return nullptr;
    // Placement new zeroes the record in the raw block; it has no destructor to run, so free()
    // alone is enough.
    window_info* info = new (memory) window_info{};
    info->team = record.team;
    info->server_token = record.token;
    info->window_left = record.left;
    info->window_top = record.top;
    info->window_right = record.right;
    info->window_bottom = record.bottom;
    info->show_hide_level = record.level;
    info->is_mini = record.minimized;
    // info + 1 is the first byte past the record, where Title() reads.
    memcpy(reinterpret_cast<char*>(info + 1), record.title.String(), titleLength + 1);
    return info;
}

void do_window_action(int32 token, int32 action, BRect zoomRect, bool zoom) {
    if (DisplayBackend* display = DisplayBackend::Current())
        display->ClientWindowAction(token, action, zoomRect, zoom);
}

static void TeamAction(team_id team, int32 action, BRect zoomRect, bool zoom) {
    DisplayBackend* display = DisplayBackend::Current();
    if (!display)
        return;
    for (int32 token : display->ClientWindowTokens(team))
        display->ClientWindowAction(token, action, zoomRect, zoom);
}

void do_minimize_team(BRect zoomRect, team_id team, bool zoom) {
    TeamAction(team, B_MINIMIZE_WINDOW, zoomRect, zoom);
}

void do_bring_to_front_team(BRect zoomRect, team_id team, bool zoom) {
    TeamAction(team, B_BRING_TO_FRONT, zoomRect, zoom);
}
