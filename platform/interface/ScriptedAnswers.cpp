/*
 * Keeps queues of prepared answers for alerts, panels and menus, and a log of alerts. An answer
 * and its question may arrive in either order: queueing an answer and registering a waiting
 * callback both end in Offer, which runs the callback registered for that kind, if there is one.
 * One mutex guards the queues, the callbacks and the log.
 */
#include "ScriptedAnswers.h"

#include <deque>
#include <map>
#include <mutex>

namespace {
std::mutex gLock;
std::deque<int32> gAlerts;
std::deque<std::optional<std::string>> gPanels;
std::deque<std::optional<std::string>> gMenus;
std::map<ScriptedAnswers::Kind, std::function<bool()>> gWaiting;
std::vector<AlertRecord> gAlertLog;

// Offers the queue to a question that is open; runs outside the lock, since answering posts
// to the question's window.
void Offer(ScriptedAnswers::Kind kind) {
    std::function<bool()> waiting;
    {
        std::lock_guard<std::mutex> guard(gLock);
        auto it = gWaiting.find(kind);
        if (it == gWaiting.end())
            return;
        // Copied so that it stays usable if ClearWaiting erases the entry, and so that a callback
        // calling a Take function does not lock gLock twice.
        waiting = it->second;
    }
    waiting();
}

// False means the queue is empty; a queued nullopt still returns true, so an answer without a
// value differs from no answer.
template <typename T> bool Take(std::deque<T>& queue, T* value) {
    std::lock_guard<std::mutex> guard(gLock);
    if (queue.empty())
        return false;
    *value = std::move(queue.front());
    queue.pop_front();
    return true;
}
} // namespace

namespace ScriptedAnswers {

void QueueAlert(int32 button) {
    {
        std::lock_guard<std::mutex> guard(gLock);
        gAlerts.push_back(button);
    }
    // gLock must be released by now, since Offer locks it and std::mutex is not recursive.
    Offer(Kind::Alert);
}

bool TakeAlert(int32* button) {
    return Take(gAlerts, button);
}

void QueuePanel(std::optional<std::string> path) {
    {
        std::lock_guard<std::mutex> guard(gLock);
        gPanels.push_back(std::move(path));
    }
    Offer(Kind::Panel);
}

bool TakePanel(std::optional<std::string>* path) {
    return Take(gPanels, path);
}

void QueueMenu(std::optional<std::string> label) {
    {
        std::lock_guard<std::mutex> guard(gLock);
        gMenus.push_back(std::move(label));
    }
    Offer(Kind::Menu);
}

bool TakeMenu(std::optional<std::string>* label) {
    return Take(gMenus, label);
}

void Clear() {
    std::lock_guard<std::mutex> guard(gLock);
    gAlerts.clear();
    gPanels.clear();
    gMenus.clear();
    // Open questions are forgotten too, but the alert log stays.
    gWaiting.clear();
}

void SetWaiting(Kind kind, std::function<bool()> answerFromQueue) {
    {
        std::lock_guard<std::mutex> guard(gLock);
        gWaiting[kind] = std::move(answerFromQueue);
    }
    Offer(kind);
}

void ClearWaiting(Kind kind) {
    std::lock_guard<std::mutex> guard(gLock);
    gWaiting.erase(kind);
}

} // namespace ScriptedAnswers

namespace AlertLog {

int32 Add(const AlertRecord& record) {
    std::lock_guard<std::mutex> guard(gLock);
    gAlertLog.push_back(record);
    return int32(gAlertLog.size() - 1);
}

void SetAnswer(int32 index, int32 answer) {
    std::lock_guard<std::mutex> guard(gLock);
    // An index kept from before a Clear can lie past the end, and is then ignored.
    if (index >= 0 && size_t(index) < gAlertLog.size())
        gAlertLog[size_t(index)].answer = answer;
}

std::vector<AlertRecord> All() {
    std::lock_guard<std::mutex> guard(gLock);
    return gAlertLog;
}

void Clear() {
    std::lock_guard<std::mutex> guard(gLock);
    gAlertLog.clear();
}

} // namespace AlertLog
