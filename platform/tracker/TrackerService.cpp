/*
 * Runs the Tracker as a looper registered in the application roster, which opens files, types and
 * the Trash through an Opener it is given. Start registers the looper and installs a launch
 * handler that posts requests to it; MessageReceived then either raises an application that
 * already runs or calls the Opener, and reports failures in an alert. RecordingOpener is an Opener
 * that notes what it was asked in lists shared by all its instances, behind one lock.
 */
#include "TrackerService.h"

#include <atomic>
#include <cstring>
#include <filesystem>

#include "Alert.h"
#include "AppDefs.h"
#include "AppRegistry.h"
#include "BootMapping.h"
#include "DisplayBackend.h"
#include "Entry.h"
#include "FindDirectory.h"
#include "LooperState.h"
#include "Path.h"
#include "RunningApplications.h"

namespace {
std::mutex gServiceLock;
TrackerService* gService = nullptr;
BMessenger gServiceMessenger;
} // namespace

// The service takes a team id of its own, apart from the process it runs in, so the roster lists
// it as a separate application; the destructor takes that entry out again.
TrackerService::TrackerService(std::unique_ptr<Opener> opener)
    : BLooper("Tracker"), fOpener(std::move(opener)), fTeam(AppRegistry::NewTeamId()) {}

TrackerService::~TrackerService() {
    AppRegistry::Unregister(fTeam);
}

TrackerService* TrackerService::Start(std::unique_ptr<Opener> opener) {
    // At most one service is current, so an earlier one is ended before the new one registers
    // under the same signature.
    Stop();
    TrackerService* service = new TrackerService(std::move(opener));
    RunningApp app;
    app.team = service->fTeam;
    app.signature = kSignature;
    app.appPath = "/boot/beos/system/Tracker";
    app.looperToken = service->_LooperToken();
    // The looper has to run before it is registered, because the entry carries its thread, which
    // Thread gives only once Run has started it.
    service->Run();
    app.thread = service->Thread();
    AppRegistry::Register(app);
    BMessenger messenger(nullptr, service);
    // Types no running application claims are opened by the Tracker, as a double-click on
    // a file of that type would.
    AppRegistry::SetLaunchHandler(
        [messenger](const char* type, const BMessage* message, team_id* team) -> status_t {
            // The handler only posts a copy of the message, so the status the caller gets tells
            // whether it was delivered, not whether anything opened. A failed open is told later
            // by the looper's alert.
            BMessage request(message ? *message : BMessage(B_REFS_RECEIVED));
            if (type)
                request.AddString("be:launch_type", type);
            RunningApp tracker;
            if (team && AppRegistry::FindBySignature(kSignature, &tracker))
                *team = tracker.team;
            return messenger.SendMessage(&request);
        });
    std::lock_guard<std::mutex> guard(gServiceLock);
    gService = service;
    gServiceMessenger = messenger;
    return service;
}

void TrackerService::Stop() {
    BMessenger messenger;
    {
        // The globals are cleared under the lock, but the lock is released before the looper is
        // waited for below, so a busy looper does not hold up other users of gServiceLock.
        std::lock_guard<std::mutex> guard(gServiceLock);
        messenger = gServiceMessenger;
        gService = nullptr;
        gServiceMessenger = BMessenger();
    }
    AppRegistry::SetLaunchHandler(nullptr);
    BLooper* looper = nullptr;
    // Fails when there is no target, as on the first Start, or when the looper is already gone.
    // Quit must be called with the looper locked, and it ends the looper and deletes it.
    if (messenger.LockTarget()) {
        messenger.Target(&looper);
        if (looper)
            looper->Quit();
    }
}

