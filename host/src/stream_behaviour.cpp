// Stream behaviours: the less generous ways of serving reads, seeks and writes that the service
// contract allows, per handle, and the process default that new handles start with. The default
// comes from the environment variable VORNHOST_STREAMS, so that whole test suites and the
// command-line host (a process of its own) run under a behaviour without being changed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_internal.h"

namespace vornhost {
namespace {

constexpr char kEnvironmentSwitch[] = "VORNHOST_STREAMS";

// True when the word [begin, end) is text.
bool word_is(const char* begin, const char* end, const char* text) {
    const std::size_t n = std::strlen(text);
    return static_cast<std::size_t>(end - begin) == n && std::strncmp(begin, text, n) == 0;
}

// "cap:N" with N a decimal count from 1 to 2^31 - 1.
bool cap_parse(const char* begin, const char* end, std::int32_t* cap) {
    constexpr char kPrefix[] = "cap:";
    constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
    if (static_cast<std::size_t>(end - begin) <= kPrefixLength ||
        std::strncmp(begin, kPrefix, kPrefixLength) != 0) {
        return false;
    }
    std::int64_t value = 0;
    for (const char* p = begin + kPrefixLength; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX) return false;
    }
    if (value < 1) return false;
    *cap = static_cast<std::int32_t>(value);
    return true;
}

bool word_apply(const char* begin, const char* end, VhStreamBehaviour* b) {
    if (word_is(begin, end, "default")) return true;
    std::int32_t* flag = word_is(begin, end, "all-or-nothing") ? &b->all_or_nothing
                         : word_is(begin, end, "no-back-seek") ? &b->no_back_seek
                         : word_is(begin, end, "sticky-write") ? &b->sticky_write
                                                               : nullptr;
    if (flag == nullptr) return cap_parse(begin, end, &b->read_cap);
    *flag = 1;
    return true;
}

// Words joined by commas; an empty text is the default, an empty word is an error.
bool behaviour_parse(const char* text, VhStreamBehaviour* out) {
    VhStreamBehaviour b{};
    for (const char* p = text; *text != '\0';) {
        const char* end = std::strchr(p, ',');
        if (end == nullptr) end = p + std::strlen(p);
        if (!word_apply(p, end, &b)) return false;
        if (*end == '\0') break;
        p = end + 1;
    }
    *out = b;
    return true;
}

// The environment's behaviour; a text that does not parse ends the process, since a suite run
// under a misspelt switch would pass under the default host and prove nothing.
VhStreamBehaviour behaviour_from_environment() {
    VhStreamBehaviour b{};
    const char* text = std::getenv(kEnvironmentSwitch);
    if (text != nullptr && !behaviour_parse(text, &b)) {
        std::fprintf(stderr, "vornhost: %s=\"%s\" is not a stream behaviour (see control.h)\n",
                     kEnvironmentSwitch, text);
        std::abort();
    }
    return b;
}

VhStreamBehaviour& behaviour_default() {
    static VhStreamBehaviour b = behaviour_from_environment();
    return b;
}

}  // namespace

VhStreamBehaviour stream_behaviour_default() {
    VH_LOCK();
    return behaviour_default();
}

}  // namespace vornhost

using namespace vornhost;

extern "C" {

VORNHOST_API void vh_stream_behaviour_set(VornHandle h, const VhStreamBehaviour* behaviour) {
    VH_LOCK();
    Entry* e = registry_find(h, "vh_stream_behaviour_set");
    if (e == nullptr) return;
    e->stream.behaviour = behaviour != nullptr ? *behaviour : VhStreamBehaviour{};
    e->stream.write_failed = false;
}

VORNHOST_API std::int32_t vh_stream_behaviour_get(VornHandle h, VhStreamBehaviour* out) {
    VH_LOCK();
    Entry* e = registry_find(h, "vh_stream_behaviour_get");
    if (e == nullptr || out == nullptr) return 0;
    *out = e->stream.behaviour;
    return 1;
}

VORNHOST_API void vh_stream_behaviour_default_set(const VhStreamBehaviour* behaviour) {
    VH_LOCK();
    behaviour_default() = behaviour != nullptr ? *behaviour : VhStreamBehaviour{};
}

VORNHOST_API void vh_stream_behaviour_default_get(VhStreamBehaviour* out) {
    VH_LOCK();
    if (out != nullptr) *out = behaviour_default();
}

VORNHOST_API std::int32_t vh_stream_behaviour_parse(const char* text, VhStreamBehaviour* out) {
    if (text == nullptr || out == nullptr) return 0;
    return behaviour_parse(text, out) ? 1 : 0;
}

}  // extern "C"
