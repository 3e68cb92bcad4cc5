// Message codes the kits send and understand.
#pragma once

#include "../support/SupportDefs.h"

enum : uint32 {
    B_NO_REPLY = FourCC("_NRP"),
    B_MESSAGE_NOT_UNDERSTOOD = FourCC("_NUN"),
    B_QUIT_REQUESTED = FourCC("_QRQ"),
    B_READY_TO_RUN = FourCC("_RTR"),
    B_REFS_RECEIVED = FourCC("_RRC"),
    B_SIMPLE_DATA = FourCC("DATA"),
    B_ARGV_RECEIVED = FourCC("_ARG"),
    B_PULSE = FourCC("_PUL"),

    B_MOUSE_DOWN = FourCC("_MDN"),
    B_MOUSE_UP = FourCC("_MUP"),
    B_MOUSE_MOVED = FourCC("_MMV"),
    B_MOUSE_WHEEL_CHANGED = FourCC("_MWC"),
    B_KEY_DOWN = FourCC("_KYD"),
    B_KEY_UP = FourCC("_KYU"),
    B_WINDOW_ACTIVATED = FourCC("_ACT"),
    B_WINDOW_MOVED = FourCC("_WMV"),
    B_WINDOW_RESIZED = FourCC("_WRS"),
    B_WORKSPACE_ACTIVATED = FourCC("_WAC"),
    B_SCREEN_CHANGED = FourCC("_SCH"),
    B_VIEW_RESIZED = FourCC("_VRS"),
    B_VIEW_MOVED = FourCC("_VMV"),
    B_MINIMIZE = FourCC("_WMZ"),
    B_ZOOM = FourCC("_WZM"),

    B_LINK_TARGET = FourCC("DDLN"),
    B_TRASH_TARGET = FourCC("DDRM"),
    B_COPY_TARGET = FourCC("DDCP"),
    B_MOVE_TARGET = FourCC("DDMV"),

    B_GET_PROPERTY = FourCC("PGET"),
    B_SET_PROPERTY = FourCC("PSET"),
    B_CREATE_PROPERTY = FourCC("PCRT"),
    B_DELETE_PROPERTY = FourCC("PDEL"),

    B_SOME_APP_LAUNCHED = FourCC("BRAS"),
    B_SOME_APP_QUIT = FourCC("BRAQ"),
    B_SOME_APP_ACTIVATED = FourCC("BRAW"),
    // A running application opened a window ("be:team").
    B_SOME_APP_WINDOW_ADDED = FourCC("BRAZ"),
    // A window of a running application went ("be:team"); its team may still run.
    B_SOME_APP_WINDOW_REMOVED = FourCC("BRAY"),
    // Asks the Tracker to close all of its windows.
    B_TRACKER_CLOSE_ALL = FourCC("Tall"),
};

// What a roster watcher asks to be told of (BRoster::StartWatching).
enum : uint32 {
    B_REQUEST_LAUNCHED = 0x1,
    B_REQUEST_QUIT = 0x2,
    B_REQUEST_ACTIVATED = 0x4,
    B_REQUEST_WINDOW_ADDED = 0x8,
    B_REQUEST_WINDOW_REMOVED = 0x10,
};

// A bool in a refs message to the Tracker (or to BRoster::Launch of an entry): true opens an
// application that runs already anew, where otherwise its windows come to the front.
constexpr const char* B_LAUNCH_NEW_COPY = "be:new_copy";
