// A desktop of a test's own: temporary data, config and home folders named by the XDG
// variables (and PATH, for tools the test writes), with helpers that write desktop entries,
// icon themes and programs into them. The variables are put back afterwards.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "IconTheme.h"
#include "Pictures.h"

class DesktopFolders {
public:
    DesktopFolders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-desk-XXXXXX");
        if (mkdtemp(pattern.data()))
            fRoot = pattern;
        for (const char* folder : {"home", "config", "user", "system", "bin"})
            std::filesystem::create_directories(fRoot + "/" + folder);
        // The desktop's file types stay the machine's: the shared-mime-info database is read
        // from the data folders too.
        std::error_code ignored;
        std::filesystem::create_directory_symlink("/usr/share/mime", fRoot + "/system/mime",
                                                  ignored);
        Set("HOME", fRoot + "/home");
        Set("XDG_CONFIG_HOME", fRoot + "/config");
        Set("XDG_DATA_HOME", fRoot + "/user");
        Set("XDG_DATA_DIRS", fRoot + "/system");
        Set("PATH", fRoot + "/bin:/usr/bin:/bin");
        Set("LANG", "C");
        Unset("LC_ALL");
        Unset("LC_MESSAGES");
        IconTheme::Forget();
    }
    ~DesktopFolders() {
        for (const auto& [name, value] : fSaved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        IconTheme::Forget();
        std::error_code ignored;
        std::filesystem::remove_all(fRoot, ignored);
    }

    // Sets an environment variable until the end of the test.
    void Set(const std::string& name, const std::string& value) {
        Keep(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name) {
        Keep(name);
        unsetenv(name.c_str());
    }

    const std::string& Root() const { return fRoot; }
    // The system's and the user's data folders.
    std::string System() const { return fRoot + "/system"; }
    std::string User() const { return fRoot + "/user"; }

    // Writes a file below the root, folders made on the way; returns its path.
    std::string Write(const std::string& relative, const std::string& text) const {
        std::string path = fRoot + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // An application's desktop entry in the system's applications folder.
    std::string App(const std::string& id, const std::string& name, const std::string& exec,
                    const std::string& icon, const std::string& more = "") const {
        return Write("system/applications/" + id,
                     "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
                         "\nIcon=" + icon + "\n" + more);
    }

    // A theme's index.theme: its folders, as "name:Size:Type" ("48x48/apps:48:Fixed",
    // "scalable/apps:96:Scalable" with sizes 1 to 512), and the themes it inherits.
    void Theme(const std::string& base, const std::string& theme,
               const std::vector<std::string>& folders, const std::string& inherits = "") const {
        std::string index = "[Icon Theme]\nName=" + theme + "\n";
        if (!inherits.empty())
            index += "Inherits=" + inherits + "\n";
        std::string names, groups;
        for (const std::string& folder : folders) {
            size_t first = folder.find(':'), second = folder.rfind(':');
            std::string name = folder.substr(0, first);
            names += (names.empty() ? "" : ",") + name;
            groups += "\n[" + name + "]\nSize=" + folder.substr(first + 1, second - first - 1) +
                      "\nType=" + folder.substr(second + 1) + "\n";
            if (folder.substr(second + 1) == "Scalable")
                groups += "MinSize=1\nMaxSize=512\n";
        }
        Write(base + "/icons/" + theme + "/index.theme",
              index + "Directories=" + names + "\n" + groups);
    }

    // A square PNG picture of that size in a theme's folder; returns its path.
    std::string Picture(const std::string& folder, const std::string& file, int size) const {
        std::string path = fRoot + "/" + folder;
        std::filesystem::create_directories(path);
        return WriteDiscPng(path, file, size, 0xff3080c0);
    }

    // An executable script in the test's bin folder, first on PATH.
    std::string Program(const std::string& name, const std::string& script) const {
        std::string path = Write("bin/" + name, "#!/bin/sh\n" + script + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }

private:
    void Keep(const std::string& name) {
        if (fSaved.count(name))
            return;
        const char* value = getenv(name.c_str());
        fSaved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    std::string fRoot;
    std::map<std::string, std::optional<std::string>> fSaved;
};
