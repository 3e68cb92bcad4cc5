#include "X11Hints.h"

#include "../DisplayEvents.h"

namespace {

bool IsModal(window_feel feel) {
    return feel == B_MODAL_APP_WINDOW_FEEL || feel == B_MODAL_SUBSET_WINDOW_FEEL ||
           feel == B_MODAL_ALL_WINDOW_FEEL;
}

bool IsFloating(window_feel feel) {
    return feel == B_FLOATING_APP_WINDOW_FEEL || feel == B_FLOATING_SUBSET_WINDOW_FEEL ||
           feel == B_FLOATING_ALL_WINDOW_FEEL;
}

} // namespace

X11WindowRole RoleFor(window_look look, window_feel feel, uint32 flags, uint32 workspaces) {
    X11WindowRole role;
    role.tier = StackingTier(feel);
    role.allWorkspaces = workspaces == B_ALL_WORKSPACES || FeelSpansWorkspaces(feel);
    role.acceptsFocus = (flags & B_AVOID_FOCUS) == 0;
    role.resizableH = (flags & (B_NOT_RESIZABLE | B_NOT_H_RESIZABLE)) == 0;
    role.resizableV = (flags & (B_NOT_RESIZABLE | B_NOT_V_RESIZABLE)) == 0;

    if (look == B_NO_BORDER_WINDOW_LOOK || look == B_BORDERED_WINDOW_LOOK) {
        // A window without a title bar draws and places itself: the dock's icons, bar and
        // label move many times a second and sit partly below the screen's edge, which a
        // window manager would fight. The server keeps them where they are put.
        role.overrideRedirect = true;
        role.borderWidth = look == B_BORDERED_WINDOW_LOOK ? 1 : 0;
        // Compositors read the type of unmanaged windows too: a dock gets no shadow and no
        // fading, which would smear an icon that is resized every few milliseconds.
        role.windowType = "_NET_WM_WINDOW_TYPE_DOCK";
        role.states = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
        if (role.tier >= 2)
            role.states.push_back("_NET_WM_STATE_ABOVE");
        if (role.allWorkspaces)
            role.states.push_back("_NET_WM_STATE_STICKY");
        return role;
    }

    if (IsModal(feel))
        role.windowType = "_NET_WM_WINDOW_TYPE_DIALOG";
    else if (look == B_FLOATING_WINDOW_LOOK || IsFloating(feel))
        role.windowType = "_NET_WM_WINDOW_TYPE_UTILITY";
    else
        role.windowType = "_NET_WM_WINDOW_TYPE_NORMAL";

    if (IsModal(feel))
        role.states.push_back("_NET_WM_STATE_MODAL");
    if (feel == B_FLOATING_ALL_WINDOW_FEEL || feel == B_MODAL_ALL_WINDOW_FEEL)
        role.states.push_back("_NET_WM_STATE_ABOVE");
    if (IsFloating(feel)) {
        // Floating windows belong to the windows they float over, not to the task list.
        role.states.push_back("_NET_WM_STATE_SKIP_TASKBAR");
        role.states.push_back("_NET_WM_STATE_SKIP_PAGER");
    }
    if (role.allWorkspaces)
        role.states.push_back("_NET_WM_STATE_STICKY");

    uint32 functions = kMotifFunctionMove | kMotifFunctionResize | kMotifFunctionMinimize |
                       kMotifFunctionMaximize | kMotifFunctionClose;
    if (flags & B_NOT_MOVABLE)
        functions &= ~kMotifFunctionMove;
    if (!role.resizableH && !role.resizableV)
        functions &= ~kMotifFunctionResize;
    if (flags & (B_NOT_ZOOMABLE | B_NOT_RESIZABLE))
        functions &= ~kMotifFunctionMaximize;
    if (flags & B_NOT_MINIMIZABLE)
        functions &= ~kMotifFunctionMinimize;
    if (flags & B_NOT_CLOSABLE)
        functions &= ~kMotifFunctionClose;
    if (IsModal(feel))
        functions &= ~(kMotifFunctionMinimize | kMotifFunctionMaximize);
    role.motifFunctions = functions;

    uint32 decorations = kMotifDecorationBorder | kMotifDecorationTitle | kMotifDecorationMenu;
    if (functions & kMotifFunctionResize)
        decorations |= kMotifDecorationResizeHandle;
    if (functions & kMotifFunctionMinimize)
        decorations |= kMotifDecorationMinimize;
    if (functions & kMotifFunctionMaximize)
        decorations |= kMotifDecorationMaximize;
    role.motifDecorations = decorations;
    return role;
}
