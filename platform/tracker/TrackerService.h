// The Tracker, the system's file manager, as the kits see it: a running application with
// the signature "application/x-vnd.Be-TRAK" that opens the entries sent to it in a refs
// message and empties the Trash when asked. An entry of an application that runs already
// brings its windows to the front instead (RunningApplications.h), unless the message asks
// for a new copy (B_LAUNCH_NEW_COPY). What opening means belongs to the display: the
// simulator records every request; a desktop hands it to the desktop's own opener.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Looper.h"

class TrackerService : public BLooper {
public:
    class Opener {
    public:
        virtual ~Opener() = default;
        // Opens an entry as a double-click would.
        virtual status_t Open(const char* platformPath) = 0;
        // Opens an entry with the application preferred for a type (or the type itself
        // when no entry is given).
        virtual status_t OpenWithType(const char* type, const char* platformPath) = 0;
        virtual status_t EmptyTrash() = 0;
    };

    // Starts the service and makes it known to the roster; also takes the launches of types
    // that no running application claims.
    static TrackerService* Start(std::unique_ptr<Opener> opener);
    // Stops the running service, if any.
    static void Stop();

    void MessageReceived(BMessage* message) override;

    static constexpr const char* kSignature = "application/x-vnd.Be-TRAK";

private:
    explicit TrackerService(std::unique_ptr<Opener> opener);
    ~TrackerService() override;
    // Tells the user, in an alert, that an entry (or a type) could not be opened, and why.
    void TellOpenFailed(const char* what, status_t why);

    std::unique_ptr<Opener> fOpener;
    team_id fTeam;
};

// The simulator's opener: it opens nothing and remembers everything it was asked.
class RecordingOpener : public TrackerService::Opener {
public:
    status_t Open(const char* platformPath) override;
    status_t OpenWithType(const char* type, const char* platformPath) override;
    status_t EmptyTrash() override;

    // Every entry asked to be opened, in order, as a path.
    static std::vector<std::string> Opened();
    // For each of those, the type it was opened with, or empty for a plain open.
    static std::vector<std::string> OpenedTypes();
    static int32 TrashEmptied();
    static void Reset();

private:
    static std::mutex sLock;
    static std::vector<std::string> sOpened;
    static std::vector<std::string> sOpenedTypes;
    static int32 sTrashEmptied;
};
