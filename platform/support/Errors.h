// Status codes. B_OK is zero; every error is negative.
#pragma once

#include "SupportDefs.h"

enum : status_t {
    B_OK = 0,
    B_ERROR = -1,
    B_GENERAL_ERROR_BASE = INT32_MIN,
    B_NO_MEMORY = B_GENERAL_ERROR_BASE,
    B_IO_ERROR,
    B_PERMISSION_DENIED,
    B_BAD_INDEX,
    B_BAD_TYPE,
    B_BAD_VALUE,
    B_MISMATCHED_VALUES,
    B_NAME_NOT_FOUND,
    B_NAME_IN_USE,
    B_TIMED_OUT,
    B_INTERRUPTED,
    B_WOULD_BLOCK,
    B_CANCELED,
    B_NO_INIT,
    B_BUSY,
    B_NOT_ALLOWED,
    B_BAD_DATA,
    B_BAD_THREAD_ID,
    B_BAD_THREAD_STATE,
    B_BAD_TEAM_ID,
    B_BAD_PORT_ID,
    B_BAD_HANDLER,
    B_BAD_REPLY,
    B_MESSAGE_TO_SELF,
    B_ENTRY_NOT_FOUND,
    B_FILE_EXISTS,
    B_NOT_A_DIRECTORY,
    B_IS_A_DIRECTORY,
    B_DIRECTORY_NOT_EMPTY,
    B_DEVICE_FULL,
    B_READ_ONLY_DEVICE,
    B_NAME_TOO_LONG,
    B_LINK_LIMIT,
    B_BUFFER_OVERFLOW,
    B_NOT_SUPPORTED,
    B_NO_TRANSLATOR,
    B_ILLEGAL_DATA,
    B_LAUNCH_FAILED,
    B_LAUNCH_FAILED_APP_NOT_FOUND,
    B_ALREADY_RUNNING,
};

// Maps a C library errno value to a status code.
status_t status_from_errno(int err);

// A short English description of a status code.
const char* strerror_status(status_t status);
