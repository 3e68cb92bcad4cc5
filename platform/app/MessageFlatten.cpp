// Placeholder until the flattened format lands; see docs/message-format.md.
#include "Message.h"

ssize_t BMessage::FlattenedSize() const { return ssize_t(Flatten().size()); }
std::string BMessage::Flatten() const { return std::string(); }
status_t BMessage::Flatten(char*, ssize_t) const { return B_NOT_SUPPORTED; }
status_t BMessage::Flatten(BDataIO*, ssize_t*) const { return B_NOT_SUPPORTED; }
status_t BMessage::Unflatten(const char*, size_t) { return B_NOT_SUPPORTED; }
status_t BMessage::Unflatten(BDataIO*) { return B_NOT_SUPPORTED; }
