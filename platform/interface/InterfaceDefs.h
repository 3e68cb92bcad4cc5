// Constants of windows and views.
#pragma once

#include "../support/GraphicsDefs.h"
#include "../support/SupportDefs.h"

enum window_type : uint32 {
    B_UNTYPED_WINDOW = 0,
    B_TITLED_WINDOW = 1,
    B_MODAL_WINDOW = 3,
    B_DOCUMENT_WINDOW = 11,
    B_BORDERED_WINDOW = 20,
    B_FLOATING_WINDOW = 21,
};

enum window_look : uint32 {
    B_TITLED_WINDOW_LOOK = 1,
    B_MODAL_WINDOW_LOOK = 3,
    B_FLOATING_WINDOW_LOOK = 7,
    B_DOCUMENT_WINDOW_LOOK = 11,
    B_NO_BORDER_WINDOW_LOOK = 19,
    B_BORDERED_WINDOW_LOOK = 20,
};

enum window_feel : uint32 {
    B_NORMAL_WINDOW_FEEL = 0,
    B_MODAL_APP_WINDOW_FEEL = 1,
    B_MODAL_SUBSET_WINDOW_FEEL = 2,
    B_MODAL_ALL_WINDOW_FEEL = 3,
    B_FLOATING_APP_WINDOW_FEEL = 4,
    B_FLOATING_SUBSET_WINDOW_FEEL = 5,
    B_FLOATING_ALL_WINDOW_FEEL = 6,
};

enum : uint32 {
    B_NOT_MOVABLE = 0x00000001,
    B_NOT_RESIZABLE = 0x00000002,
    B_NOT_H_RESIZABLE = 0x00000004,
    B_NOT_V_RESIZABLE = 0x00000008,
    B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
    B_NOT_CLOSABLE = 0x00000020,
    B_NOT_ZOOMABLE = 0x00000040,
    B_AVOID_FRONT = 0x00000080,
    B_NO_WORKSPACE_ACTIVATION = 0x00000100,
    B_AVOID_FOCUS = 0x00002000,
    B_NOT_MINIMIZABLE = 0x00004000,
    B_ASYNCHRONOUS_CONTROLS = 0x00080000,
    B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
    // A bit the program sets on every window it makes; our kit keeps it and gives it no
    // meaning of its own.
    B_RESERVED_WINDOW_FLAG = 0x20000000,
};

enum : uint32 {
    B_CURRENT_WORKSPACE = 0,
    B_ALL_WORKSPACES = 0xffffffff,
};

// Resizing modes: how a view's edges follow its parent's when the parent is resized.
enum : uint32 {
    B_FOLLOW_NONE = 0,
    B_FOLLOW_LEFT = 0x0001,
    B_FOLLOW_RIGHT = 0x0002,
    B_FOLLOW_LEFT_RIGHT = 0x0003,
    B_FOLLOW_H_CENTER = 0x0004,
    B_FOLLOW_TOP = 0x0010,
    B_FOLLOW_BOTTOM = 0x0020,
    B_FOLLOW_TOP_BOTTOM = 0x0030,
    B_FOLLOW_V_CENTER = 0x0040,
    B_FOLLOW_ALL_SIDES = 0x0033,
    B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES,
};

// View flags.
enum : uint32 {
    B_FULL_UPDATE_ON_RESIZE = 0x80000000,
    B_WILL_DRAW = 0x20000000,
    B_FRAME_EVENTS = 0x10000000,
    B_NAVIGABLE_JUMP = 0x08000000,
    B_PULSE_NEEDED = 0x04000000,
    B_NAVIGABLE = 0x02000000,
    B_SUBPIXEL_PRECISE = 0x01000000,
    B_DRAW_ON_CHILDREN = 0x00800000,
};

enum : uint32 {
    B_PRIMARY_MOUSE_BUTTON = 0x1,
    B_SECONDARY_MOUSE_BUTTON = 0x2,
    B_TERTIARY_MOUSE_BUTTON = 0x4,
};

// What a view asks to be given beyond the events under it (BView::SetMouseEventMask).
enum : uint32 {
    B_POINTER_EVENTS = 0x1,
    B_KEYBOARD_EVENTS = 0x2,
};
enum : uint32 {
    B_LOCK_WINDOW_FOCUS = 0x1,
    B_SUSPEND_VIEW_FOCUS = 0x2,
    B_NO_POINTER_HISTORY = 0x4,
};

// Transits of a mouse-moved message.
enum : uint32 { B_ENTERED_VIEW = 0, B_INSIDE_VIEW = 1, B_EXITED_VIEW = 2, B_OUTSIDE_VIEW = 3 };

// Bytes of the keys that are not characters, as key-down messages carry them.
enum : char {
    B_BACKSPACE = 0x08,
    B_TAB = 0x09,
    B_ENTER = 0x0a,
    B_RETURN = 0x0a,
    B_SPACE = 0x20,
    B_ESCAPE = 0x1b,
    B_LEFT_ARROW = 0x1c,
    B_RIGHT_ARROW = 0x1d,
    B_UP_ARROW = 0x1e,
    B_DOWN_ARROW = 0x1f,
    B_DELETE = 0x7f,
};

// The grey of panels and controls.
constexpr rgb_color B_PANEL_BACKGROUND_COLOR = {216, 216, 216, 255};

struct pattern {
    uint8 data[8];
};
constexpr pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
constexpr pattern B_SOLID_LOW = {{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr pattern B_MIXED_COLORS = {{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}};

struct screen_id {
    int32 id;
};
constexpr screen_id B_MAIN_SCREEN_ID = {0};

// The platform's default view colours: black drawing on white.
constexpr rgb_color B_DEFAULT_HIGH_COLOR = {0, 0, 0, 255};
constexpr rgb_color B_DEFAULT_LOW_COLOR = {255, 255, 255, 255};
constexpr rgb_color B_DEFAULT_VIEW_COLOR = {255, 255, 255, 255};

// More bytes of keys that type no character.
enum : char {
    B_HOME = 0x01,
    B_END = 0x04,
    B_INSERT = 0x05,
    B_PAGE_UP = 0x0b,
    B_PAGE_DOWN = 0x0c,
    // Every function key types this byte; its key code tells which it is.
    B_FUNCTION_KEY = 0x10,
};

// Key codes of the function keys (the "key" of a key message; see DisplayEvents.h).
enum : int32 {
    B_F1_KEY = 0x02,
    B_F2_KEY = 0x03,
    B_F3_KEY = 0x04,
    B_F4_KEY = 0x05,
    B_F5_KEY = 0x06,
    B_F6_KEY = 0x07,
    B_F7_KEY = 0x08,
    B_F8_KEY = 0x09,
    B_F9_KEY = 0x0a,
    B_F10_KEY = 0x0b,
    B_F11_KEY = 0x0c,
    B_F12_KEY = 0x0d,
    B_PRINT_KEY = 0x0e,
    B_SCROLL_KEY = 0x0f,
    B_PAUSE_KEY = 0x10,
};

// The modifier keys held, as a key or pointer message's "modifiers" tells them.
enum : uint32 {
    B_SHIFT_KEY = 0x00000001,
    B_COMMAND_KEY = 0x00000002,
    B_CONTROL_KEY = 0x00000004,
    B_CAPS_LOCK = 0x00000008,
    B_SCROLL_LOCK = 0x00000010,
    B_NUM_LOCK = 0x00000020,
    B_OPTION_KEY = 0x00000040,
    B_MENU_KEY = 0x00000080,
};
