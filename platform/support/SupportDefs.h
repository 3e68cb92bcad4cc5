// Basic integer types and constants shared by every kit.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

typedef int32 status_t;
typedef int64 bigtime_t;
typedef uint32 type_code;
typedef int32 thread_id;
typedef int32 team_id;
typedef int32 port_id;

constexpr bigtime_t B_INFINITE_TIMEOUT = INT64_MAX;

// Builds a four-character code with the first character in the most significant byte.
constexpr uint32 FourCC(const char (&code)[5]) {
    return (uint32(uint8(code[0])) << 24) | (uint32(uint8(code[1])) << 16) |
           (uint32(uint8(code[2])) << 8) | uint32(uint8(code[3]));
}

// The current time in microseconds on a monotonic clock.
bigtime_t system_time();
