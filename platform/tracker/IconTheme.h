// The pictures the desktop shows for named icons, found as freedesktop icon themes are
// searched: in the user's theme (the desktop session's, else gtk-icon-theme-name of
// the GTK settings file, else hicolor), through its index.theme directories and the themes it
// inherits, hicolor last, in each icon folder of the data directories ($HOME/.icons,
// $XDG_DATA_HOME/icons, each $XDG_DATA_DIRS/icons), then in GTK's own theme (Adwaita), and last in
// the pixmaps folders. This is what the Tracker gives for an application: the picture its desktop
// entry names.
#pragma once

#include <string>

namespace IconTheme {

// The size every icon of the dock is stored at, which a lookup comes nearest to.
inline constexpr int kDockIconSize = 96;

// The host path of the picture for an icon name (an Icon= value: a name such as "firefox",
// or an absolute path), nearest to size; a scalable SVG is preferred where one fits. Empty
// when the desktop has none. Answers are kept; a change of the environment the lookup reads
// (the data and config folders) starts afresh.
std::string Find(const std::string& iconName, int size = kDockIconSize);

// The theme the desktop session names (on X11 its XSETTINGS "Net/IconThemeName"), which comes
// before the GTK settings file's; empty forgets it.
void SetDesktopThemeName(const std::string& name);

// The theme the lookup starts from.
std::string CurrentThemeName();

// Forgets every answer and every theme read, so files changed since are read again.
void Forget();

} // namespace IconTheme
