#include "ScenarioRunner.h"

#include <chrono>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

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
        bar->loadingSettings = true;
        bar->AddIcon(picture, target);
        bar->loadingSettings = false;
        message->SendReply(B_NO_REPLY);
    }
};

std::string Json(const std::string& text) {
    std::ostringstream out;
    out << '"';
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

float ParseFloat(const std::string& word) {
    size_t used = 0;
    float value = std::stof(word, &used);
    if (used != word.size())
        throw std::invalid_argument("not a number: " + word);
    return value;
}

long ParseInteger(const std::string& word) {
    size_t used = 0;
    long value = std::stol(word, &used, 0);
    if (used != word.size())
        throw std::invalid_argument("not a whole number: " + word);
    return value;
}

std::string AbsoluteHostPath(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        throw std::runtime_error("cannot read the working folder");
    return std::string(cwd) + "/" + path;
}

ScenarioHandler* gHandler = nullptr;

} // namespace

ScenarioRunner::ScenarioRunner(std::ostream& out) : fOut(out) {}

ScenarioRunner::~ScenarioRunner() {
    if (fSession)
        Quit();
}

std::vector<std::string> ScenarioRunner::Split(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == '"') {
            quoted = !quoted;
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

void ScenarioRunner::RequireStarted(const char* command) const {
    if (!fSession || !fSession->AppRunning())
        throw std::invalid_argument(std::string(command) + " needs a started dock (start)");
}

SimDisplay& ScenarioRunner::Display() {
    if (!fSession)
        fSession = std::make_unique<SimSession>(fScreen, fHome);
    return fSession->Display();
}

void ScenarioRunner::Start() {
    if (fSession && fSession->AppRunning())
        throw std::invalid_argument("already started");
    Display();
    if (fSession->StartApp([] { return new VelmoraApplication(); }) != B_OK)
        throw std::runtime_error("the dock did not start in time");
    BackWindow* bar = velmora_app()->backWindow;
    gHandler = new ScenarioHandler;
    if (bar->Lock()) {
        bar->AddHandler(gHandler);
        bar->Unlock();
    }
    fSession->Settle();
}

void ScenarioRunner::Quit() {
    if (!fSession)
        return;
    status_t status = fSession->StopApp();
    // The bar deleted the handler's looper; the handler itself is ours.
    delete gHandler;
    gHandler = nullptr;
    fSession.reset();
    fApps.clear();
    if (status != B_OK)
        throw std::runtime_error("the dock did not quit in time");
}

void ScenarioRunner::AddIcon(const std::string& picture, const std::string& target) {
    BMessage request(kScenarioAddIcon);
    request.AddString("picture", AbsoluteHostPath(picture).c_str());
    request.AddString("target", target.c_str());
    BMessage reply;
    if (BMessenger(gHandler).SendMessage(&request, &reply) != B_OK)
        throw std::runtime_error("the dock bar did not take the icon");
}

std::string ScenarioRunner::LabelJson() {
    BackWindow* bar = velmora_app()->backWindow;
    BRect frame;
    std::string text;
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
    if (base.rfind("shift+", 0) == 0 && base.size() > 6) {
        modifiers = 0x1;
        base = base.substr(6);
    }
    for (const NamedKey& k : kKeys)
        if (base == k.name) {
            bytes = std::string(1, k.byte);
            key = k.key;
        }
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
    if (buttons != 1)
        throw std::invalid_argument("drag-to needs the primary button held (buttons 1)");
    // The window that took the press must be handling it before the pointer moves, or the
    // press would find the pointer gone and count as a click.
    SimSession::WaitFor([&] { return display.IsHandlingPress(); }, 2000000);
    display.MovePointer(start + BPoint(1, 0));
    bool started = SimSession::WaitFor([&] { return display.IsDragging(); }, 2000000);
    display.MovePointer(where);
    display.SetButtons(0);
    fSession->Settle();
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
    for (size_t i = 2; i < words.size(); i++) {
        if (words[i] == "background")
            flags |= B_BACKGROUND_APP;
        else if (words[i] == "icon" && i + 1 < words.size())
            icon = AbsoluteHostPath(words[++i]);
        else
            throw std::invalid_argument("usage: app SIGNATURE [background] [icon PICTURE]");
    }
    team_id team = Display().AddClientApp(words[1].c_str(), flags, icon.c_str());
    if (team < 0)
        throw std::runtime_error("cannot add " + words[1] + ": " + strerror_status(team));
    fApps[words[1]] = team;
    SettleIfStarted();
    fOut << team << "\n";
}

static SimDisplay::ClientState ParseClientState(const std::string& word) {
    if (word == "minimized")
        return SimDisplay::ClientState::Minimized;
    if (word == "hidden")
        return SimDisplay::ClientState::Hidden;
    return SimDisplay::ClientState::Shown;
}

void ScenarioRunner::AddWindow(const std::vector<std::string>& words) {
    const char* usage = "usage: window APP TITLE L T R B [shown|minimized|hidden]";
    size_t end = words.size();
    std::string state = "shown";
    if (end > 0 &&
        (words[end - 1] == "shown" || words[end - 1] == "minimized" || words[end - 1] == "hidden"))
        state = words[--end];
    // The title is every word between the application and the four edges.
    if (end < 7)
        throw std::invalid_argument(usage);
    std::string title;
    for (size_t i = 2; i < end - 4; i++)
        title += (i > 2 ? " " : "") + words[i];
    BRect frame(ParseFloat(words[end - 4]), ParseFloat(words[end - 3]), ParseFloat(words[end - 2]),
                ParseFloat(words[end - 1]));
    team_id team;
    if (fApps.count(words[1]))
        team = fApps[words[1]];
    else if (words[1].find('/') != std::string::npos)
        team = be_roster->TeamFor(words[1].c_str());
    else
        team = team_id(ParseInteger(words[1]));
    int32 token = Display().AddClientWindow(team, title.c_str(), frame, ParseClientState(state));
    if (token < 0)
        throw std::runtime_error("cannot add the window: " + std::string(strerror_status(token)));
    SettleIfStarted();
    fOut << token << "\n";
}

void ScenarioRunner::ListOthers() {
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
    std::map<int32, std::string> texts;
    for (int32 i = 0; BWindow* window = be_app->WindowAt(i); i++) {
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
        BackWindow* bar = velmora_app()->backWindow;
        for (int32 i = 0; i < bar->CountIcons(); i++)
            if (bar->IconAt(i)->_ServerWindow() == w.id)
                fOut << ", \"icon\": " << i;
        fOut << "}\n";
    }
    ListTiles();
}

void ScenarioRunner::ListTiles() {
    WatcherWindow* watcher = velmora_app()->watcherWindow;
    if (!watcher || !watcher->Lock())
        return;
    for (int32 i = 0; i < watcher->previewList.CountItems(); i++) {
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

bool ScenarioRunner::Execute(const std::string& line) {
    std::vector<std::string> words;
    try {
        words = Split(line);
        if (words.empty() || words[0][0] == '#')
            return true;
        const std::string& command = words[0];
        auto need = [&](size_t count, const char* usage) {
            if (words.size() != count + 1)
                throw std::invalid_argument(std::string("usage: ") + usage);
        };
        if (command == "screen") {
            need(4, "screen L T R B");
            BRect frame(ParseFloat(words[1]), ParseFloat(words[2]), ParseFloat(words[3]),
                        ParseFloat(words[4]));
            if (!frame.IsValid() || frame.Width() < 1 || frame.Height() < 1)
                throw std::invalid_argument("the screen must have a size");
            fScreen = frame;
            if (fSession)
                fSession->Display().SetScreenFrame(frame);
            fOut << "ok\n";
        } else if (command == "home") {
            need(1, "home DIR");
            if (fSession)
                throw std::invalid_argument("home must come before start, app and window");
            fHome = AbsoluteHostPath(words[1]);
            fOut << "ok\n";
        } else if (command == "start") {
            need(0, "start");
            Start();
            fOut << "ok\n";
        } else if (command == "add-icon") {
            need(2, "add-icon PICTURE TARGET");
            RequireStarted("add-icon");
            AddIcon(words[1], words[2]);
            fOut << "ok\n";
        } else if (command == "app") {
            AddApp(words);
        } else if (command == "window") {
            AddWindow(words);
        } else if (command == "close-window") {
            need(1, "close-window TOKEN");
            if (!fSession ||
                fSession->Display().RemoveClientWindow(int32(ParseInteger(words[1]))) != B_OK)
                throw std::invalid_argument("no other application's window " + words[1]);
            SettleIfStarted();
            fOut << "ok\n";
        } else if (command == "others") {
            need(0, "others");
            ListOthers();
            fOut << "end\n";
        } else if (command == "wheel") {
            need(1, "wheel DY");
            RequireStarted("wheel");
            fSession->Display().Wheel(ParseFloat(words[1]));
            fSession->Settle();
            fOut << "ok\n";
        } else if (command == "pointer") {
            need(2, "pointer X Y");
            RequireStarted("pointer");
            fSession->Display().MovePointer(BPoint(ParseFloat(words[1]), ParseFloat(words[2])));
            fOut << "ok\n";
        } else if (command == "buttons") {
            need(1, "buttons MASK");
            RequireStarted("buttons");
            long mask = ParseInteger(words[1]);
            if (mask < 0 || mask > 7)
                throw std::invalid_argument("buttons are 1, 2 and 4, or 0 to release");
            fSession->Display().SetButtons(uint32(mask));
            fOut << "ok\n";
        } else if (command == "workspace") {
            need(1, "workspace N");
            RequireStarted("workspace");
            fSession->Display().SwitchWorkspace(int32(ParseInteger(words[1])));
            fOut << "ok\n";
        } else if (command == "wait") {
            need(1, "wait MS");
            long ms = ParseInteger(words[1]);
            if (ms < 0 || ms > 600000)
                throw std::invalid_argument("wait takes 0 to 600000 milliseconds");
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            fOut << "ok\n";
        } else if (command == "settle") {
            need(0, "settle");
            RequireStarted("settle");
            fOut << (fSession->Settle() ? "ok\n" : "error: still busy after 5 seconds\n");
        } else if (command == "windows") {
            need(0, "windows");
            RequireStarted("windows");
            ListWindows();
            fOut << "end\n";
        } else if (command == "shot") {
            need(1, "shot FILE.png");
            RequireStarted("shot");
            status_t status = fSession->Display().WriteScreenshot(words[1].c_str());
            if (status != B_OK)
                throw std::runtime_error("cannot write " + words[1] + ": " +
                                         strerror_status(status));
            fOut << "ok\n";
        } else if (command == "drag-to") {
            need(2, "drag-to X Y");
            RequireStarted("drag-to");
            DragTo(BPoint(ParseFloat(words[1]), ParseFloat(words[2])));
            fOut << "ok\n";
        } else if (command == "click") {
            need(2, "click X Y");
            RequireStarted("click");
            if (!fSession->Display().Click(BPoint(ParseFloat(words[1]), ParseFloat(words[2]))))
                throw std::runtime_error("no window under the pointer took the press");
            fSession->Settle();
            fOut << "ok\n";
        } else if (command == "key") {
            need(1, "key NAME");
            RequireStarted("key");
            PressKey(words[1]);
            fOut << "ok\n";
        } else if (command == "label") {
            need(0, "label");
            RequireStarted("label");
            fOut << LabelJson() << "\n";
        } else if (command == "answer") {
            need(1, "answer N");
            long button = ParseInteger(words[1]);
            if (button < 0 || button > 2)
                throw std::invalid_argument("an alert has buttons 0 to 2");
            ScriptedAnswers::QueueAlert(int32(button));
            fOut << "ok\n";
        } else if (command == "panel") {
            need(1, "panel PATH | panel cancel");
            if (words[1] == "cancel")
                ScriptedAnswers::QueuePanel(std::nullopt);
            else
                ScriptedAnswers::QueuePanel(AbsoluteHostPath(words[1]));
            fOut << "ok\n";
        } else if (command == "menu") {
            if (words.size() < 2)
                throw std::invalid_argument("usage: menu LABEL | menu none");
            std::string label = line.substr(line.find("menu") + 4);
            label.erase(0, label.find_first_not_of(' '));
            if (words.size() == 2 && words[1] == "none")
                ScriptedAnswers::QueueMenu(std::nullopt);
            else
                ScriptedAnswers::QueueMenu(words.size() == 2 ? words[1] : label);
            fOut << "ok\n";
        } else if (command == "drop") {
            if (words.size() < 4)
                throw std::invalid_argument("usage: drop X Y PATH...");
            RequireStarted("drop");
            BMessage drop(B_SIMPLE_DATA);
            for (size_t i = 3; i < words.size(); i++) {
                entry_ref ref(AbsoluteHostPath(words[i]).c_str());
                drop.AddRef("refs", &ref);
            }
            fSession->Display().DropMessage(drop,
                                            BPoint(ParseFloat(words[1]), ParseFloat(words[2])));
            fSession->Settle();
            fOut << "ok\n";
        } else if (command == "send") {
            need(1, "send CODE");
            RequireStarted("send");
            if (words[1].size() != 4)
                throw std::invalid_argument("a command code has four characters");
            const std::string& c = words[1];
            uint32 code = uint32(uint8(c[0])) << 24 | uint32(uint8(c[1])) << 16 |
                          uint32(uint8(c[2])) << 8 | uint32(uint8(c[3]));
            BMessenger(velmora_app()->backWindow).SendMessage(code);
            fOut << "ok\n";
        } else if (command == "alerts") {
            need(0, "alerts");
            for (const AlertRecord& alert : AlertLog::All()) {
                fOut << "{\"title\": " << Json(alert.title) << ", \"text\": " << Json(alert.text)
                     << ", \"buttons\": [";
                for (size_t i = 0; i < alert.buttons.size(); i++)
                    fOut << (i ? ", " : "") << Json(alert.buttons[i]);
                fOut << "], \"answer\": " << alert.answer << "}\n";
            }
            fOut << "end\n";
        } else if (command == "opened") {
            need(0, "opened");
            for (const std::string& path : RecordingOpener::Opened())
                fOut << path << "\n";
            fOut << "end\n";
        } else if (command == "echo") {
            size_t at = line.find("echo");
            std::string text = line.substr(at + 4);
            if (!text.empty() && text[0] == ' ')
                text.erase(0, 1);
            fOut << text << "\n";
        } else if (command == "quit") {
            need(0, "quit");
            Quit();
            fOut << "ok\n";
            fOut.flush();
            return false;
        } else {
            throw std::invalid_argument("unknown command: " + command);
        }
    } catch (const std::exception& e) {
        fOut << "error: " << e.what() << "\n";
    }
    fOut.flush();
    return true;
}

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
