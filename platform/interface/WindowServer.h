// The window server's calls for other applications' windows: listing a team's windows,
// reading one window's state, and minimizing or bringing windows to the front. They answer
// from what the display keeps current, so they are cheap enough to call on every pulse.
#pragma once

#include "../support/Rect.h"
#include "../support/SupportDefs.h"

// One window's state. The title follows the record in the same allocation; Title() reads
// it. Records come from get_window_info and are released with free().
struct window_info {
    team_id team;
    int32 server_token;
    int32 window_left;
    int32 window_top;
    int32 window_right;
    int32 window_bottom;
    // 0: shown; above 0: not on screen (1 with is_mini for a minimized window).
    int32 show_hide_level;
    bool is_mini;

    const char* Title() const { return reinterpret_cast<const char*>(this + 1); }
};

enum : int32 {
    B_MINIMIZE_WINDOW = 0,
    B_BRING_TO_FRONT = 1,
};

// The tokens of the team's windows; *count is set to their number. The caller frees the
// array (null when there are none).
int32* get_token_list(team_id team, int32* count);
// Null when the window does not exist (any more). The caller frees the record.
window_info* get_window_info(int32 token);
// B_MINIMIZE_WINDOW, or B_BRING_TO_FRONT (which restores a minimized window).
void do_window_action(int32 token, int32 action, BRect zoomRect, bool zoom);
void do_minimize_team(BRect zoomRect, team_id team, bool zoom);
void do_bring_to_front_team(BRect zoomRect, team_id team, bool zoom);
