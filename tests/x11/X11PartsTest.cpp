// The X11 display's pure parts: shape masks as rectangles, window roles from looks, feels
// and flags, the bytes of keys, and the URI lists that carry files between programs.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

#include "X11Dnd.h"
#include "X11Hints.h"
#include "X11Keys.h"
#include "X11Shape.h"

namespace {

// Turns rows of text into a mask, with '#' as a set cell and anything else as clear. Width comes
// from the first row alone, so all rows must be equally long or the bit count no longer matches
// width times height.
ShapeMask MaskOf(const std::vector<std::string>& rows) {
    ShapeMask mask;
    mask.height = int32(rows.size());
    mask.width = rows.empty() ? 0 : int32(rows[0].size());
    // Cells are appended row by row from the top, so cell (x, y) lands at index y * width + x.
    for (const std::string& row : rows)
        for (char c : row)
            mask.bits.push_back(c == '#' ? 1 : 0);
    return mask;
}

// Looks for an exact match anywhere in the list, so the tests don't depend on the order in which
// RoleFor adds states.
bool Has(const X11WindowRole& role, const std::string& state) {
    return std::find(role.states.begin(), role.states.end(), state) != role.states.end();
}

} // namespace

// Rectangles read x, y, width, height. In the disc, rows 1 and 2 are both "####" and become the
// single {0, 1, 4, 2}, while "#..#" gives two rectangles of width 1. The vectors are compared
// element by element, so the order, top to bottom and then left to right, is tested too.
TEST(X11Shape, RowsWithTheSameRunsMergeIntoBands) {
    using R = std::vector<ShapeRectangle>;
    struct Case {
        std::vector<std::string> rows;
        R expected;
    };
    const Case cases[] = {
        {{"....", "...."}, {}},
        {{"####", "####"}, {{0, 0, 4, 2}}},
        // A disc-like outline: bands of one run, and a band with a hole.
        {{".##.", "####", "####", "#..#", ".##."},
         {{1, 0, 2, 1}, {0, 1, 4, 2}, {0, 3, 1, 1}, {3, 3, 1, 1}, {1, 4, 2, 1}}},
        // The same runs again after a different row start a new band.
        {{"#.#", "...", "#.#"}, {{0, 0, 1, 1}, {2, 0, 1, 1}, {0, 2, 1, 1}, {2, 2, 1, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShapeRectangles(MaskOf(c.rows)), c.expected) << c.rows.size() << " rows";

    // The size calls for 100 cells but only 5 are present; the result must be empty rather than a
    // partial shape.
    ShapeMask broken;
    broken.width = 10;
    broken.height = 10;
    broken.bits.assign(5, 1);
    EXPECT_TRUE(ShapeRectangles(broken).empty()) << "a mask shorter than its size is no shape";
}

TEST(X11Hints, BorderlessWindowsAreOursAndTitledOnesTheManagers) {
    // The workspace argument is only the current one, so allWorkspaces below has to come from the
    // feel.
    X11WindowRole icon =
        RoleFor(B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL, 0, B_CURRENT_WORKSPACE);
    EXPECT_TRUE(icon.overrideRedirect);
    EXPECT_EQ(icon.borderWidth, 0);
    EXPECT_EQ(icon.windowType, "_NET_WM_WINDOW_TYPE_DOCK");
    EXPECT_TRUE(icon.allWorkspaces) << "floating-all windows are on every workspace";
    EXPECT_TRUE(Has(icon, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(Has(icon, "_NET_WM_STATE_SKIP_TASKBAR"));
    // Only the relative order of tiers is checked, so their actual numbers can change freely.
    EXPECT_GT(icon.tier, RoleFor(B_NO_BORDER_WINDOW_LOOK, B_FLOATING_APP_WINDOW_FEEL, 0, 1).tier);

    // A bordered look also bypasses the window manager, so the one-pixel border has to come from
    // the X window itself.
    X11WindowRole label = RoleFor(B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0, 1);
    EXPECT_TRUE(label.overrideRedirect);
    EXPECT_EQ(label.borderWidth, 1);
    EXPECT_FALSE(label.allWorkspaces);

    X11WindowRole document = RoleFor(B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0, 1);
    EXPECT_FALSE(document.overrideRedirect);
    EXPECT_EQ(document.windowType, "_NET_WM_WINDOW_TYPE_NORMAL");
    EXPECT_TRUE(document.states.empty());
    EXPECT_TRUE(document.motifFunctions & kMotifFunctionClose);
    EXPECT_TRUE(document.motifDecorations & kMotifDecorationTitle);

    // Each flag must take away its own ability, and the workspace mask, not the feel, accounts for
    // the sticky state.
    X11WindowRole alert =
        RoleFor(B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL,
                B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_AVOID_FOCUS, B_ALL_WORKSPACES);
    EXPECT_EQ(alert.windowType, "_NET_WM_WINDOW_TYPE_DIALOG");
    EXPECT_TRUE(Has(alert, "_NET_WM_STATE_MODAL"));
    EXPECT_TRUE(Has(alert, "_NET_WM_STATE_STICKY"));
    EXPECT_FALSE(alert.resizableH || alert.resizableV);
    EXPECT_FALSE(alert.acceptsFocus);
    // Masking with all four bits and comparing to zero fails if even one of them is left set.
    EXPECT_EQ(alert.motifFunctions & (kMotifFunctionResize | kMotifFunctionClose |
                                      kMotifFunctionMinimize | kMotifFunctionMaximize),
              0u);
    EXPECT_FALSE(alert.motifDecorations & kMotifDecorationResizeHandle);

    // Limits only the vertical axis, showing that the two resize directions are tracked
    // separately, unlike the alert, which loses both.
    X11WindowRole palette = RoleFor(B_FLOATING_WINDOW_LOOK, B_FLOATING_APP_WINDOW_FEEL,
                                    B_NOT_V_RESIZABLE | B_NOT_MOVABLE, 1);
    EXPECT_EQ(palette.windowType, "_NET_WM_WINDOW_TYPE_UTILITY");
    EXPECT_TRUE(palette.resizableH);
    EXPECT_FALSE(palette.resizableV);
    EXPECT_FALSE(palette.motifFunctions & kMotifFunctionMove);
    EXPECT_TRUE(Has(palette, "_NET_WM_STATE_SKIP_PAGER"));
}

// The looked-up text alone isn't enough: arrows and function keys have none, and Return arrives as
// "\r" but must give "\n". Nor is the keysym alone: XK_a gives "a" or, with Control, "\x01".
// Latin-1 text is re-encoded, so "\xe9" becomes the two bytes c3 a9.
TEST(X11Keys, KeysTypeThePlatformsBytes) {
    struct Case {
        unsigned long keysym;
        std::string lookedUp;
        std::string bytes;
    };
    const Case cases[] = {
        {XK_a, "a", "a"},
        {XK_A, "A", "A"},
        {XK_eacute, "\xe9", "\xc3\xa9"},
        {0x010020ac, "", "\xe2\x82\xac"}, // the euro sign's Unicode keysym
        {XK_a, "\x01", "\x01"},           // Control+A
        {XK_Return, "\r", "\n"},
        {XK_KP_Enter, "\r", "\n"},
        {XK_BackSpace, "\b", "\x08"},
        {XK_Delete, "\x7f", "\x7f"},
        {XK_Escape, "\x1b", "\x1b"},
        {XK_Left, "", "\x1c"},
        {XK_Down, "", "\x1f"},
        {XK_Home, "", "\x01"},
        {XK_Next, "", "\x0c"},
        {XK_F5, "", "\x10"},
        {XK_KP_7, "7", "7"},
        {XK_KP_Add, "+", "+"},
        {XK_Shift_L, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyBytesFor(c.keysym, c.lookedUp), c.bytes) << std::hex << c.keysym;

    EXPECT_EQ(ModifiersFor(ShiftMask | ControlMask | Mod1Mask),
              uint32(kShiftKey | kControlKey | kCommandKey));
    // A code point above 0xffff needs the four-byte form of UTF-8.
    EXPECT_EQ(Utf8(0x1f600), "\xf0\x9f\x98\x80");
    EXPECT_EQ(Utf8(0xd800), "") << "a surrogate is no character";
}

// Scheme and host match without regard to case, and a query or fragment is cut from the path. The
// last case passes an explicit length of 12 because a plain literal would end at its NUL, before
// the line end.
TEST(X11UriList, OnlyLocalFilesAreTakenInTheirOrder) {
    using Paths = std::vector<std::string>;
    struct Case {
        std::string list;
        Paths paths;
    } cases[] = {
        {"file:///a/b\r\nfile:///c\r\n", {"/a/b", "/c"}},
        // LF alone, no final line end, blanks around a URI, blank lines and comments.
        {"  file:///x \n\n# file:///commented\nfile:///y", {"/x", "/y"}},
        {"file:///with%20space/%C3%A9t%c3%a9", {"/with space/\xc3\xa9t\xc3\xa9"}},
        {"file://localhost/l\r\nFILE://LocalHost/m\r\nfile://thishost/n", {"/l", "/m", "/n"}},
        {"file://otherhost/o\r\nhttp://thishost/p\r\nfile:relative\r\nfile://", {}},
        // Escapes that are cut short, not hexadecimal, or a NUL skip their URI alone.
        {"file:///bad%2\r\nfile:///bad%zz\r\nfile:///nul%00x\r\nfile:///end%\r\nfile:///ok",
         {"/ok"}},
        {"file:///q?query#fragment", {"/q"}},
        {"", {}},
        {std::string("file:///z\0\r\n", 12), {"/z"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseUriList(c.list.data(), c.list.size(), "thishost"), c.paths) << c.list;
    // A null pointer yields an empty list even when the length claims 10 bytes.
    EXPECT_EQ(ParseUriList(nullptr, 10, "thishost"), Paths());
    // Without a known host name, only an empty host or localhost is this machine.
    EXPECT_EQ(ParseUriList("file:///a\nfile://x/b", 20, ""), Paths{"/a"});
}

TEST(X11UriList, FileUrisEscapeWhatIsNotPlainAndReadBack) {
    EXPECT_EQ(FileUri("/boot/home/a b%c/\xc3\xa9#?"), "file:///boot/home/a%20b%25c/%C3%A9%23%3F");
    // Holds a percent sign, a control byte and 0xff, which is never valid UTF-8, so the round trip
    // works only if escaping goes byte by byte and '%' itself is escaped.
    std::string path = "/tmp/odd name/100%/\x01\xff~._-";
    std::string uri = FileUri(path) + "\r\n";
    EXPECT_EQ(ParseUriList(uri.data(), uri.size(), ""), std::vector<std::string>{path});
}
