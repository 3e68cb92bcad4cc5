// How a window's look, feel, flags and workspaces become X window attributes and window
// manager hints. Kept apart from the connection so the choices can be read and tested alone.
#pragma once

#include <string>
#include <vector>

#include "../../interface/InterfaceDefs.h"

struct X11WindowRole {
    // Borderless windows are placed and stacked by us alone (see docs/architecture.md).
    bool overrideRedirect = false;
    // The thin line of the bordered look, drawn by the server outside the content.
    int32 borderWidth = 0;
    // The _NET_WM_WINDOW_TYPE atom's name.
    std::string windowType;
    // _NET_WM_STATE atoms' names.
    std::vector<std::string> states;
    // _MOTIF_WM_HINTS functions and decorations.
    uint32 motifFunctions = 0;
    uint32 motifDecorations = 0;
    bool acceptsFocus = true;
    bool allWorkspaces = false;
    bool resizableH = true;
    bool resizableV = true;
    // The stacking tier among the program's windows (StackingTier, DisplayEvents.h).
    int32 tier = 0;

    bool operator==(const X11WindowRole&) const = default;
};

// The Motif constants the hints use.
enum : uint32 {
    kMotifHintsFunctions = 1u << 0,
    kMotifHintsDecorations = 1u << 1,
    kMotifFunctionAll = 1u << 0,
    kMotifFunctionResize = 1u << 1,
    kMotifFunctionMove = 1u << 2,
    kMotifFunctionMinimize = 1u << 3,
    kMotifFunctionMaximize = 1u << 4,
    kMotifFunctionClose = 1u << 5,
    kMotifDecorationBorder = 1u << 1,
    kMotifDecorationResizeHandle = 1u << 2,
    kMotifDecorationTitle = 1u << 3,
    kMotifDecorationMenu = 1u << 4,
    kMotifDecorationMinimize = 1u << 5,
    kMotifDecorationMaximize = 1u << 6,
};

X11WindowRole RoleFor(window_look look, window_feel feel, uint32 flags, uint32 workspaces);
