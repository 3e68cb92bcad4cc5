// The platform's file system namespace and where it lives on the host.
//
// Everything the system names under "/boot" is a platform path. The backend decides, once at
// start, where that namespace is on the host:
//
// - The simulator gives one host folder (SetBootRoot) and all of /boot lives under it:
//   "/boot/home" is FOLDER/home, the settings directory FOLDER/home/config/settings.
// - A desktop backend maps the user's folders onto the host's own (SetHostMapping):
//     /boot/home/Desktop/Trash   -> the Trash folder (XDG: $XDG_DATA_HOME/Trash/files)
//     /boot/home/Desktop         -> the desktop folder (XDG user-dirs)
//     /boot/home/config/settings -> the settings folder ($XDG_CONFIG_HOME or ~/.config)
//     /boot/home/config          -> OTHER/home/config
//     /boot/home                 -> $HOME
//     /boot (everything else)    -> OTHER, a folder of our own ($XDG_DATA_HOME/velmora/boot)
//   The narrowest rule wins. Until a backend sets anything, this host mapping built from
//   the environment is in force.
//
// Any absolute path outside /boot is the host's own and maps to itself; the host's own
// "/boot", if it has one, is therefore out of reach. Paths are normalised lexically before
// they are mapped (".", ".." and repeated slashes go; ".." never climbs above "/"), so no
// platform path can name a host location outside the folder its rule maps to. Relative paths
// are taken against the process's working directory.
//
// Setting is meant to happen once at start but may be repeated (tests do); reading is safe
// from any thread.
#pragma once

#include <string>

// Simulator mode: all of /boot lives under hostFolder. A null or empty folder returns to the
// host mapping from the environment.
void SetBootRoot(const char* hostFolder);

// Host mode: the user's folders are the host's. Null or empty arguments take the environment's
// defaults; otherRoot receives the parts of /boot that have no host counterpart.
void SetHostMapping(const char* home, const char* configDir, const char* trashDir,
                    const char* desktopDir, const char* otherRoot = nullptr);

// Host mode with every folder taken from the environment (HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME and the XDG user-dirs file); the mapping in force before anything is set.
void SetHostMappingFromEnvironment();

// The simulator's folder, or empty in host mode.
std::string BootRoot();

// Where a platform path is on the host. Null or empty paths give an empty string.
std::string ToHostPath(const char* platformPath);
// The platform path of a host path, by the rule with the longest host folder holding it, or
// the (normalised) path itself when none does.
std::string ToPlatformPath(const char* hostPath);

// Lexical normalisation of an absolute path: no ".", "..", repeated or trailing slashes.
// ".." at the root stays at the root. A relative path is normalised as if it began at "/".
std::string NormalizePath(const std::string& path);
// The last part of a path, after its last slash (the whole of a path without one).
std::string PathLeaf(const std::string& path);
// An absolute platform path: relative paths are taken against the working directory.
std::string AbsolutePlatformPath(const char* path);
// The folder holding a platform path, taken on the host: the parent of /boot/home is the folder
// that holds the user's home on the host (by its platform path, "/home" say), not /boot; the
// parent of /boot is "/". Empty for "/" and for a path whose host folder is the host's root.
std::string PlatformParentPath(const char* platformPath);
// The platform path of the user's pictures folder: XDG_PICTURES_DIR of the user-dirs file in
// the settings folder, or Pictures in the home folder.
std::string PicturesFolder();
// Whether path equals prefix or lies below it, both normalised absolute paths.
bool PathIsWithin(const std::string& path, const std::string& prefix);
