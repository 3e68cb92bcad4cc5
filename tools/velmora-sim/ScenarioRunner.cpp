/*
 * Runs a scenario, a text of one command per line, against a simulated desktop session and writes
 * an answer for each command. Execute() splits a line into words, looks up the first one in the
 * table from Commands(), checks the argument count and whether a running dock is needed, then
 * calls the entry's function, which usually leads to a method of the runner. A std::exception
 * thrown along the way becomes an `error:` line, and the scenario goes on. The session is made on
 * first need by Display(), so other applications and windows can exist before Start() runs the
 * dock, and Quit() takes it all down. Commands that change what the dock sees mostly settle before
 * they answer, so that the next line finds a dock at rest.
 */
#include "ScenarioRunner.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <utility>

#include "Alert.h"
#include "AppDefs.h"
#include "BootMapping.h"
#include "Handler.h"
#include "Looper.h"
#include "Menu.h"
#include "Roster.h"
#include "ScriptedAnswers.h"
#include "SimSession.h"
#include "TrackerService.h"
#include "app/VelmoraApp.h"
#include "dock/BackWindow.h"
#include "icons/VelmoraWindow.h"
#include "watcher/AppWatcherWindow.h"
#include "watcher/MinimizedWindow.h"

namespace {

// Used between AddIcon(), which sends it, and ScenarioHandler, which passes messages with another
// code on to BHandler.
constexpr uint32 kScenarioAddIcon = FourCC("sADD");

// Adds icons in the dock bar's own thread, as the settings loader does while the bar is
// built: with the bar locked and no alert for a big picture.
class ScenarioHandler : public BHandler {
public:
    ScenarioHandler() : BHandler("scenario") {}
    void MessageReceived(BMessage* message) override {
        if (message->what != kScenarioAddIcon) {
            BHandler::MessageReceived(message);
            return;
        }
        BackWindow* bar = velmora_app()->backWindow;
        const char* picture = message->GetString("picture", "");
        const char* target = message->GetString("target", "");
        // The flag is raised just for this call and ends up false whatever it was before. Both
        // assignments run in the bar's thread, so no other message to the bar is handled between
        // them.
        bar->loadingSettings = true;
        bar->AddIcon(picture, target);
        bar->loadingSettings = false;
        // Releases ScenarioRunner::AddIcon(), which waits in the runner's thread for this reply.
        // It has to come after the icon is added, or the runner would go on too early.
        message->SendReply(B_NO_REPLY);
    }
};

std::string Json(const std::string& text) {
    std::ostringstream out;
    out << '"';
    // Bytes are taken as unsigned so that those of multi-byte UTF-8 characters (0x80 and up) do
    // not turn negative and pass for control characters. They are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out << "\\\"";
            break;
        case '\\':
            out << "\\\\";
            break;
        case '\n':
            out << "\\n";
            break;
        case '\t':
            out << "\\t";
            break;
        default:
            if (c < 0x20)
                out << "\\u" << std::hex << std::setw(4) << std::setfill('0') << int(c) << std::dec;
            else
                out << c;
        }
    }
    out << '"';
    return out.str();
}

