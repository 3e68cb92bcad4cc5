// The desktop session's settings through XSETTINGS: the property's bytes as a settings daemon
// writes them, in either byte order, damaged ones refused, and the setting read from a daemon
// of the test's own on the test's X server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "X11Display.h"
#include "X11Settings.h"

// Xlib's macros come after gtest, whose names they would take.
#include <X11/Xlib.h>

namespace {

struct Setting {
    unsigned char type;
    std::string name;
    std::string text; // a string setting's value
};

// The bytes of an _XSETTINGS_SETTINGS property holding the settings.
std::vector<unsigned char> SettingsBytes(const std::vector<Setting>& settings, bool msbFirst) {
    std::vector<unsigned char> bytes;
    auto card = [&](uint32_t value, int size) {
        for (int i = 0; i < size; i++) {
            int shift = msbFirst ? (size - 1 - i) * 8 : i * 8;
            bytes.push_back((unsigned char)(value >> shift));
        }
    };
    auto text = [&](const std::string& value) {
        bytes.insert(bytes.end(), value.begin(), value.end());
        while (bytes.size() % 4)
            bytes.push_back(0);
    };
    bytes = {(unsigned char)(msbFirst ? 1 : 0), 0, 0, 0};
    card(7, 4);
    card(uint32_t(settings.size()), 4);
    for (const Setting& setting : settings) {
        bytes.push_back(setting.type);
        bytes.push_back(0);
        card(uint32_t(setting.name.size()), 2);
        text(setting.name);
        card(3, 4);
        if (setting.type == 0)
            card(1, 4);
        else if (setting.type == 1) {
            card(uint32_t(setting.text.size()), 4);
            text(setting.text);
        } else
            card(0, 4), card(0, 4);
    }
    return bytes;
}

const std::vector<Setting> kSession = {{0, "Net/DoubleClickTime", ""},
                                       {2, "Gtk/Color", ""},
                                       {1, "Net/ThemeName", "Adwaita"},
                                       {1, "Net/IconThemeName", "Papirus-Dark"}};

TEST(XSettings, FindsAStringSettingInEitherByteOrderAndRefusesDamage) {
    for (bool msbFirst : {false, true}) {
        std::vector<unsigned char> bytes = SettingsBytes(kSession, msbFirst);
        std::string value;
        ASSERT_TRUE(FindXSettingsString(bytes.data(), bytes.size(), "Net/IconThemeName", &value));
        EXPECT_EQ(value, "Papirus-Dark");
        EXPECT_FALSE(FindXSettingsString(bytes.data(), bytes.size(), "Net/CursorTheme", &value));
        EXPECT_FALSE(
            FindXSettingsString(bytes.data(), bytes.size(), "Net/DoubleClickTime", &value));
        // Cut anywhere, the bytes name nothing, and nothing is read past them.
        for (size_t cut = 0; cut < bytes.size() - 4; cut++) {
            std::vector<unsigned char> shorter(bytes.begin(), bytes.begin() + long(cut));
            EXPECT_FALSE(
                FindXSettingsString(shorter.data(), shorter.size(), "Net/IconThemeName", &value))
                << cut;
        }
    }
    std::vector<unsigned char> bytes = SettingsBytes(kSession, false);
    bytes[0] = 7;
    std::string value;
    EXPECT_FALSE(FindXSettingsString(bytes.data(), bytes.size(), "Net/IconThemeName", &value));
}

TEST(XSettings, TheDisplayReadsTheSessionsDaemon) {
    std::string error;
    std::unique_ptr<X11Display> display = X11Display::Open(nullptr, &error);
    ASSERT_TRUE(display) << error;
    EXPECT_EQ(display->DesktopSetting("Net/IconThemeName"), "");

    // A settings daemon of the test's own: a window owning the screen's selection, with the
    // settings in its property.
    Display* daemon = XOpenDisplay(nullptr);
    ASSERT_TRUE(daemon);
    int screen = DefaultScreen(daemon);
    Window window = XCreateSimpleWindow(daemon, RootWindow(daemon, screen), 0, 0, 1, 1, 0, 0, 0);
    Atom property = XInternAtom(daemon, "_XSETTINGS_SETTINGS", False);
    std::vector<unsigned char> bytes = SettingsBytes(kSession, false);
    XChangeProperty(daemon, window, property, property, 8, PropModeReplace, bytes.data(),
                    int(bytes.size()));
    std::string selection = "_XSETTINGS_S" + std::to_string(screen);
    XSetSelectionOwner(daemon, XInternAtom(daemon, selection.c_str(), False), window, CurrentTime);
    XSync(daemon, False);
    EXPECT_EQ(display->DesktopSetting("Net/IconThemeName"), "Papirus-Dark");
    EXPECT_EQ(display->DesktopSetting("Net/ThemeName"), "Adwaita");
    XCloseDisplay(daemon);
}

} // namespace
