// Type codes of message fields and of stored data.
#pragma once

#include "SupportDefs.h"

// Each value is its four letters packed by FourCC, so "BOOL" is 0x424F4F4C and can be recognised
// in a memory dump. Every code must stay distinct, and changing one would make data stored under
// the old code unrecognisable.
enum : type_code {
    B_ANY_TYPE = FourCC("ANYT"),
    B_BOOL_TYPE = FourCC("BOOL"),
    B_CHAR_TYPE = FourCC("CHAR"),
    B_DOUBLE_TYPE = FourCC("DBLE"),
    B_FLOAT_TYPE = FourCC("FLOT"),
    B_INT8_TYPE = FourCC("BYTE"),
    B_INT16_TYPE = FourCC("SHRT"),
    B_INT32_TYPE = FourCC("LONG"),
    B_INT64_TYPE = FourCC("LLNG"),
    B_UINT32_TYPE = FourCC("ULNG"),
    B_MESSAGE_TYPE = FourCC("MSGG"),
    B_MESSENGER_TYPE = FourCC("MSNG"),
    B_MIME_TYPE = FourCC("MIME"),
    B_POINTER_TYPE = FourCC("PNTR"),
    B_POINT_TYPE = FourCC("BPNT"),
    B_RAW_TYPE = FourCC("RAWT"),
    B_RECT_TYPE = FourCC("RECT"),
    B_REF_TYPE = FourCC("RREF"),
    B_RGB_COLOR_TYPE = FourCC("RGBC"),
    B_STRING_TYPE = FourCC("CSTR"),
};
