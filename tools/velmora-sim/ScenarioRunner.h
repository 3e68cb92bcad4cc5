// Runs the dock on the simulated display, one command per line: the driver writes a line,
// the runner answers (flushed), so a program can converse with it. See docs/velmora-sim.md.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Rect.h"
#include "SupportDefs.h"

class SimDisplay;
class SimSession;

class ScenarioRunner {
public:
    ScenarioRunner(std::ostream& out);
    ~ScenarioRunner();

    // Runs one line; false once the scenario asked to quit.
    bool Execute(const std::string& line);
    // Runs every line of the stream until the end or "quit".
    int Run(std::istream& in);

    // Splits a line into words; double quotes group words, a backslash escapes the next
    // character. Throws std::invalid_argument on an unterminated quote.
    static std::vector<std::string> Split(const std::string& line);

private:
    void Start();
    void Quit();
    // The session, made at the first command that needs the display: other applications
    // declared before start exist when the dock starts.
    SimDisplay& Display();
    void AddApp(const std::vector<std::string>& words);
    void AddWindow(const std::vector<std::string>& words);
    void ListOthers();
    void SettleIfStarted();
    void AddIcon(const std::string& picture, const std::string& target);
    void ListWindows();
    // The window watcher's tiles, in its order, frames in the watcher's coordinates.
    void ListTiles();
    void DragTo(BPoint where);
    // Types one key into the focused window: a name (left, tab, enter...) or a character.
    void PressKey(const std::string& name);
    std::string LabelJson();
    void RequireStarted(const char* command) const;

    std::ostream& fOut;
    BRect fScreen{0, 0, 1023, 767};
    std::string fHome;
    std::unique_ptr<SimSession> fSession;
    // The latest team declared with each signature.
    std::map<std::string, team_id> fApps;
};
