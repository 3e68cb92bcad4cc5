// The MIME type and preferred application of a node, kept in its attributes "BEOS:TYPE" and
// "BEOS:PREF_APP". A node without a stored type is sniffed (see MimeSniffer.h); a symbolic
// link opened without following it is "application/x-vnd.Be-symlink", and the platform's
// "/boot" is a volume.
#pragma once

#include "../support/Errors.h"

#include <memory>

class BBitmap;
class BNode;

enum icon_size {
    B_MINI_ICON = 16,
    B_LARGE_ICON = 32,
};

class BNodeInfo {
public:
    BNodeInfo() = default;
    // The node is not owned and must outlive this object.
    BNodeInfo(BNode* node);

    status_t SetTo(BNode* node);
    status_t InitCheck() const { return fStatus; }

    // type is a buffer of B_MIME_TYPE_LENGTH bytes; never more is written, NUL included.
    status_t GetType(char* type) const;
    // A null or empty type removes the stored one.
    status_t SetType(const char* type);
    // signature is a buffer of B_MIME_TYPE_LENGTH bytes; B_ENTRY_NOT_FOUND when none is set.
    status_t GetPreferredApp(char* signature) const;
    status_t SetPreferredApp(const char* signature);
    // The node's icon at that size, written into icon (which must be which × which pixels),
    // converted to its colour space: the attribute "BEOS:L:STD_ICON" (32) or
    // "BEOS:M:STD_ICON" (16) of raw CMAP8 pixels, or else the picture the display registered
    // for the file (an application's own icon). B_ENTRY_NOT_FOUND when it has neither.
    status_t GetIcon(BBitmap* icon, icon_size which = B_LARGE_ICON) const;

    // Registers the picture shown as the icon of the file at platformPath (null forgets it).
    static void _SetRegisteredIcon(const char* platformPath, std::shared_ptr<const BBitmap> icon);
    // The picture desktops show for a program that has none of its own: a plain window.
    static std::shared_ptr<const BBitmap> _GenericApplicationIcon();

private:
    status_t ReadTypeAttr(const char* name, char* type) const;
    status_t WriteTypeAttr(const char* name, const char* type);

    BNode* fNode = nullptr;
    status_t fStatus = B_NO_INIT;
};
