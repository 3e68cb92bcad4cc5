// Answers given ahead of time to the kit's modal questions (alerts, file panels, pop-up
// menus), so a scenario or a test can play the user's part without a pointer. Nothing
// queued means a real person answers with the mouse or the keyboard.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../support/SupportDefs.h"

namespace ScriptedAnswers {

// Alerts: the button index to choose.
void QueueAlert(int32 button);
bool TakeAlert(int32* button);
// File panels: the path to choose, or nothing to cancel.
void QueuePanel(std::optional<std::string> path);
bool TakePanel(std::optional<std::string>* path);
// Pop-up menus: the label of the item to choose, or nothing to close without a choice.
void QueueMenu(std::optional<std::string> label);
bool TakeMenu(std::optional<std::string>* label);
void Clear();

// A question already on screen registers how to answer it, so an answer given while it is
// open reaches it at once instead of waiting for the next question.
enum class Kind { Alert, Panel, Menu };
void SetWaiting(Kind kind, std::function<bool()> answerFromQueue);
void ClearWaiting(Kind kind);

} // namespace ScriptedAnswers

// The alerts shown so far, in order, for scenarios and tests to read back.
struct AlertRecord {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    // The index chosen, or -1 while the alert is open.
    int32 answer = -1;
};

namespace AlertLog {
int32 Add(const AlertRecord& record);
void SetAnswer(int32 index, int32 answer);
std::vector<AlertRecord> All();
void Clear();
} // namespace AlertLog
