// The desktop session's settings as X11 publishes them: the XSETTINGS protocol, a property
// (_XSETTINGS_SETTINGS) on the window that owns _XSETTINGS_S<screen>, which a settings daemon
// (GNOME's, Xfce's, LXDE's) keeps current. Only what the platform asks for is read.
#pragma once

#include <cstddef>
#include <string>

// The string setting of that name ("Net/IconThemeName") in the bytes of an _XSETTINGS_SETTINGS
// property; false when it is not there, is not a string, or the bytes are not well formed.
// Every length is checked against the bytes given.
bool FindXSettingsString(const unsigned char* data, size_t size, const std::string& name,
                         std::string* value);