// Uses the stream's default format, which has up to six significant digits and no trailing zeros:
// 1023 gives `1023` and 0.5 gives `0.5`, so whole coordinates look like integers in the listings.
std::string Number(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// A rectangle as a JSON array of its edges: [left, top, right, bottom].
std::string JsonFrame(BRect r) {
    return "[" + Number(r.left) + ", " + Number(r.top) + ", " + Number(r.right) + ", " +
           Number(r.bottom) + "]";
}

// std::stof stops quietly at the first character it cannot use, so the count of used characters is
// compared with the length: `12px` uses 2 of 4 and is refused. An empty word or a value out of
// range makes std::stof itself throw, which Execute() reports as well.
float ParseFloat(const std::string& word) {
    size_t used = 0;
    float value = std::stof(word, &used);
    if (used != word.size())
        throw std::invalid_argument("not a number: " + word);
    return value;
}

// Base 0 lets the prefix choose the base: `0x1f` is 31, `010` is octal and gives 8, `10` is ten.
// As in ParseFloat(), characters left over make the word invalid.
long ParseInteger(const std::string& word) {
    size_t used = 0;
    long value = std::stol(word, &used, 0);
    if (used != word.size())
        throw std::invalid_argument("not a whole number: " + word);
    return value;
}

// Puts the working folder in front of a relative path and leaves an absolute one alone. The text
// is only joined: `..` stays in it, and whether the file exists is not looked at.
std::string AbsoluteHostPath(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        throw std::runtime_error("cannot read the working folder");
    return std::string(cwd) + "/" + path;
}

// As a command's maxArguments it means no upper limit, since no word count can exceed it.
constexpr size_t kOpen = SIZE_MAX;
// More than help text: Execute() writes `ok` for the commands whose answer column holds this
// string, and for no others.
constexpr const char* kOk = "`ok`";
constexpr const char* kJsonLines = "JSON lines, then `end`";

// Reads four words from `first` on without a bounds check, so the caller must know they are there.
// For `screen` the table demands exactly four arguments, which are words 1 to 4.
BRect RectAt(const std::vector<std::string>& words, size_t first) {
    return BRect(ParseFloat(words[first]), ParseFloat(words[first + 1]),
                 ParseFloat(words[first + 2]), ParseFloat(words[first + 3]));
}

BPoint PointAt(const std::vector<std::string>& words, size_t first) {
    return BPoint(ParseFloat(words[first]), ParseFloat(words[first + 1]));
}

// The line after its first word, which starts at the command's name.
std::string RestOfLine(const std::string& line, const std::string& name) {
    // For the line `  echo hi` and the name `echo` this gives ` hi`: the spaces before the name go
    // with it, the one after it stays for the caller to strip.
    return line.substr(line.find(name) + name.size());
}

// Markdown's code spans as plain text, for a terminal.
std::string Plain(const std::string& markdown) {
    std::string text;
    for (char c : markdown)
        if (c != '`')
            text += c;
    return text;
}

// Words filled into lines of at most 100 characters, each after an indent of four spaces.
std::string Indented(const std::string& text) {
    std::string out, line;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        // 96 characters plus the indent make 100. With 90 in the line, a word of 5 still fits (90
        // + 1 + 5 = 96) and one of 6 starts a new line. A word longer than 96 is not broken and
        // gets a line to itself.
        if (!line.empty() && line.size() + 1 + word.size() > 96) {
            out += "    " + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + "    " + line + "\n";
}

// A table cell: a bar would end the cell, even inside a code span.
std::string Cell(const std::string& markdown) {
    std::string cell;
    for (char c : markdown)
        cell += c == '|' ? std::string("\\|") : std::string(1, c);
    return cell;
}

// Made by Start(), attached to the bar, and deleted by Quit(); null in between sessions. Being
// global, it allows for one running dock per process.
ScenarioHandler* gHandler = nullptr;

} // namespace

ScenarioRunner::ScenarioRunner(std::ostream& out) : fOut(out) {}

ScenarioRunner::~ScenarioRunner() {
    // Quit() has already dropped the session when the scenario ended with `quit` or Run() reached
    // the end of the input, so this is for a runner destroyed before that.
    if (fSession)
        Quit();
}

// Splits at blanks outside quotes. A quote may open or close inside a word, so `a"b c"d` is the
// single word `ab cd`. A carriage return counts as a blank, which lets lines with CRLF endings
// through.
std::vector<std::string> ScenarioRunner::Split(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        // The character after a backslash is taken as it is, within quotes and outside them: `\"`
        // is a quote and `\n` is just the letter n. A backslash that ends the line has nothing to
        // escape and stands for itself.
        if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == '"') {
            quoted = !quoted;
            // Noted at the quote itself and not at the first character after it, so that `""`
            // counts as an empty word and does not vanish.
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        throw std::invalid_argument("a quote is not closed");
    if (inWord)
        words.push_back(word);
    return words;
}

// A session alone is not enough: `app` and `window` create one through Display() while no dock
// runs in it yet.
void ScenarioRunner::RequireStarted(const char* command) const {
    if (!fSession || !fSession->AppRunning())
        throw std::invalid_argument(std::string(command) + " needs a started dock (start)");
}

// Gives the display, creating the session on the first call. fScreen and fHome are read at that
// moment, which is why `home` is refused once a session exists and why SetScreen() has to tell an
// existing display itself.
SimDisplay& ScenarioRunner::Display() {
    if (!fSession) {
        fSession = std::make_unique<SimSession>(fScreen, fHome);
        // Switched on here, ahead of StartApp(), so that what the dock asks for its very first
        // windows is recorded too.
        fSession->Display().RecordWindowRequests(true);
    }
    return fSession->Display();
}

// In a BRect the width is right minus left, so `0 0 1023 767` has the width 1023 and covers 1024
// columns. The smallest frame accepted is one like `0 0 1 1`.
void ScenarioRunner::SetScreen(BRect frame) {
    if (!frame.IsValid() || frame.Width() < 1 || frame.Height() < 1)
        throw std::invalid_argument("the screen must have a size");
    // Kept even when a session exists, so that a session created later starts with the same
    // screen.
    fScreen = frame;
    if (fSession)
        fSession->Display().SetScreenFrame(frame);
}

void ScenarioRunner::Start() {
    if (fSession && fSession->AppRunning())
        throw std::invalid_argument("already started");
    // Called for its side effect: it creates the session that the next line uses, unless an
    // earlier command has done so.
    Display();
    if (fSession->StartApp([] { return new VelmoraApplication(); }) != B_OK)
        throw std::runtime_error("the dock did not start in time");
    BackWindow* bar = velmora_app()->backWindow;
    gHandler = new ScenarioHandler;
    // AddHandler() needs a locked looper. Once attached, the handler gets its messages in the
    // bar's own thread, which is the point of having it.
    if (bar->Lock()) {
        bar->AddHandler(gHandler);
        bar->Unlock();
    }
    fSession->Settle();
}

// Stops the application first, then frees what depended on it. The status is kept and thrown as an
// error only at the end, so that a dock which fails to quit in time still leaves the runner
// without a session, handler or remembered teams.
void ScenarioRunner::Quit() {
    if (!fSession)
        return;
    status_t status = fSession->StopApp();
    // The bar deleted the handler's looper; the handler itself is ours.
    delete gHandler;
    gHandler = nullptr;
    fSession.reset();
    // The team ids came from the display of the session that has just gone, so a later `window`
    // must not find them by signature.
    fApps.clear();
    if (status != B_OK)
        throw std::runtime_error("the dock did not quit in time");
}

void ScenarioRunner::AddIcon(const std::string& picture, const std::string& target) {
    BMessage request(kScenarioAddIcon);
    request.AddString("picture", AbsoluteHostPath(picture).c_str());
    request.AddString("target", target.c_str());
    BMessage reply;
    // Passing a reply object makes the call wait until ScenarioHandler answers, so the bar has run
    // its own AddIcon() by the time the command returns. There is no Settle() here; drawing that
    // follows may still be under way.
    if (BMessenger(gHandler).SendMessage(&request, &reply) != B_OK)
        throw std::runtime_error("the dock bar did not take the icon");
}

std::string ScenarioRunner::LabelJson() {
    BackWindow* bar = velmora_app()->backWindow;
    BRect frame;
    std::string text;
    // Frame and text are copied under the window's lock, so they belong together, and the JSON is
    // built after the unlock. If the lock fails, the line is still written, with a default
    // rectangle and an empty text.
    if (bar->nameLabelWindow->Lock()) {
        frame = bar->nameLabelWindow->Frame();
        text = bar->nameLabelText.Std();
        bar->nameLabelWindow->Unlock();
    }
    std::ostringstream out;
    out << "{\"label\": true, \"frame\": " << JsonFrame(frame) << ", \"text\": " << Json(text)
        << "}";
    return out.str();
}

void ScenarioRunner::PressKey(const std::string& name) {
    // The named keys carry the platform's key codes; a character types itself (key 0: the
    // display's keyboard names the key that types it).
    struct NamedKey {
        const char* name;
        char byte;
        int32 key;
    };
    static const NamedKey kKeys[] = {
        {"left", B_LEFT_ARROW, 0x61},
        {"right", B_RIGHT_ARROW, 0x63},
        {"up", B_UP_ARROW, 0x57},
        {"down", B_DOWN_ARROW, 0x62},
        {"tab", B_TAB, 0x26},
        {"space", B_SPACE, 0x5e},
        {"enter", B_ENTER, 0x47},
        {"escape", B_ESCAPE, 0x01},
        {"backspace", B_BACKSPACE, 0x1e},
        {"delete", B_DELETE, 0x34},
    };
    std::string bytes;
    int32 key = 0;
    uint32 modifiers = 0;
    std::string base = name;
    // The prefix has six characters, so `shift+a` leaves `a` with the modifier set. A bare
    // `shift+` has nothing after it, is kept whole and ends as an unknown key.
    if (base.rfind("shift+", 0) == 0 && base.size() > 6) {
        modifiers = 0x1;
        base = base.substr(6);
    }
    for (const NamedKey& k : kKeys)
        if (base == k.name) {
            bytes = std::string(1, k.byte);
            key = k.key;
        }
    // No named key matched, so the word must be exactly one character, whose length the first byte
    // tells: below 0x80 one byte, from 0xe0 three, from 0xf0 four, otherwise two. `é` (0xc3 0xa9)
    // expects 2 bytes and has 2, so it is typed; `ab` expects 1 and has 2, so it is refused.
    if (bytes.empty()) {
        // One character, which may take several bytes in UTF-8.
        size_t length = base.empty() ? 0
                                     : (uint8(base[0]) < 0x80    ? 1
                                        : uint8(base[0]) >= 0xf0 ? 4
                                        : uint8(base[0]) >= 0xe0 ? 3
                                                                 : 2);
        if (length == 0 || base.size() != length)
            throw std::invalid_argument("unknown key: " + name +
                                        " (left, right, up, down, tab, space, enter, escape, "
                                        "backspace, delete, shift+NAME or one character)");
        bytes = base;
    }
    if (!fSession->Display().PressKey(bytes.c_str(), key, modifiers))
        throw std::runtime_error("no window has the focus");
    fSession->Settle();
}

void ScenarioRunner::DragTo(BPoint where) {
    SimDisplay& display = fSession->Display();
    uint32 buttons;
    BPoint start;
    display.GetPointer(&start, &buttons);
    // The comparison is exact: a second button held as well (mask 3) is refused just like no
    // button.
    if (buttons != 1)
        throw std::invalid_argument("drag-to needs the primary button held (buttons 1)");
    // The window that took the press must be handling it before the pointer moves, or the
    // press would find the pointer gone and count as a click.
    SimSession::WaitFor([&] { return display.IsHandlingPress(); }, 2000000);
    // The drag is started from where the button went down, by one pixel to the right, and only
    // then does the pointer jump to the target. A direct jump could leave the window before it had
    // noticed a drag.
    display.MovePointer(start + BPoint(1, 0));
    bool started = SimSession::WaitFor([&] { return display.IsDragging(); }, 2000000);
    display.MovePointer(where);
    display.SetButtons(0);
    fSession->Settle();
    // Reported only after the move, the release and the settling, so that a drag that failed does
    // not leave the button held for the commands that follow.
    if (!started)
        throw std::runtime_error("no drag started; the button was released at the point");
}

// What a running dock makes of a change (a new window's tile) is done before the answer.
void ScenarioRunner::SettleIfStarted() {
    if (fSession && fSession->AppRunning())
        fSession->Settle();
}

void ScenarioRunner::AddApp(const std::vector<std::string>& words) {
    if (words.size() < 2)
        throw std::invalid_argument("usage: app SIGNATURE [background] [icon PICTURE]");
    uint32 flags = 0;
    std::string icon;
    // The options may come in either order, and `icon` takes the next word along. `icon` as the
    // last word has no picture to take and ends in the usage error.
    for (size_t i = 2; i < words.size(); i++) {
        if (words[i] == "background")
            flags |= B_BACKGROUND_APP;
        else if (words[i] == "icon" && i + 1 < words.size())
            icon = AbsoluteHostPath(words[++i]);
        else
            throw std::invalid_argument("usage: app SIGNATURE [background] [icon PICTURE]");
    }
    // The result is either a team id or, when negative, an error status, so a single value serves
    // for both. AddClientWindow() is read the same way in AddWindow().
    team_id team = Display().AddClientApp(words[1].c_str(), flags, icon.c_str());
    if (team < 0)
        throw std::runtime_error("cannot add " + words[1] + ": " + strerror_status(team));
    // Lets later `window` commands name the application by its signature instead of the id.
    fApps[words[1]] = team;
    SettleIfStarted();
    fOut << team << "\n";
}

// Whatever is not one of the two words counts as shown. AddWindow() passes `shown`, `minimized` or
// `hidden` and nothing else, so no misspelt state gets here.
static SimDisplay::ClientState ParseClientState(const std::string& word) {
    if (word == "minimized")
        return SimDisplay::ClientState::Minimized;
    if (word == "hidden")
        return SimDisplay::ClientState::Hidden;
    return SimDisplay::ClientState::Shown;
}

void ScenarioRunner::AddWindow(const std::vector<std::string>& words) {
    const char* usage =
        "usage: window APP TITLE L T R B [shown|minimized|hidden] [class=CLASS[/INSTANCE]]";
    // The line is read from its end, since the title may be several words. `end` is one past the
    // last word not yet used. In `window 3 My Doc 0 0 99 49 minimized class=Foo/bar` it goes from
    // 10 to 9 after the class and to 8 after the state; the edges are then words 4 to 7 and the
    // title words 2 and 3.
    size_t end = words.size();
    std::string windowClass, instance;
    if (end > 0 && words[end - 1].rfind("class=", 0) == 0) {
        windowClass = words[--end].substr(6);
        // Split at the first slash: `Foo/bar` gives the class `Foo` and the instance `bar`. The
        // instance is copied before resize() cuts it off. Without a slash the instance stays
        // empty.
        size_t slash = windowClass.find('/');
        if (slash != std::string::npos) {
            instance = windowClass.substr(slash + 1);
            windowClass.resize(slash);
        }
    }
    std::string state = "shown";
    if (end > 0 &&
        (words[end - 1] == "shown" || words[end - 1] == "minimized" || words[end - 1] == "hidden"))
        state = words[--end];
    // The title is every word between the application and the four edges.
    if (end < 7)
        throw std::invalid_argument(usage);
    // At least seven words are left here: the command, the application, one title word and four
    // edges. The title's words are joined by single spaces, so repeated spaces survive only inside
    // quotes.
    std::string title;
    for (size_t i = 2; i < end - 4; i++)
        title += (i > 2 ? " " : "") + words[i];
    BRect frame(ParseFloat(words[end - 4]), ParseFloat(words[end - 3]), ParseFloat(words[end - 2]),
                ParseFloat(words[end - 1]));
    team_id team;
    // Three ways to name the application, tried in this order: a signature added by `app`, another
    // signature looked up in the roster, and a team id. A slash tells a signature from a number; a
    // word with neither a slash nor an entry in fApps must parse as an integer, or ParseInteger()
    // throws.
    if (fApps.count(words[1]))
        team = fApps[words[1]];
    else if (words[1].find('/') != std::string::npos)
        team = be_roster->TeamFor(words[1].c_str());
    else
        team = team_id(ParseInteger(words[1]));
    int32 token = Display().AddClientWindow(team, title.c_str(), frame, ParseClientState(state),
                                            windowClass.c_str(), instance.c_str());
    if (token < 0)
        throw std::runtime_error("cannot add the window: " + std::string(strerror_status(token)));
    SettleIfStarted();
    fOut << token << "\n";
}

// Without a session there can be no such window either, so both cases give the same error.
// SetOtherWindowState() does likewise.
void ScenarioRunner::CloseOtherWindow(const std::string& token) {
    if (!fSession || fSession->Display().RemoveClientWindow(int32(ParseInteger(token))) != B_OK)
        throw std::invalid_argument("no other application's window " + token);
    SettleIfStarted();
}

void ScenarioRunner::SetOtherWindowState(const std::string& token, SimDisplay::ClientState state) {
    if (!fSession ||
        fSession->Display().SetClientWindowState(int32(ParseInteger(token)), state) != B_OK)
        throw std::invalid_argument("no other application's window " + token);
    SettleIfStarted();
}

void ScenarioRunner::ListOthers() {
    // Writes nothing without a session. The closing `end` comes from the `others` command itself,
    // so the listing is complete even then. ListRequests() works the same way.
    if (!fSession)
        return;
    for (const SimDisplay::ClientWindowSnapshot& w : fSession->Display().ClientWindows()) {
        fOut << "{\"token\": " << w.token << ", \"team\": " << w.team
             << ", \"title\": " << Json(w.title.Std()) << ", \"frame\": " << JsonFrame(w.frame)
             << ", \"level\": " << w.level
             << ", \"minimized\": " << (w.minimized ? "true" : "false") << ", \"asked\": [";
        for (size_t i = 0; i < w.asked.size(); i++)
            fOut << (i ? ", " : "") << Json(w.asked[i]);
        fOut << "]}\n";
    }
}

// Alerts are listed with their texts: the window's title alone does not say what it asks.
static std::map<int32, std::string> AlertTexts() {
    // Keyed by the window's id in the display, the same id that WindowInfo carries, so that
    // ListWindows() can match a text to its window.
    std::map<int32, std::string> texts;
    for (int32 i = 0; BWindow* window = be_app->WindowAt(i); i++) {
        // Locking has a time limit, so a window whose thread is busy does not hold up the listing.
        // Such a window is passed over, and an alert among them is then listed without its text.
        if (BLooper::_LockLooper(window, 100000) != B_OK)
            continue;
        if (BAlert* alert = dynamic_cast<BAlert*>(window))
            texts[alert->_ServerWindow()] = alert->Text();
        window->Unlock();
    }
    return texts;
}

void ScenarioRunner::ListWindows() {
    int32 z = 0;
    std::map<int32, std::string> alertTexts = AlertTexts();
    // The label gets an extra line of its own, written just before the object of the window it
    // belongs to. That line does not count for `z`, which numbers the window objects from 0 at the
    // bottom of the stack.
    int32 labelWindow = velmora_app()->backWindow->nameLabelWindow->_ServerWindow();
    for (const SimDisplay::WindowInfo& w : fSession->Display().Windows()) {
        if (w.id == labelWindow)
            fOut << LabelJson() << "\n";
        fOut << "{\"id\": " << w.id << ", \"title\": " << Json(w.title.Std())
             << ", \"frame\": " << JsonFrame(w.frame)
             << ", \"visible\": " << (w.visible ? "true" : "false") << ", \"look\": " << w.look
             << ", \"feel\": " << w.feel << ", \"flags\": " << w.flags
             << ", \"shaped\": " << (w.shaped ? "true" : "false")
             << ", \"shape_area\": " << w.shapeArea << ", \"z\": " << z++
             << ", \"moves\": " << w.moves << ", \"resizes\": " << w.resizes;
        if (alertTexts.count(w.id))
            fOut << ", \"alert\": " << Json(alertTexts[w.id]);
        std::vector<OpenMenuItem> items;
        // True just for a window that shows an open menu, so the `menu` key is absent on the
        // others. Separators carry no label or mark.
        if (open_menu_items(w.id, &items)) {
            fOut << ", \"menu\": [";
            for (size_t i = 0; i < items.size(); i++) {
                fOut << (i ? ", " : "");
                if (items[i].separator)
                    fOut << "{\"separator\": true}";
                else
                    fOut << "{\"label\": " << Json(items[i].label)
                         << ", \"marked\": " << (items[i].marked ? "true" : "false") << "}";
            }
            fOut << "]";
        }
        // Icons are windows of their own here. The one whose id matches adds its position in the
        // bar, counted from 0; other windows get no `icon` key.
        BackWindow* bar = velmora_app()->backWindow;
        for (int32 i = 0; i < bar->CountIcons(); i++)
            if (bar->IconAt(i)->_ServerWindow() == w.id)
                fOut << ", \"icon\": " << i;
        fOut << "}\n";
    }
    ListTiles();
}

void ScenarioRunner::ListRequests() {
    if (!fSession)
        return;
    for (const SimDisplay::WindowRequest& r : fSession->Display().TakeWindowRequests()) {
        fOut << "{\"id\": " << r.id << ", \"request\": " << Json(r.request)
             << ", \"title\": " << Json(r.title.Std()) << ", \"frame\": " << JsonFrame(r.frame)
             << ", \"shown\": " << (r.shown ? "true" : "false") << ", \"look\": " << r.look
             << ", \"feel\": " << r.feel << ", \"flags\": " << r.flags
             << ", \"workspaces\": " << r.workspaces;
        // These keys are written only with the kind of request they describe. A reader of the
        // listing must not expect `shaped`, `shape_area` or `popup` on other requests.
        if (r.request == "shape")
            fOut << ", \"shaped\": " << (r.shaped ? "true" : "false")
                 << ", \"shape_area\": " << r.shapeArea;
        if (r.request == "popup")
            fOut << ", \"popup\": " << (r.popup ? "true" : "false");
        fOut << "}\n";
    }
}

void ScenarioRunner::ListAlerts() {
    for (const AlertRecord& alert : AlertLog::All()) {
        fOut << "{\"title\": " << Json(alert.title) << ", \"text\": " << Json(alert.text)
             << ", \"buttons\": [";
        for (size_t i = 0; i < alert.buttons.size(); i++)
            fOut << (i ? ", " : "") << Json(alert.buttons[i]);
        fOut << "], \"answer\": " << alert.answer << "}\n";
    }
    // This listing writes its own `end`, unlike ListWindows(), ListOthers() and ListRequests(),
    // whose table entries add it. The `alerts` entry therefore must not write another.
    fOut << "end\n";
}

int32 ScenarioRunner::FindDockWindow(const std::string& word) {
    // A word made up of digits is an id and is not compared with titles, so a window titled `42`
    // has to be given by its id. Ids are compared as text, which spares a conversion that could
    // overflow, but `007` does not match the id 7.
    bool isId = !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
    std::vector<int32> found;
    for (const SimDisplay::WindowInfo& w : fSession->Display().Windows())
        if (isId ? std::to_string(w.id) == word : w.title.Std() == word)
            found.push_back(w.id);
    if (found.empty())
        throw std::invalid_argument(std::string("no window of the dock ") +
                                    (isId ? "has the id " : "is titled ") + word);
    // Titles need not be unique. Picking one of several would make the scenario depend on the
    // stacking order, so the caller is asked for an id.
    if (found.size() > 1)
        throw std::invalid_argument(std::to_string(found.size()) + " windows are titled " + word +
                                    "; give the id of one (windows)");
    return found[0];
}

void ScenarioRunner::PressCloseButton(const std::string& window) {
    // The window was found a moment ago, but the dock runs in other threads and may have closed it
    // since; a false result covers that case.
    if (!fSession->Display().CloseWindow(FindDockWindow(window)))
        throw std::invalid_argument("the window " + window + " is gone");
    fSession->Settle();
}

void ScenarioRunner::Drop(const std::vector<std::string>& words) {
    BMessage drop(B_SIMPLE_DATA);
    // Words 1 and 2 are the point and the paths start at word 3. The table demands three
    // arguments, so there is at least one path.
    for (size_t i = 3; i < words.size(); i++) {
        entry_ref ref(AbsoluteHostPath(words[i]).c_str());
        drop.AddRef("refs", &ref);
    }
    fSession->Display().DropMessage(drop, BPoint(ParseFloat(words[1]), ParseFloat(words[2])));
    fSession->Settle();
}

void ScenarioRunner::Send(const std::string& c) {
    if (c.size() != 4)
        throw std::invalid_argument("a command code has four characters");
    // The first character goes into the highest byte: `dAIW` is 0x64, 0x41, 0x49, 0x57 and gives
    // 0x64414957. The casts to uint8 keep a byte of 0x80 or more from spreading its sign over the
    // higher bytes.
    uint32 code = uint32(uint8(c[0])) << 24 | uint32(uint8(c[1])) << 16 | uint32(uint8(c[2])) << 8 |
                  uint32(uint8(c[3]));
    // Sent without waiting for a reply and without settling, so `ok` does not mean the bar has
    // handled it. A scenario that looks at the effect needs `settle` in between.
    BMessenger(velmora_app()->backWindow).SendMessage(code);
}

void ScenarioRunner::ListTiles() {
    WatcherWindow* watcher = velmora_app()->watcherWindow;
    // Without a watcher window, or when it cannot be locked, no tile lines are written and the
    // window listing just ends. The lock is held through the loop because the tiles belong to the
    // watcher's thread.
    if (!watcher || !watcher->Lock())
        return;
    for (int32 i = 0; i < watcher->previewList.CountItems(); i++) {
        // The cast is not checked at run time, so previewList must hold nothing but MinimizedView
        // objects.
        auto* tile = static_cast<MinimizedView*>(watcher->previewList.ItemAt(i));
        BRect f = tile->Frame();
        fOut << "{\"tile\": true, \"windowID\": " << tile->windowID
             << ", \"displayName\": " << Json(tile->displayName.Std())
             << ", \"signature\": " << Json(tile->signature.Std())
             << ", \"expanded\": " << (tile->expanded ? "true" : "false")
             << ", \"frame\": " << JsonFrame(f) << "}\n";
    }
    watcher->Unlock();
}

const std::vector<ScenarioRunner::Command>& ScenarioRunner::Commands() {
    using R = ScenarioRunner;
    // Built once, on first use. An entry holds the name, the arguments, the answer, the help text,
    // the least and greatest argument count, whether a started dock is needed, and the function to
    // run. Dispatch, usage errors and help all read this table, so a new command needs just an
    // entry here. One whose answer is not kOk must write its answer itself.
    static const std::vector<Command> commands = {
        {"screen", "L T R B", kOk,
         "the main screen's frame; before `start` it sets the screen the dock starts on "
         "(default `0 0 1023 767`), after it the screen changes and every window hears of it",
         4, 4, false, [](R& r, const Line& l) { r.SetScreen(RectAt(l.words, 1)); }},
        {"home", "DIR", kOk,
         "the host folder `/boot` maps to (before `start`, `app` and `window`; default a fresh "
         "temporary folder, removed at the end). `/boot/home` is `DIR/home`, the settings "
         "folder `DIR/home/config/settings`",
         1, 1, false,
         [](R& r, const Line& l) {
             if (r.fSession)
                 throw std::invalid_argument("home must come before start, app and window");
             r.fHome = AbsoluteHostPath(l.words[1]);
         }},
        {"start", "", kOk, "starts the dock and waits until it is at rest", 0, 0, false,
         [](R& r, const Line&) { r.Start(); }},
        {"app", "SIGNATURE [background] [icon PICTURE]", "team id",
         "another application runs (see Other applications); `background` sets `B_BACKGROUND_APP`, "
         "`icon` gives "
         "its file a picture (relative to the working folder). A signature already running "
         "(the Tracker's, `application/x-vnd.Be-TRAK`) answers that team",
         1, kOpen, false, [](R& r, const Line& l) { r.AddApp(l.words); }},
        {"window", "APP TITLE L T R B [shown|minimized|hidden] [class=CLASS[/INSTANCE]]", "token",
         "a window of another application: APP is a team id or a signature given to `app` (or "
         "running, as the Tracker's); TITLE is every word up to the four edges (quotes keep "
         "repeated spaces); shown by default; `class=` gives the class and instance X11 reads "
         "from `WM_CLASS`, which a desktop entry's `StartupWMClass` names",
         6, kOpen, false, [](R& r, const Line& l) { r.AddWindow(l.words); }},
        {"close-window", "TOKEN", kOk,
         "the application closes that window itself; `error:` when there is none", 1, 1, false,
         [](R& r, const Line& l) { r.CloseOtherWindow(l.words[1]); }},
        {"hide-window", "TOKEN", kOk,
         "the application hides that window itself: off screen, level 1, not minimized; "
         "`error:` when there is none",
         1, 1, false,
         [](R& r, const Line& l) {
             r.SetOtherWindowState(l.words[1], SimDisplay::ClientState::Hidden);
         }},
        {"minimize-window", "TOKEN", kOk,
         "the application minimizes that window itself: off screen, level 1, minimized; "
         "`error:` when there is none",
         1, 1, false,
         [](R& r, const Line& l) {
             r.SetOtherWindowState(l.words[1], SimDisplay::ClientState::Minimized);
         }},
        {"show-window", "TOKEN", kOk,
         "the application shows that window itself: on screen, level 0, and at the front with "
         "the focus when it was off screen; `error:` when there is none",
         1, 1, false,
         [](R& r, const Line& l) {
             r.SetOtherWindowState(l.words[1], SimDisplay::ClientState::Shown);
         }},
        {"others", "", kJsonLines,
         "one object per window of the other applications, bottom of the stack first "
         "(see Listings)",
         0, 0, false,
         [](R& r, const Line&) {
             r.ListOthers();
             r.fOut << "end\n";
         }},
        {"add-icon", "PICTURE TARGET", kOk,
         "the dock bar adds an icon in its own thread, as a loaded settings file would (no "
         "alert); a relative PICTURE is taken from the working folder",
         2, 2, true, [](R& r, const Line& l) { r.AddIcon(l.words[1], l.words[2]); }},
        {"pointer", "X Y", kOk, "moves the pointer to a screen point", 2, 2, true,
         [](R& r, const Line& l) { r.fSession->Display().MovePointer(PointAt(l.words, 1)); }},
        {"buttons", "MASK", kOk,
         "holds the buttons (1 primary, 2 secondary, 4 tertiary); `0` releases them", 1, 1, true,
         [](R& r, const Line& l) {
             long mask = ParseInteger(l.words[1]);
             if (mask < 0 || mask > 7)
                 throw std::invalid_argument("buttons are 1, 2 and 4, or 0 to release");
             r.fSession->Display().SetButtons(uint32(mask));
         }},
        {"workspace", "N", kOk, "switches to workspace N", 1, 1, true,
         [](R& r, const Line& l) {
             r.fSession->Display().SwitchWorkspace(int32(ParseInteger(l.words[1])));
         }},
        {"click", "X Y", kOk,
         "moves the pointer to X Y, presses the primary button, waits (at most 2 s) until the "
         "window under the pointer has taken the press off its queue and looked at the buttons "
         "(or is done with it), releases and settles; `error:` when no window is there",
         2, 2, true,
         [](R& r, const Line& l) {
             if (!r.fSession->Display().Click(PointAt(l.words, 1)))
                 throw std::runtime_error("no window under the pointer took the press");
             r.fSession->Settle();
         }},
        {"key", "NAME", kOk,
         "types one key into the focused window (see Keys) and settles: `left`, `right`, `up`, "
         "`down`, `tab`, `space`, `enter`, `escape`, `backspace`, `delete`, any single "
         "character, or `shift+NAME`; `error:` for another name or when no window has the focus",
         1, 1, true, [](R& r, const Line& l) { r.PressKey(l.words[1]); }},
        {"close-button", "WINDOW", kOk,
         "asks a window of the dock to close as its title bar's close button does "
         "(`B_QUIT_REQUESTED` through the window) and settles; WINDOW is an `id` from `windows` "
         "(a whole number) or a title; `error:` when no window, or more than one, answers to it",
         1, 1, true, [](R& r, const Line& l) { r.PressCloseButton(l.words[1]); }},
        {"wheel", "DY", kOk,
         "turns the wheel DY steps (positive is down) over the window under the pointer and "
         "settles: `B_MOUSE_WHEEL_CHANGED` with `be:wheel_delta_y`, `be:wheel_delta_x` 0, "
         "`where`, `screen_where`, `buttons`, `when`; nothing when no window of the dock is "
         "there",
         1, 1, true,
         [](R& r, const Line& l) {
             r.fSession->Display().Wheel(ParseFloat(l.words[1]));
             r.fSession->Settle();
         }},
        {"drag-to", "X Y", kOk,
         "with the primary button held on an icon: waits until the icon handles the press, "
         "nudges the pointer one pixel (which starts the drag), moves to X Y and releases "
         "there; `error:` when no drag started",
         2, 2, true, [](R& r, const Line& l) { r.DragTo(PointAt(l.words, 1)); }},
        {"drop", "X Y PATH...", kOk,
         "drops every PATH (host paths; relative to the working folder) at once at the screen "
         "point, as another program's drag of those files would: one `B_SIMPLE_DATA` message "
         "with a `refs` entry per PATH, in order; then settles",
         3, kOpen, true, [](R& r, const Line& l) { r.Drop(l.words); }},
        {"label", "", "JSON line", "the name label: `frame` and `text` (the name it last showed)",
         0, 0, true, [](R& r, const Line&) { r.fOut << r.LabelJson() << "\n"; }},
        {"answer", "N", kOk,
         "the alert on screen, or the next one shown, is answered with button N", 1, 1, false,
         [](R&, const Line& l) {
             long button = ParseInteger(l.words[1]);
             if (button < 0 || button > 2)
                 throw std::invalid_argument("an alert has buttons 0 to 2");
             // Queued and not applied on the spot, so the line can stand before the command that
             // raises the alert, even before `start`. `panel` and `menu` work in the same way.
             ScriptedAnswers::QueueAlert(int32(button));
         }},
        {"panel", "PATH | cancel", kOk,
         "the file panel on screen, or the next one shown, chooses PATH (a host path; relative "
         "to the working folder) or is cancelled",
         1, 1, false,
         [](R&, const Line& l) {
             // The bare word is taken as the choice to cancel. A file with that name can still be
             // chosen as `./cancel`.
             if (l.words[1] == "cancel")
                 ScriptedAnswers::QueuePanel(std::nullopt);
             else
                 ScriptedAnswers::QueuePanel(AbsoluteHostPath(l.words[1]));
         }},
        {"menu", "LABEL | none", kOk,
         "the pop-up menu on screen, or the next one shown, chooses the item LABEL (one word, "
         "quoted or not, or else the rest of the line as typed) or closes without a choice",
         1, kOpen, false,
         [](R&, const Line& l) {
             // The raw line is needed because Split() drops quotes and repeated spaces. For `menu
             // Open  With` the label keeps both inner spaces; for the single word `menu "Open
             // With"` the split form is used instead, without its quotes.
             std::string label = RestOfLine(l.text, "menu");
             label.erase(0, label.find_first_not_of(' '));
             if (l.words.size() == 2 && l.words[1] == "none")
                 ScriptedAnswers::QueueMenu(std::nullopt);
             else
                 ScriptedAnswers::QueueMenu(l.words.size() == 2 ? l.words[1] : label);
         }},
        {"send", "CODE", kOk,
         "posts a bare four-character command to the dock bar, as a button would (`send dAIW`)", 1,
         1, true, [](R& r, const Line& l) { r.Send(l.words[1]); }},
        {"alerts", "", kJsonLines,
         "every alert shown so far, in order: `title`, `text`, `buttons`, `answer` (-1 while "
         "open)",
         0, 0, false, [](R& r, const Line&) { r.ListAlerts(); }},
        {"wait", "MS", kOk, "sleeps", 1, 1, false,
         [](R&, const Line& l) {
             long ms = ParseInteger(l.words[1]);
             if (ms < 0 || ms > 600000)
                 throw std::invalid_argument("wait takes 0 to 600000 milliseconds");
             std::this_thread::sleep_for(std::chrono::milliseconds(ms));
         }},
        {"settle", "", kOk,
         "waits until the dock is at rest: no looper has a message queued or in hand, no thread "
         "runs or waits out a time, no pulse or loop is due after a change, and the screen did "
         "not change across the last look (at most 5 s; `docs/architecture.md`, \"When the "
         "program is at rest\")",
         0, 0, true,
         [](R& r, const Line&) {
             // The other commands that settle ignore the result and answer anyway. This one
             // reports it, so a scenario that depends on rest should ask for it here.
             if (!r.fSession->Settle())
                 throw std::runtime_error("still busy after 5 seconds");
         }},
        {"windows", "", kJsonLines,
         "one object per window of the dock, bottom of the stack first, then one per tile of "
         "the window watcher (see Listings)",
         0, 0, true,
         [](R& r, const Line&) {
             r.ListWindows();
             r.fOut << "end\n";
         }},
        {"requests", "", kJsonLines,
         "what the dock asked of its own windows since the last `requests`, oldest first, each "
         "with what the window was then (see Listings)",
         0, 0, false,
         [](R& r, const Line&) {
             r.ListRequests();
             r.fOut << "end\n";
         }},
        {"desktop", "RRGGBB | gradient", kOk,
         "the desktop behind the windows: one colour (hexadecimal), as a real desktop's "
         "background, or the default gradient",
         1, 1, true,
         [](R& r, const Line& l) {
             if (l.words[1] == "gradient") {
                 r.fSession->Display().SetDesktopGradient();
                 return;
             }
             size_t used = 0;
             unsigned long rgb = 0;
             // std::stoul throws when the word does not begin with a number. Catching that and
             // setting `used` to 0 leads to the same colour message as a word that is merely too
             // short or too long.
             try {
                 rgb = std::stoul(l.words[1], &used, 16);
             } catch (const std::exception&) {
                 used = 0;
             }
             // Six characters, all of them used: `ff8000` passes with 6 of 6, `12345g` stops after
             // 5, and `fff` is used up but has just 3.
             if (used != l.words[1].size() || used != 6)
                 throw std::invalid_argument("a colour is six hexadecimal digits: " + l.words[1]);
             r.fSession->Display().SetDesktopColor(uint32(rgb));
         }},
        {"shot", "FILE.png", kOk, "the screen as pixels", 1, 1, true,
         [](R& r, const Line& l) {
             status_t status = r.fSession->Display().WriteScreenshot(l.words[1].c_str());
             if (status != B_OK)
                 throw std::runtime_error("cannot write " + l.words[1] + ": " +
                                          strerror_status(status));
         }},
        {"opened", "", "paths, then `end`", "every entry the Tracker was asked to open, in order",
         0, 0, false,
         [](R& r, const Line&) {
             for (const std::string& path : RecordingOpener::Opened())
                 r.fOut << path << "\n";
             r.fOut << "end\n";
         }},
        {"echo", "TEXT", "TEXT", "marks a place in a long scenario", 0, kOpen, false,
         [](R& r, const Line& l) {
             // Taken from the raw line, so quotes and repeated spaces come out as typed. One
             // space, the separator, is removed; further ones remain as indentation. The line has
             // still gone through Split(), so an unclosed quote is an error here too.
             std::string text = RestOfLine(l.text, "echo");
             if (!text.empty() && text[0] == ' ')
                 text.erase(0, 1);
             r.fOut << text << "\n";
         }},
        {"help", "", "lines, then `end`",
         "these commands with their answers and what they do, as `velmora-sim help` writes "
         "them",
         0, 0, false,
         [](R& r, const Line&) {
             WriteHelp(r.fOut, false);
             r.fOut << "end\n";
         }},
        {"quit", "", kOk, "asks the dock to quit, waits for it and ends the runner", 0, 0, false,
         [](R& r, const Line&) {
             // The flag is set after Quit() has returned. If the dock does not quit in time, the
             // exception skips it, an `error:` line is written and the runner goes on reading.
             r.Quit();
             r.fQuitting = true;
         }},
    };
    return commands;
}

std::string ScenarioRunner::Usage(const Command& command) {
    std::string usage, forms = command.arguments;
    for (size_t at = 0;;) {
        // Only a bar with spaces around it separates forms, so `[shown|minimized|hidden]` stays in
        // one piece. For `panel` with `PATH | cancel` the first bar is at 4, which gives `panel
        // PATH`; the search goes on at 7 and adds ` | panel cancel`. For the last form npos serves
        // as the length and takes the rest.
        size_t bar = forms.find(" | ", at);
        std::string form = forms.substr(at, bar == std::string::npos ? bar : bar - at);
        usage += (at ? " | " : "") + std::string(command.name) + (form.empty() ? "" : " " + form);
        if (bar == std::string::npos)
            return usage;
        at = bar + 3;
    }
}

void ScenarioRunner::WriteHelp(std::ostream& out, bool markdown) {
    if (markdown)
        out << "| command | answer | does |\n|---|---|---|\n";
    for (const Command& command : Commands()) {
        std::string usage = Usage(command);
        if (markdown) {
            // Each form of the command is a code span of its own: `panel PATH` / `panel cancel`.
            std::string forms = "`" + usage + "`", between = " | " + std::string(command.name);
            // Replaces just the three characters of the bar and its spaces, so the command's name
            // after it stays. Each replacement removes one match of `between`, which is what ends
            // the loop.
            size_t at;
            while ((at = forms.find(between)) != std::string::npos)
                forms.replace(at, 3, "` / `");
            out << "| " << Cell(forms) << " | " << Cell(command.answer) << " | "
                << Cell(command.help) << " |\n";
        } else {
            std::string answer = Plain(command.answer);
            // Pads the usage so that answers start at column 48: `start` has 5 characters and gets
            // 43 spaces. A usage of 48 or more is followed by two spaces and pushes its answer to
            // the right.
            out << usage << std::string(usage.size() < 48 ? 48 - usage.size() : 2, ' ') << answer
                << "\n"
                << Indented(Plain(command.help));
        }
    }
}

// Carries out one line and returns false only after a successful `quit`. Failures do not end the
// scenario: they are written as an answer, and the result is true.
bool ScenarioRunner::Execute(const std::string& line) {
    try {
        std::vector<std::string> words = Split(line);
        // Blank lines and comments get no answer at all, so a program that reads one answer per
        // line it sends must not wait for one here.
        if (words.empty() || words[0][0] == '#')
            return true;
        const std::vector<Command>& commands = Commands();
        auto command = std::find_if(commands.begin(), commands.end(),
                                    [&](const Command& c) { return words[0] == c.name; });
        if (command == commands.end())
            throw std::invalid_argument("unknown command: " + words[0]);
        size_t arguments = words.size() - 1;
        // The limits do not count the command's name. The check comes before the one for a started
        // dock, so a wrong count gives the usage in either case. Functions in the table index
        // their words without further checks and rely on it.
        if (arguments < command->minArguments || arguments > command->maxArguments)
            throw std::invalid_argument("usage: " + Usage(*command));
        // Entries that reach for fSession or velmora_app() directly depend on this test, so a new
        // command of that kind must set needsDock to true.
        if (command->needsDock)
            RequireStarted(command->name);
        command->run(*this, Line{words, line});
        if (command->answer == std::string(kOk))
            fOut << "ok\n";
    } catch (const std::exception& e) {
        // Follows whatever the command had already written, so a listing that fails midway ends
        // with this line in place of its `end`.
        fOut << "error: " << e.what() << "\n";
    }
    // Without the flush, a program that drives the runner through a pipe could wait for an answer
    // still sitting in the buffer.
    fOut.flush();
    // Reads the flag and clears it in one step, so the runner can take further lines after a
    // `quit`.
    return !std::exchange(fQuitting, false);
}

// Returns 0 after `quit` or at the end of the input, and 1 when the dock does not stop at the end.
// Errors of single commands show only in the output and do not change the result.
int ScenarioRunner::Run(std::istream& in) {
    std::string line;
    while (std::getline(in, line))
        if (!Execute(line))
            return 0;
    try {
        Quit();
    } catch (const std::exception& e) {
        fOut << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
