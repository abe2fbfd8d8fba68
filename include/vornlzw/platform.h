// Calling convention, visibility and the pointer-wide words of the host interface.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define VORN_CALL __stdcall
#else
#define VORN_CALL
#endif

#if defined(_WIN32)
#define VORN_EXPORT __declspec(dllexport)
#else
#define VORN_EXPORT __attribute__((visibility("default")))
#endif

// The host handle of a stream and its image. 32 bits on the 32-bit target; on 64-bit builds it is
// pointer-wide, so a host may hand out handles that do not fit in 32 bits.
using VornHandle = std::uintptr_t;

// A word that carries an address or a number: the information getter's out word, the setter's
// value, the value of an image attribute, the host's TIFF field context.
using VornWord = std::uintptr_t;

// Memory tags are plain 32-bit identifiers on every build.
using VornMemTag = std::uint32_t;

#if UINTPTR_MAX == 0xFFFFFFFFu
#define VORN_32BIT 1
#else
#define VORN_32BIT 0
#endif
