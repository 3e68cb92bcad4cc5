// What the X11 display computes without a server: shape masks as rectangles, window roles from
// looks, feels and flags, the bytes of keys, the URI lists that carry files between programs,
// what other programs' window properties say, and the startup messages it broadcasts.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

#include "ShapeMasks.h"
#include "X11ClientInfo.h"
#include "X11Dnd.h"
#include "X11Hints.h"
#include "X11Keys.h"
#include "X11Shape.h"
#include "X11Startup.h"

namespace {

// The match is exact and ignores position, so tests can ask for one state without fixing the order
// or the length of the list.
bool Has(const X11WindowRole& role, const std::string& state) {
    return std::find(role.states.begin(), role.states.end(), state) != role.states.end();
}

} // namespace

TEST(X11Shape, RowsWithTheSameRunsMergeIntoBands) {
    using R = std::vector<ShapeRectangle>;
    // Each string is one row of pixels, `#` set and `.` clear. In the expected list, bands go from
    // top to bottom and the runs of a band from left to right, and the comparison depends on that
    // order.
    struct Case {
        std::vector<std::string> rows;
        R expected;
    };
    // In the disc, rows 1 and 2 both hold the run 0 to 3 and become the single rectangle {0, 1, 4,
    // 2}. Row 3 has two runs, so it gives two rectangles of height 1. A mask with no pixel set
    // gives an empty list, not a rectangle of size zero.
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

    // Five elements stand against a size of ten by ten. The width and height must be checked
    // against the data before any row is read, or the scan would run past the end of the vector.
    ShapeMask broken;
    broken.width = 10;
    broken.height = 10;
    broken.bits.assign(5, 1);
    EXPECT_TRUE(ShapeRectangles(broken).empty()) << "a mask shorter than its size is no shape";
}

