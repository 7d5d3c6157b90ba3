// Thread-local variables of code that is loaded and unloaded at run time (the IDE's packages and plug-ins).
#pragma once

// Puts a thread-local variable into the static TLS block. In the dynamic TLS of a module the IDE unloads before it
// exits, the leak checker at exit reads stale ranges and crashes; the static block stays valid.
#define ZANT_MODULE_TLS __attribute__((tls_model("initial-exec")))
