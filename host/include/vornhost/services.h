// Declarations of the 46 service functions that the reference host exports by name, for tools and
// tests that call the host directly (the extension never does: it binds them at attach).
#pragma once

#include "vornhost/control.h"
#include "vornlzw/host_services.h"

extern "C" {
#define VORN_HOST_FN_DECL(slot, name, result, params) VORNHOST_API result VORN_CALL name params;
VORN_HOST_SERVICES(VORN_HOST_FN_DECL)
#undef VORN_HOST_FN_DECL
}
