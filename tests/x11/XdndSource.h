// A program of the tests' own that drops data on a window the way other X programs do, from
// a connection of its own: it enters, moves to a point, drops, and hands the data over when
// the target asks for it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SupportDefs.h"

struct XdndOutcome {
    // The target's answer to the position: whether it would take the drop, and how.
    bool status = false;
    bool accepted = false;
    std::string action;
    // Whether the target asked for the data, in which type.
    std::string askedType;
    // The target's last word on the drop.
    bool finished = false;
    bool finishedAccepted = false;
    std::string finishedAction;
};

// Offers data of the given types (the first is the one handed over) to the target window at
// the root point, asking for the action ("XdndActionCopy"...), and waits for the whole
// exchange within the timeout (microseconds).
XdndOutcome XdndDrop(unsigned long target, int x, int y, const std::vector<std::string>& types,
                     const std::string& data, const char* action = "XdndActionCopy",
                     bigtime_t timeout = 5000000);

// The protocol version a window says it speaks, or -1 when it takes no drops.
int XdndVersionOf(unsigned long window);

// A window of the tests' own, placed by them, that takes drops of URI lists as another program
// would, answering from a thread and a connection of its own.
class XdndTarget {
public:
    struct Seen {
        bool entered = false;
        std::vector<std::string> types;
        int positions = 0;
        std::string action;
        bool left = false;
        bool dropped = false;
        std::string data;
    };

    XdndTarget(int x, int y, int width, int height);
    ~XdndTarget();
    XdndTarget(const XdndTarget&) = delete;
    XdndTarget& operator=(const XdndTarget&) = delete;

    unsigned long Window() const { return fWindow; }
    Seen Get();

private:
    void Run();

    struct _XDisplay* fDisplay = nullptr;
    unsigned long fWindow = 0;
    std::atomic<bool> fQuit{false};
    std::mutex fLock;
    Seen fSeen;
    std::thread fThread;
};