TEST(X11Hints, BorderlessWindowsAreOursAndTitledOnesTheManagers) {
    // The workspace asked for is only the current one, yet the role must come out on all of them:
    // the feel outweighs the workspace argument.
    X11WindowRole icon =
        RoleFor(B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL, 0, B_CURRENT_WORKSPACE);
    EXPECT_TRUE(icon.overrideRedirect);
    EXPECT_EQ(icon.borderWidth, 0);
    EXPECT_EQ(icon.windowType, "_NET_WM_WINDOW_TYPE_DOCK");
    EXPECT_TRUE(icon.allWorkspaces) << "floating-all windows are on every workspace";
    EXPECT_TRUE(Has(icon, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(Has(icon, "_NET_WM_STATE_SKIP_TASKBAR"));
    // Only the order of the tiers is checked, not their values, so they can be renumbered as long
    // as floating-all stays above floating-app.
    EXPECT_GT(icon.tier, RoleFor(B_NO_BORDER_WINDOW_LOOK, B_FLOATING_APP_WINDOW_FEEL, 0, 1).tier);

    // Same feel and flags as the document below. The look alone makes this one override-redirect,
    // with a border of one pixel that the X window draws itself.
    X11WindowRole label = RoleFor(B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0, 1);
    EXPECT_TRUE(label.overrideRedirect);
    EXPECT_EQ(label.borderWidth, 1);
    EXPECT_FALSE(label.allWorkspaces);

    // The plain case: no state is set, and what the user may do with the window reaches the
    // manager through the Motif function and decoration bits.
    X11WindowRole document = RoleFor(B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0, 1);
    EXPECT_FALSE(document.overrideRedirect);
    EXPECT_EQ(document.windowType, "_NET_WM_WINDOW_TYPE_NORMAL");
    EXPECT_TRUE(document.states.empty());
    EXPECT_TRUE(document.motifFunctions & kMotifFunctionClose);
    EXPECT_TRUE(document.motifDecorations & kMotifDecorationTitle);

    // The flags take abilities away one by one. Minimize and maximize must be gone as well, though
    // no flag here names them, which is why the four function bits are masked together and
    // compared with zero.
    X11WindowRole alert =
        RoleFor(B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL,
                B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_AVOID_FOCUS, B_ALL_WORKSPACES);
    EXPECT_EQ(alert.windowType, "_NET_WM_WINDOW_TYPE_DIALOG");
    EXPECT_TRUE(Has(alert, "_NET_WM_STATE_MODAL"));
    EXPECT_TRUE(Has(alert, "_NET_WM_STATE_STICKY"));
    EXPECT_FALSE(alert.resizableH || alert.resizableV);
    EXPECT_FALSE(alert.acceptsFocus);
    EXPECT_EQ(alert.motifFunctions & (kMotifFunctionResize | kMotifFunctionClose |
                                      kMotifFunctionMinimize | kMotifFunctionMaximize),
              0u);
    EXPECT_FALSE(alert.motifDecorations & kMotifDecorationResizeHandle);

    // The two directions are separate: B_NOT_V_RESIZABLE must leave the horizontal one free, where
    // B_NOT_RESIZABLE in the alert above closes both.
    X11WindowRole palette = RoleFor(B_FLOATING_WINDOW_LOOK, B_FLOATING_APP_WINDOW_FEEL,
                                    B_NOT_V_RESIZABLE | B_NOT_MOVABLE, 1);
    EXPECT_EQ(palette.windowType, "_NET_WM_WINDOW_TYPE_UTILITY");
    EXPECT_TRUE(palette.resizableH);
    EXPECT_FALSE(palette.resizableV);
    EXPECT_FALSE(palette.motifFunctions & kMotifFunctionMove);
    EXPECT_TRUE(Has(palette, "_NET_WM_STATE_SKIP_PAGER"));
}

TEST(X11Keys, KeysTypeThePlatformsBytes) {
    // The looked-up text is what Xlib gives for the key press, in Latin-1, and the expected bytes
    // are UTF-8 or one of the platform's control bytes.
    struct Case {
        unsigned long keysym;
        std::string lookedUp;
        std::string bytes;
    };
    // Neither input is enough alone. XK_a gives "a" or "\x01" depending on the text, so Control
    // reaches the program through the text, while Return has its "\r" replaced because of its
    // keysym. For é, the Latin-1 byte 0xe9 becomes the two bytes c3 a9. Some results coincide: F5
    // and Print both give 0x10, and Home gives the same 0x01 as Control+A, so the byte alone does
    // not identify the key.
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
        {XK_Print, "", "\x10"},
        {XK_KP_7, "7", "7"},
        {XK_KP_Add, "+", "+"},
        {XK_Shift_L, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyBytesFor(c.keysym, c.lookedUp), c.bytes) << std::hex << c.keysym;

    // Mod1, usually the Alt key, counts as the platform's command key, and the three X bits must
    // map independently into one mask.
    EXPECT_EQ(ModifiersFor(ShiftMask | ControlMask | Mod1Mask),
              uint32(B_SHIFT_KEY | B_CONTROL_KEY | B_COMMAND_KEY));
    // U+1F600 lies above U+FFFF and needs the four-byte form. Surrogates have no UTF-8 form, so
    // the result is empty rather than three invalid bytes.
    EXPECT_EQ(Utf8(0x1f600), "\xf0\x9f\x98\x80");
    EXPECT_EQ(Utf8(0xd800), "") << "a surrogate is no character";
}

TEST(X11UriList, OnlyLocalFilesAreTakenInTheirOrder) {
    using Paths = std::vector<std::string>;
    // A URI that is not taken drops out by itself and the rest keep their order. The host is
    // compared without regard to case and may be empty, localhost or the name given as this
    // machine's. The last row needs an explicit length of 12, since a plain literal would end at
    // its NUL; the path must stop before that NUL.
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
    // A null pointer must give an empty list even when the length passed with it is not zero.
    EXPECT_EQ(ParseUriList(nullptr, 10, "thishost"), Paths());
    // Without a known host name, only an empty host or localhost is this machine.
    EXPECT_EQ(ParseUriList("file:///a\nfile://x/b", 20, ""), Paths{"/a"});
}

TEST(X11UriList, FileUrisEscapeWhatIsNotPlainAndReadBack) {
    // The slash stays as the separator, while the percent sign itself must be escaped, as %25, or
    // reading back would take "%c" for the start of an escape. The é is escaped byte by byte,
    // giving %C3%A9.
    EXPECT_EQ(FileUri("/boot/home/a b%c/\xc3\xa9#?"), "file:///boot/home/a%20b%25c/%C3%A9%23%3F");
    // File names are bytes, not text: 0x01 is a control and 0xff is never valid UTF-8, and both
    // must survive the round trip.
    std::string path = "/tmp/odd name/100%/\x01\xff~._-";
    std::string uri = FileUri(path) + "\r\n";
    EXPECT_EQ(ParseUriList(uri.data(), uri.size(), ""), std::vector<std::string>{path});
}

TEST(X11ClientInfo, TitlesBecomeBoundedValidUtf8) {
    // Each byte that cannot be part of a valid sequence gives its own U+FFFD (ef bf bd), so the
    // three bytes of a surrogate give three. The control U+0085 takes two bytes but becomes a
    // single space. The first damaged literal is split before its "b" because the hex escape would
    // otherwise swallow that letter.
    struct Case {
        std::string text;
        std::string utf8;
    } cases[] = {
        {"Caf\xc3\xa9 \xf0\x9f\x98\x80", "Caf\xc3\xa9 \xf0\x9f\x98\x80"},
        // Overlong, a surrogate, past U+10FFFF, a stray continuation, a sequence cut short.
        {"a\xc0\xaf"
         "b",
         "a\xef\xbf\xbd\xef\xbf\xbd"
         "b"},
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\x80x\xe2\x82", "\xef\xbf\xbdx\xef\xbf\xbd\xef\xbf\xbd"},
        // Controls would move what follows; a NUL ends the text.
        {"tab\there\nand\xc2\x85", "tab here and "},
        {std::string("cut\0after", 9), "cut"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClientTextFromUtf8(c.text.data(), c.text.size()), c.utf8) << c.text;
    EXPECT_EQ(ClientTextFromLatin1("Caf\xe9", 4), "Caf\xc3\xa9");
    // The limit falls between characters, never inside one.
    EXPECT_EQ(ClientTextFromUtf8("ab\xc3\xa9", 4, 3), "ab");
    // The limit counts bytes of the UTF-8 result, not of the input: each é takes two, so the
    // second would bring the total to four, past the limit of three.
    EXPECT_EQ(ClientTextFromLatin1("\xe9\xe9", 2, 3), "\xc3\xa9");
    EXPECT_EQ(ClientTextFromUtf8(nullptr, 5), "");
}

TEST(X11ClientInfo, SignaturesComeFromTheClassAndFileManagersAreTheTracker) {
    // WM_CLASS holds the instance and then the class, each ended by a NUL, hence the explicit
    // lengths. The class goes before the instance, and the instance before the fallback. Letters
    // are lowered, and a space or slash becomes a hyphen, so "Firefox Web/Browser" gives
    // firefox-web-browser.
    struct Case {
        std::string wmClass;
        std::string fallback;
        std::string signature;
    } cases[] = {
        {std::string("xterm\0XTerm\0", 12), "", "application/x-vnd.xterm"},
        {std::string("navigator\0Firefox Web/Browser\0", 31), "",
         "application/x-vnd.firefox-web-browser"},
        // No class: the instance, then the program's name.
        {std::string("only\0", 5), "", "application/x-vnd.only"},
        {"", "sample", "application/x-vnd.sample"},
        {"", "", "application/x-vnd.x11-app"},
        // No final NUL.
        {std::string("a\0Gedit", 7), "", "application/x-vnd.gedit"},
        {std::string("nemo\0Nemo\0", 10), "", "application/x-vnd.Be-TRAK"},
        {std::string("org.gnome.Nautilus\0org.gnome.Nautilus\0", 38), "",
         "application/x-vnd.Be-TRAK"},
        {std::string("pcmanfm-qt\0pcmanfm-qt\0", 22), "", "application/x-vnd.Be-TRAK"},
    };
    for (const Case& c : cases) {
        std::string instance, className;
        SplitClientClass(c.wmClass.data(), c.wmClass.size(), &instance, &className);
        EXPECT_EQ(ClientSignature(instance, className, c.fallback), c.signature) << c.wmClass;
    }
    // A client can set a class of any length. The limit applies to the name after the prefix, so
    // the whole signature is the prefix plus kClientClassLimit.
    std::string instance, className;
    std::string longClass = std::string("x\0") + std::string(300, 'Q');
    SplitClientClass(longClass.data(), longClass.size(), &instance, &className);
    EXPECT_EQ(ClientSignature(instance, className, "").size(),
              std::string("application/x-vnd.").size() + kClientClassLimit);
}

TEST(X11ClientInfo, TheIconNearestTheSizeIsPickedAndNoCountIsTrusted) {
    // Builds one entry in the layout of _NET_WM_ICON: width, height, then the pixels row by row. A
    // single colour per icon lets the first pixel tell which one was picked.
    auto icon = [](long width, long height, uint32 colour) {
        std::vector<long> values = {width, height};
        values.insert(values.end(), size_t(width * height), long(colour));
        return values;
    };
    auto join = [](std::vector<std::vector<long>> parts) {
        std::vector<long> all;
        for (auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // The wanted side is 32, so 30 (2 away) beats 16 and 64, and 28 and 36 tie at 4 away. A zero
    // size ends the walk, and the good icon behind it is not reached. For the negative entry, -1
    // times -1 is 1, which the one value that follows would satisfy, so the sides must be checked
    // before their product.
    struct Case {
        const char* what;
        std::vector<long> values;
        bool found;
        int32 side;
        uint32 colour;
    } cases[] = {
        {"nearest", join({icon(16, 16, 1), icon(30, 30, 2), icon(64, 64, 3)}), true, 30, 2},
        {"the larger on a tie", join({icon(28, 28, 1), icon(36, 36, 2)}), true, 36, 2},
        {"one alone", icon(48, 48, 5), true, 48, 5},
        // A count longer than what follows ends the list; what came before still counts.
        {"too long", join({icon(8, 8, 1), {64, 64, 7, 7}}), true, 8, 1},
        {"too long alone", {1000, 1000, 1, 2, 3}, false, 0, 0},
        {"zero size", join({{0, 5}, icon(16, 16, 1)}), false, 0, 0},
        {"negative", {-1, -1, 1}, false, 0, 0},
        {"side past the limit", {2000, 1, 0}, false, 0, 0},
        // Xlib widens each 32-bit value to a long; only the low 32 bits are the value.
        {"widened", {long(0xffffffff00000002), 2, 9, 9, 9, 9}, true, 2, 9},
        {"a lone width", {16}, false, 0, 0},
        {"empty", {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        ClientIcon picked;
        bool found = PickClientIcon(c.values.data(), c.values.size(), 32, &picked);
        EXPECT_EQ(found, c.found) << c.what;
        // Without an icon there are no pixels, and front() on an empty vector is undefined.
        if (!found || !c.found)
            continue;
        EXPECT_EQ(picked.width, c.side) << c.what;
        // Holds because every icon the table expects to be found is square.
        EXPECT_EQ(picked.pixels.size(), size_t(c.side) * size_t(c.side)) << c.what;
        EXPECT_EQ(picked.pixels.front(), c.colour) << c.what;
    }
}

TEST(X11Startup, ValuesAreQuotedAndEscapedWhereTheyWouldBreakTheMessage) {
    // Quotes go around a value with a space, a quote or a backslash, and inside them the last two
    // get a backslash in front. An equals sign needs none, since the first one after the key
    // already ends the key.
    struct Case {
        const char* value;
        const char* written;
    } cases[] = {
        {"plain", "plain"},
        {"two words", "\"two words\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir", "\"C:\\\\dir\""},
        {"a=b", "a=b"},
    };
    for (const Case& c : cases) {
        std::string message = StartupMessage("new", {{"ID", "x"}, {"NAME", c.value}});
        EXPECT_EQ(message, std::string("new: ID=x NAME=") + c.written) << c.value;
        // Reading the message back shows that the escapes are undone, not only that they are
        // written as expected.
        std::string type;
        std::map<std::string, std::string> fields;
        ASSERT_TRUE(ParseStartupMessage(message, &type, &fields)) << message;
        EXPECT_EQ(type, "new");
        EXPECT_EQ(fields["NAME"], c.value) << message;
    }
    // A key without a value is left out rather than sent empty.
    EXPECT_EQ(StartupMessage("remove", {{"ID", "x"}, {"ICON", ""}}), "remove: ID=x");
    std::string type;
    std::map<std::string, std::string> fields;
    EXPECT_FALSE(ParseStartupMessage("new: NAME=\"open", &type, &fields)) << "an open quote";
    // Without a colon there is no type, so the text is refused as a whole.
    EXPECT_FALSE(ParseStartupMessage("no type here", &type, &fields));
}

TEST(X11Startup, AMessageGoesInChunksOfTwentyBytesEndingWithItsNul) {
    auto joined = [](const std::vector<std::string>& chunks) {
        std::string all;
        for (const std::string& chunk : chunks)
            all += chunk;
        return all;
    };
    // 19 characters and the NUL fill one chunk exactly; one more needs a second.
    std::vector<std::string> one = StartupChunks("remove: ID=12345678");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], std::string("remove: ID=12345678") + '\0');
    // Now the text alone fills the 20 bytes of the first chunk. The second carries only the
    // closing NUL, padded with 19 more.
    std::vector<std::string> two = StartupChunks("remove: ID=123456789");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], std::string("\0", 1) + std::string(19, '\0'));

    // A long value runs across several chunks, each 20 bytes, and reads back whole from them.
    std::string name(90, 'n');
    // The space forces the value into quotes, so the quoting is carried across the chunk borders
    // too.
    name[40] = ' ';
    std::string message = StartupMessage("new", {{"ID", "velmora/a/1-2-h_TIME3"}, {"NAME", name}});
    std::vector<std::string> chunks = StartupChunks(message);
    // The 1 is for the NUL and the 19 rounds up: a message of 127 characters takes (127 + 1 + 19)
    // / 20 = 7 chunks.
    ASSERT_EQ(chunks.size(), (message.size() + 1 + 19) / 20);
    for (const std::string& chunk : chunks)
        EXPECT_EQ(chunk.size(), 20u);
    std::string all = joined(chunks);
    EXPECT_EQ(all.find('\0'), message.size()) << "no NUL before the end";
    std::string type;
    std::map<std::string, std::string> fields;
    // c_str() makes the parser's input end at the first NUL, which leaves out the padding of the
    // last chunk.
    ASSERT_TRUE(ParseStartupMessage(all.c_str(), &type, &fields));
    EXPECT_EQ(fields["NAME"], name);
    EXPECT_EQ(fields["ID"], "velmora/a/1-2-h_TIME3");
}

TEST(X11Startup, IdsAreUniquePerLaunchAndCarryTheTime) {
    // The space and the slash in the name become underscores, so the name cannot add a
    // slash-separated part to the id. The time comes last, behind _TIME.
    std::string id = StartupId("my app/x", 7, 4242, "host name", 123456);
    EXPECT_EQ(id, "velmora/my_app_x/7-4242-host_name_TIME123456");
    // Only the second argument differs, and it alone must be enough to keep two ids apart.
    EXPECT_NE(StartupId("app", 8, 4242, "h", 1), StartupId("app", 9, 4242, "h", 1));
}
