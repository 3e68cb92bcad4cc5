// Every command code of the program, declared once. A code is four characters, the first in
// the most significant byte.
#pragma once

#include "SupportDefs.h"

// Commands of the dock, handled by the dock bar.
constexpr uint32 kAddIconWindow = FourCC("dAIW");
constexpr uint32 kAddIconChosen = FourCC("dAIc");
constexpr uint32 kOpenSettingsWindow = FourCC("dOSW");
constexpr uint32 kCloseAndSave = FourCC("dCIW");
constexpr uint32 kDeleteSettingsFile = FourCC("dApp");
constexpr uint32 kEmptyTrash = FourCC("dETr");
constexpr uint32 kChangeBackground = FourCC("dChB");
constexpr uint32 kAlwaysOnTop = FourCC("dAOT");
constexpr uint32 kNotAlwaysOnTop = FourCC("dNAT");
constexpr uint32 kZoomDistance = FourCC("dIZo");
constexpr uint32 kZoomPower = FourCC("dOZo");
constexpr uint32 kIconSize = FourCC("dISi");
constexpr uint32 kTextSize = FourCC("dFSi");
constexpr uint32 kNamesOnTop = FourCC("dToT");
constexpr uint32 kNamesAtBottom = FourCC("dToB");
constexpr uint32 kNoNames = FourCC("dNoT");

// Commands of one icon, handled by its view.
constexpr uint32 kIconChosen = FourCC("dChI");
constexpr uint32 kShortcutChosen = FourCC("dChS");
constexpr uint32 kModifyIcon = FourCC("dMOI");
constexpr uint32 kModifyShortcut = FourCC("dMOS");
constexpr uint32 kMoveToLeft = FourCC("dMTL");
constexpr uint32 kMoveToRight = FourCC("dMTR");
constexpr uint32 kTogglePrefsIcon = FourCC("dPrI");
constexpr uint32 kToggleTrashIcon = FourCC("dTrI");
constexpr uint32 kRemoveIcon = FourCC("dREM");
// Starts another copy of an application whose windows a click would bring to the front.
constexpr uint32 kOpenNewCopy = FourCC("dONC");

// Commands of the window watcher.
constexpr uint32 kSwapWindow = FourCC("MmDw");
constexpr uint32 kMinimizeWindow = FourCC("RmDw");
constexpr uint32 kUpdateWindow = FourCC("upDw");
constexpr uint32 kCleanDesktop = FourCC("dCLE");
constexpr uint32 kHideAllExcept = FourCC("dCEe");
constexpr uint32 kMinimizeTeam = FourCC("dMiA");
constexpr uint32 kBringTeamToFront = FourCC("dBFA");
constexpr uint32 kCloseTeam = FourCC("dCTe");
constexpr uint32 kCloseWindow = FourCC("BeCW");
constexpr uint32 kTeamWindowAdded = FourCC("BRAZ");
constexpr uint32 kTrackerCloseAll = FourCC("Tall");

// Changes to the icon row that an icon window asks of the dock bar. The bar's own thread
// carries them out, so the row never changes under a layout pass (see docs/architecture.md).
constexpr uint32 kRowSwapIcons = FourCC("vSWP");
constexpr uint32 kRowRemoveIcon = FourCC("vREM");
constexpr uint32 kRowAddIcon = FourCC("vADD");
constexpr uint32 kRowMoveIcon = FourCC("vMOV");
constexpr uint32 kRowToggleMark = FourCC("vMRK");
constexpr uint32 kRowFolders = FourCC("vFLD");

// Field names of command messages.
constexpr const char* kFieldRefs = "refs";
constexpr const char* kFieldWindowId = "id";
constexpr const char* kFieldSignature = "nom";
constexpr const char* kFieldTeam = "be:team";
constexpr const char* kFieldWheelDeltaY = "be:wheel_delta_y";
constexpr const char* kFieldDragType = "drag_type";
constexpr const char* kFieldIndexItem = "index_item";
constexpr const char* kDragTypeDockIcon = "icone_deplacee";

// Signatures.
constexpr const char* kVelmoraSignature = "application/x-vnd.velmora";
constexpr const char* kTrackerSignature = "application/x-vnd.Be-TRAK";
