#include "NodeInfo.h"

#include <sys/stat.h>

#include <cstring>

#include "MimeSniffer.h"
#include "Node.h"
#include "StorageDefs.h"

namespace {

const char kTypeAttr[] = "BEOS:TYPE";
const char kPreferredAppAttr[] = "BEOS:PREF_APP";

// A stored type is only taken when it is something a MIME type could be: printable ASCII
// without spaces, short enough for the caller's buffer.
bool PlausibleType(const char* text, size_t length) {
    if (length == 0 || length >= size_t(B_MIME_TYPE_LENGTH))
        return false;
    for (size_t i = 0; i < length; i++)
        if (text[i] <= 0x20 || text[i] >= 0x7f)
            return false;
    return true;
}

} // namespace

BNodeInfo::BNodeInfo(BNode* node) {
    SetTo(node);
}

status_t BNodeInfo::SetTo(BNode* node) {
    fNode = nullptr;
    if (!node)
        return fStatus = B_BAD_VALUE;
    if (node->InitCheck() != B_OK)
        return fStatus = node->InitCheck();
    fNode = node;
    return fStatus = B_OK;
}

status_t BNodeInfo::ReadTypeAttr(const char* name, char* type) const {
    attr_info info;
    status_t status = fNode->GetAttrInfo(name, &info);
    if (status != B_OK)
        return status;
    // The value is usually stored with its NUL; one byte more than the buffer is fine then.
    if (info.size <= 0 || info.size > B_MIME_TYPE_LENGTH)
        return B_BAD_DATA;
    char value[B_MIME_TYPE_LENGTH];
    ssize_t got = fNode->ReadAttr(name, B_MIME_STRING_TYPE, 0, value, sizeof value);
    if (got < 0)
        return status_t(got);
    size_t length = strnlen(value, size_t(got));
    if (!PlausibleType(value, length))
        return B_BAD_DATA;
    memcpy(type, value, length);
    type[length] = '\0';
    return B_OK;
}

status_t BNodeInfo::WriteTypeAttr(const char* name, const char* type) {
    if (!type || !type[0]) {
        status_t status = fNode->RemoveAttr(name);
        return status == B_ENTRY_NOT_FOUND ? B_OK : status;
    }
    size_t length = strlen(type);
    if (!PlausibleType(type, length))
        return B_BAD_VALUE;
    ssize_t written = fNode->WriteAttr(name, B_MIME_STRING_TYPE, 0, type, length + 1);
    return written < 0 ? status_t(written) : B_OK;
}

status_t BNodeInfo::GetType(char* type) const {
    if (fStatus != B_OK)
        return fStatus;
    if (!type)
        return B_BAD_VALUE;
    if (ReadTypeAttr(kTypeAttr, type) == B_OK)
        return B_OK;

    struct stat info;
    status_t status = fNode->GetStat(&info);
    if (status != B_OK)
        return status;
    const char* known = nullptr;
    if (S_ISLNK(info.st_mode))
        known = B_SYMLINK_MIME_TYPE;
    else if (S_ISDIR(info.st_mode) && fNode->_PlatformPath() == "/boot")
        known = B_VOLUME_MIME_TYPE;
    if (known) {
        strcpy(type, known);
        return B_OK;
    }
    return sniff_mime_type(fNode->_HostPath().c_str(), type);
}

status_t BNodeInfo::SetType(const char* type) {
    if (fStatus != B_OK)
        return fStatus;
    return WriteTypeAttr(kTypeAttr, type);
}

status_t BNodeInfo::GetPreferredApp(char* signature) const {
    if (fStatus != B_OK)
        return fStatus;
    if (!signature)
        return B_BAD_VALUE;
    status_t status = ReadTypeAttr(kPreferredAppAttr, signature);
    return status == B_BAD_DATA ? B_ENTRY_NOT_FOUND : status;
}

status_t BNodeInfo::SetPreferredApp(const char* signature) {
    if (fStatus != B_OK)
        return fStatus;
    return WriteTypeAttr(kPreferredAppAttr, signature);
}