void TrackerService::MessageReceived(BMessage* message) {
    switch (message->what) {
    case B_TRACKER_CLOSE_ALL:
        // The Tracker's windows on the display (folders it shows) are asked to close.
        if (DisplayBackend* display = DisplayBackend::Current())
            display->QuitClientTeam(fTeam, message->what);
        break;
    case B_REFS_RECEIVED: {
        const char* type = nullptr;
        message->FindString("be:launch_type", &type);
        bool newCopy = false;
        message->FindBool(B_LAUNCH_NEW_COPY, &newCopy);
        entry_ref ref;
        int32 opened = 0;
        // The step runs on continue as well, so a ref that was only brought to front still counts
        // as opened. The type alone is opened below only when the message carried no ref at all.
        for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++, opened++) {
            // An application that runs already comes to the front, as the roster does for
            // one launched again, rather than start a second copy.
            if (!newCopy && RunningApplications::Activate(ref.path.String()))
                continue;
            status_t status = type ? fOpener->OpenWithType(type, ref.path.String())
                                   : fOpener->Open(ref.path.String());
            if (status != B_OK)
                TellOpenFailed(ref.path.String(), status);
        }
        if (opened == 0 && type)
            if (status_t status = fOpener->OpenWithType(type, nullptr); status != B_OK)
                TellOpenFailed(type, status);
        break;
    }
    case B_DELETE_PROPERTY: {
        const char* property = nullptr;
        int32 index;
        // A delete request for any other property, or one without a specifier, is ignored.
        if (message->GetCurrentSpecifier(&index, nullptr, nullptr, &property) == B_OK && property &&
            strcmp(property, "Trash") == 0)
            fOpener->EmptyTrash();
        break;
    }
    default:
        BLooper::MessageReceived(message);
        break;
    }
}

void TrackerService::TellOpenFailed(const char* what, status_t why) {
    // As a double-click in the file manager would, a failed open is said, never passed over.
    BString text("\"");
    text << BPath(what).Leaf() << "\" could not be opened: ";
    switch (why) {
    case B_ENTRY_NOT_FOUND:
        text << "it no longer exists (" << what << ").";
        break;
    case B_LAUNCH_FAILED_APP_NOT_FOUND:
        text << "no program on this system opens it.";
        break;
    default:
        text << strerror_status(why) << ".";
        break;
    }
    BAlert* alert = new BAlert("Open Failed", text.String(), "OK", nullptr, nullptr,
                               B_WIDTH_AS_USUAL, B_STOP_ALERT);
    // With no invoker Go returns at once, so the looper goes on with its other messages while the
    // alert is up.
    alert->Go(nullptr);
}

std::mutex RecordingOpener::sLock;
std::vector<std::string> RecordingOpener::sOpened;
std::vector<std::string> RecordingOpener::sOpenedTypes;
int32 RecordingOpener::sTrashEmptied = 0;

status_t RecordingOpener::Open(const char* platformPath) {
    {
        std::lock_guard<std::mutex> guard(sLock);
        sOpened.push_back(platformPath ? platformPath : "");
        // An empty type keeps the two lists in step: the entry at an index in one belongs to the
        // same request as that index in the other.
        sOpenedTypes.push_back("");
    }
    // Asked, and recorded, but what is not there cannot be opened, as on a desktop.
    return platformPath && BEntry(platformPath).Exists() ? B_OK : B_ENTRY_NOT_FOUND;
}

// Unlike Open, this does not check that the file exists, and a null path, meaning the type alone,
// is recorded as an empty string.
status_t RecordingOpener::OpenWithType(const char* type, const char* platformPath) {
    std::lock_guard<std::mutex> guard(sLock);
    sOpened.push_back(platformPath ? platformPath : "");
    sOpenedTypes.push_back(type ? type : "");
    return B_OK;
}

status_t RecordingOpener::EmptyTrash() {
    {
        std::lock_guard<std::mutex> guard(sLock);
        sTrashEmptied++;
    }
    // The simulated Trash is a folder of the test's own: it is emptied for real, removing
    // links themselves and never what they point to.
    BPath trash;
    if (find_directory(B_TRASH_DIRECTORY, &trash) != B_OK)
        return B_OK;
    std::error_code error;
    // With an error code given, a Trash folder that cannot be opened yields an empty range instead
    // of an exception, and the request still counts as made.
    for (const auto& entry : std::filesystem::directory_iterator(ToHostPath(trash.Path()), error))
        std::filesystem::remove_all(entry.path(), error);
    return B_OK;
}

// Returns a copy made under the lock, so the caller can read it while other threads go on
// recording.
std::vector<std::string> RecordingOpener::Opened() {
    std::lock_guard<std::mutex> guard(sLock);
    return sOpened;
}

int32 RecordingOpener::TrashEmptied() {
    std::lock_guard<std::mutex> guard(sLock);
    return sTrashEmptied;
}

std::vector<std::string> RecordingOpener::OpenedTypes() {
    std::lock_guard<std::mutex> guard(sLock);
    return sOpenedTypes;
}

void RecordingOpener::Reset() {
    std::lock_guard<std::mutex> guard(sLock);
    sOpened.clear();
    sOpenedTypes.clear();
    sTrashEmptied = 0;
}
