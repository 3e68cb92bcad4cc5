/*
 * Lays out a modal window with an icon, wrapped text and up to three buttons, and delivers the
 * index of the chosen one. The constructor wraps the text first, because the line count sets the
 * window height, which in turn places the buttons. Both forms of Go store where the answer is to
 * go, then call Open, which logs and shows the alert and registers it for scripted answers. Button
 * presses and scripted answers reach MessageReceived as the same message; it checks the index and
 * calls Answer, which passes the choice on and quits the window.
 */
#include "Alert.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <vector>

#include "Button.h"
#include "Invoker.h"
#include "Screen.h"
#include "ScriptedAnswers.h"
#include "WakeWord.h"

namespace {

constexpr uint32 kAlertChoice = FourCC("_ALC");
constexpr float kWidth = 360;
constexpr float kIconColumn = 52;
constexpr float kButtonHeight = 26;

// Breaks the text into lines that fit the width; explicit newlines are kept, and tabs are
// spaces (some texts use runs of tabs to push words to the next line).
std::vector<std::string> WrapText(const std::string& text, const BFont& font, float width) {
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    std::string paragraph;
    // Two newlines in a row give a paragraph without words, kept as an empty line; empty text
    // gives no lines at all.
    while (std::getline(paragraphs, paragraph)) {
        std::replace(paragraph.begin(), paragraph.end(), '\t', ' ');
        std::istringstream words(paragraph);
        std::string word, line;
        while (words >> word) {
            std::string candidate = line.empty() ? word : line + " " + word;
            // A word wider than the limit stays whole on its own line; without the empty check a
            // blank line would be pushed before it.
            if (!line.empty() && font.StringWidth(candidate.c_str()) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

class AlertView : public BView {
public:
    AlertView(BRect frame, alert_type type, std::vector<std::string> lines)
        : BView(frame, "alert", B_FOLLOW_ALL_SIDES, B_WILL_DRAW), fType(type),
          fLines(std::move(lines)) {
        SetViewColor(B_PANEL_BACKGROUND_COLOR);
    }

    void Draw(BRect) override {
        SetDrawingMode(B_OP_COPY);
        SetHighColor(make_color(200, 200, 205));
        FillRect(BRect(0, 0, kIconColumn - 12, Bounds().bottom));
        if (fType != B_EMPTY_ALERT) {
            // Indexed by alert_type, so the order must follow the enum; the first entry only fills
            // the place of B_EMPTY_ALERT, which the test above keeps out.
            rgb_color colours[] = {{0, 0, 0, 0},
                                   {60, 120, 210, 255},
                                   {230, 180, 30, 255},
                                   {235, 150, 30, 255},
                                   {200, 50, 50, 255}};
            SetHighColor(colours[fType]);
            FillEllipse(BRect(10, 12, 42, 44));
            SetHighColor(255, 255, 255);
            SetDrawingMode(B_OP_OVER);
            BFont font(*be_bold_font);
            font.SetSize(20);
            SetFont(&font);
            const char* mark = fType == B_INFO_ALERT ? "i" : fType == B_IDEA_ALERT ? "*" : "!";
            // 26 is the middle of the ellipse, which spans 10 to 42.
            DrawString(mark, BPoint(26 - StringWidth(mark) / 2, 35));
            // The lines were wrapped and measured in the plain font, so it must be back before the
            // font height is read.
            SetFont(be_plain_font);
        }
        SetHighColor(0, 0, 0);
        SetDrawingMode(B_OP_OVER);
        font_height fh;
        GetFontHeight(&fh);
        float y = 14 + fh.ascent;
        for (const std::string& line : fLines) {
            DrawString(line.c_str(), BPoint(kIconColumn, y));
            // This step must match the one in the constructor's textHeight, or the text no longer
            // fits the height reserved for it.
            y += fh.ascent + fh.descent + fh.leading + 2;
        }
    }

private:
    alert_type fType;
    std::vector<std::string> fLines;
};

} // namespace

// Held through shared pointers by both the thread in Go and the alert, so it outlives whichever
// lets go first.
struct BAlert::Wait {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    int32 which = -1;
};

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width width, alert_type type)
    : BWindow(BRect(0, 0, kWidth, 100), title, B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL,
              B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE |
                  B_ASYNCHRONOUS_CONTROLS),
      fText(text), fType(type) {
    // The count also serves as the index limit into labels, so null labels may only follow the
    // given ones.
    const char* labels[3] = {button0, button1, button2};
    for (const char* label : labels)
        if (label)
            fButtonCount++;

    std::vector<std::string> lines =
        WrapText(fText.Std(), *be_plain_font, kWidth - kIconColumn - 14);
    font_height fh;
    be_plain_font->GetHeight(&fh);
    float textHeight = float(lines.size()) * (fh.ascent + fh.descent + fh.leading + 2);
    // For little text the 56 wins, which clears the icon's lower edge at 44: 56 + 26 + 20 makes a
    // window 102 high.
    float height = std::max(56.0f, 20 + textHeight) + kButtonHeight + 20;
    BRect screen = BScreen().Frame();
    MoveTo(std::round(screen.left + (screen.Width() - kWidth) / 2),
           std::round(screen.top + (screen.Height() - height) / 3));
    ResizeTo(kWidth, height);

    AlertView* view = new AlertView(Bounds(), type, std::move(lines));
    AddChild(view);
    // Buttons line up from the right, the last one given being the rightmost and default.
    float widest = 0;
    for (int32 i = 0; i < fButtonCount; i++)
        widest = std::max(widest, be_plain_font->StringWidth(labels[i]) + 24);
    float right = kWidth - 10;
    // Placed from right to left: with two short labels and B_WIDTH_AS_USUAL, button 1 spans 275 to
    // 350 and button 0 spans 192 to 267, leaving a gap of 8.
    for (int32 i = fButtonCount - 1; i >= 0; i--) {
        float w = be_plain_font->StringWidth(labels[i]) + 24;
        if (width == B_WIDTH_FROM_WIDEST)
            w = widest;
        else if (width == B_WIDTH_AS_USUAL)
            w = std::max(w, 75.0f);
        BMessage* message = new BMessage(kAlertChoice);
        message->AddInt32("which", i);
        BRect frame(right - w, height - kButtonHeight - 10, right, height - 10);
        fButtons[i] = new BButton(frame, labels[i], labels[i], message);
        view->AddChild(fButtons[i]);
        fButtons[i]->SetTarget(this);
        right -= w + 8;
    }
    if (fButtonCount > 0) {
        fButtons[fButtonCount - 1]->MakeDefault(true);
        fButtons[fButtonCount - 1]->MakeFocus(true);
    }
}

BAlert::~BAlert() {
    // The alert owns the invoker given to Go, so the caller must not delete it.
    delete fInvoker;
}

BButton* BAlert::ButtonAt(int32 index) const {
    return index >= 0 && index < fButtonCount ? fButtons[index] : nullptr;
}

void BAlert::Open() {
    AlertRecord record;
    record.title = Title();
    record.text = fText.Std();
    for (int32 i = 0; i < fButtonCount; i++)
        record.buttons.push_back(fButtons[i]->Label());
    // Logged before the window shows, so that Answer has a record to complete however soon the
    // choice comes.
    fRecord = AlertLog::Add(record);
    BMessenger self(this);
    Show();
    // A choice given ahead of time (by a scenario or a test) answers at once.
    ScriptedAnswers::SetWaiting(ScriptedAnswers::Kind::Alert, [self] {
        int32 which;
        if (!ScriptedAnswers::TakeAlert(&which))
            return false;
        BMessage choice(kAlertChoice);
        choice.AddInt32("which", which);
        BMessenger(self).SendMessage(&choice);
        return true;
    });
}

int32 BAlert::Go() {
    std::shared_ptr<Wait> wait = std::make_shared<Wait>();
    // Set before Open, since the answer may come before this thread starts to wait.
    fWait = wait;
    Open();
    // The alert's window must not wait for a wake-up this thread put off.
    WakeDeferredLoopers();
    // The alert deletes itself once answered, so only the shared wait is touched from here.
    std::unique_lock<std::mutex> guard(wait->lock);
    // The done flag covers an answer given before the wait begins, as well as spurious wake-ups.
    wait->answered.wait(guard, [&] { return wait->done; });
    return wait->which;
}

status_t BAlert::Go(BInvoker* invoker) {
    fInvoker = invoker;
    Open();
    return B_OK;
}

void BAlert::MessageReceived(BMessage* message) {
    if (message->what != kAlertChoice) {
        BWindow::MessageReceived(message);
        return;
    }
    int32 which = message->GetInt32("which", -1);
    // A choice of a button that is not there is no choice.
    if (which < 0 || which >= fButtonCount)
        return;
    Answer(which);
}

void BAlert::Answer(int32 which) {
    ScriptedAnswers::ClearWaiting(ScriptedAnswers::Kind::Alert);
    AlertLog::SetAnswer(fRecord, which);
    if (fInvoker) {
        // The choice is added to a copy, leaving the invoker's own message unchanged; without one,
        // an empty message carries it.
        BMessage* base = fInvoker->Message();
        BMessage choice(base ? *base : BMessage());
        choice.AddInt32("which", which);
        fInvoker->Invoke(&choice);
    }
    // The local pointer keeps the mutex alive until the guard has released it, even if the thread
    // in Go has already returned.
    if (std::shared_ptr<Wait> wait = fWait) {
        std::lock_guard<std::mutex> guard(wait->lock);
        wait->which = which;
        wait->done = true;
        wait->answered.notify_all();
    }
    // Comes last because the steps above still use the alert's members.
    Quit();
}
