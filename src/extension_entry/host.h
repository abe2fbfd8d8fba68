// The bound host service table and the error-report helper used by every module of the extension.
#pragma once

#include <cstdint>

#include "vornlzw/host_services.h"

// Filled by the entry procedure at attach; every host call of the extension goes through it.
extern HostServiceTable g_host;

// Module identifiers of error reports.
inline constexpr const char kModuleGifread[] = "Gifread";
inline constexpr const char kModuleGifwrite[] = "Gifwrite";
inline constexpr const char kModuleTifLzw[] = "TifLzw";

// Shared error codes.
enum VornError : std::int32_t {
    kErrPredictor4Bit = -200,
    kErrNoMemory = -1000,
    kErrGifImageNotFound = -2005,
    kErrGifShortStructure = -2052,
    kErrGifMalformedBlock = -2060,
    kErrGifShortColorTable = -2070,
    kErrShortDataBlock = -2071,
    kErrGifShortFixedBlock = -2072,
    kErrGifUnreadableIntroducer = -2100,
    kErrGifTooManyBits = -2112,
    kErrGifTagMissing = -2113,
    kErrGifCodeSizeTooLarge = -2391,
    kErrGifByteWrite = -2393,
    kErrTifRgbDepth = -2413,
    kErrSeek = -2453,
    kErrNoBitmap = -2464,
    kErrGifBadLabel = -2479,
};

// Reports one failure with the source line of the call; evaluates to the host's non-zero result.
#define VORN_REPORT(module, code, a, b)                                                    \
    g_host.Hst_AF_error_set((module), static_cast<std::int32_t>(__LINE__),                 \
                            static_cast<std::int32_t>(code), static_cast<std::int32_t>(a), \
                            static_cast<std::int32_t>(b))

// Reports one failure like VORN_REPORT and evaluates to the host's error check, the status most
// operations return after a failure: `return VORN_FAIL(...);`. The operations that return the
// report's own result write `return VORN_REPORT(...);`.
#define VORN_FAIL(module, code, a, b) \
    (static_cast<void>(VORN_REPORT(module, code, a, b)), g_host.Hst_AF_error_check())
