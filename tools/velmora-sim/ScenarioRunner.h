// Runs the dock on the simulated display, one command per line: the driver writes a line,
// the runner answers (flushed), so a program can converse with it. See docs/velmora-sim.md.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Rect.h"
#include "SimDisplay.h"
#include "SupportDefs.h"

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

    // Every command with its arguments, its answer and what it does, in the order of the
    // command table: as lines for a terminal, or as the Markdown table of docs/velmora-sim.md
    // (scripts/sim-commands-doc puts it there and checks that it is still the same).
    static void WriteHelp(std::ostream& out, bool markdown);

private:
    // A command line: its words, the command's name first, and the line as it was typed for
    // the commands that take the rest of it as it stands.
    struct Line {
        const std::vector<std::string>& words;
        const std::string& text;
    };
    struct Command {
        const char* name;
        // What follows the name; alternative forms are separated by " | ".
        const char* arguments;
        // What the runner writes back, in Markdown; a command that answers "ok" has it
        // written once its handler has returned.
        const char* answer;
        // One line of Markdown.
        const char* help;
        size_t minArguments;
        size_t maxArguments;
        bool needsDock;
        void (*run)(ScenarioRunner& runner, const Line& line);
    };
    // The command table, which the help and the document's list are both made from.
    static const std::vector<Command>& Commands();
    static std::string Usage(const Command& command);

    void Start();
    void Quit();
    // The session, made at the first command that needs the display: other applications
    // declared before start exist when the dock starts.
    SimDisplay& Display();
    void SetScreen(BRect frame);
    void AddApp(const std::vector<std::string>& words);
    void AddWindow(const std::vector<std::string>& words);
    // What another application does to its own window, unasked.
    void CloseOtherWindow(const std::string& token);
    void SetOtherWindowState(const std::string& token, SimDisplay::ClientState state);
    void ListOthers();
    void SettleIfStarted();
    void AddIcon(const std::string& picture, const std::string& target);
    void ListWindows();
    // The window watcher's tiles, in its order, frames in the watcher's coordinates.
    void ListTiles();
    void ListRequests();
    void ListAlerts();
    // One of the dock's windows by its id or by its title, which must be one window's.
    int32 FindDockWindow(const std::string& word);
    void PressCloseButton(const std::string& window);
    void Drop(const std::vector<std::string>& words);
    void DragTo(BPoint where);
    // Types one key into the focused window: a name (left, tab, enter...) or a character.
    void PressKey(const std::string& name);
    void Send(const std::string& code);
    std::string LabelJson();
    void RequireStarted(const char* command) const;

    std::ostream& fOut;
    BRect fScreen{0, 0, 1023, 767};
    std::string fHome;
    std::unique_ptr<SimSession> fSession;
    // The latest team declared with each signature.
    std::map<std::string, team_id> fApps;
    // Set by quit, for Execute to answer that the scenario is over.
    bool fQuitting = false;
};
