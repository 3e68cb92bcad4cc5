// Limits, open modes and node kinds shared by the storage classes.
#pragma once

#include "../support/SupportDefs.h"

// A leaf name never exceeds this, NUL included; a whole path never exceeds the second.
constexpr int32 B_FILE_NAME_LENGTH = 256;
constexpr int32 B_PATH_NAME_LENGTH = 1024;
constexpr int32 B_ATTR_NAME_LENGTH = 256;
// The size of a buffer that receives a MIME type, NUL included.
constexpr int32 B_MIME_TYPE_LENGTH = 256;

// Open modes of BFile. The low two bits say how the file is accessed; the other bits are
// flags. They are our own values and are translated to the host's open flags.
enum : uint32 {
    B_READ_ONLY = 0x0000,
    B_WRITE_ONLY = 0x0001,
    B_READ_WRITE = 0x0002,
    B_ACCESS_MODE_MASK = 0x0003,
    B_FAIL_IF_EXISTS = 0x0100,
    B_CREATE_FILE = 0x0200,
    B_ERASE_FILE = 0x0400,
    B_OPEN_AT_END = 0x0800,
};

// Kinds of nodes, for the questions that accept several at once.
enum node_flavor : uint32 {
    B_FILE_NODE = 0x01,
    B_SYMLINK_NODE = 0x02,
    B_DIRECTORY_NODE = 0x04,
    B_ANY_NODE = 0x07,
};

// The type code of the attribute that holds a file's MIME type.
constexpr type_code B_MIME_STRING_TYPE = FourCC("MIMS");
