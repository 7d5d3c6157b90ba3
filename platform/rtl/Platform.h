// Visibility and calling conventions shared by every stand-in platform header.
#pragma once

// Platform libraries and modules build with hidden visibility; their public declarations are
// wrapped so that modules reference them as symbols of the shared platform library.
#define ZANT_PLATFORM_BEGIN _Pragma("GCC visibility push(default)")
#define ZANT_PLATFORM_END _Pragma("GCC visibility pop")

// A function a module exports by name (InitPlugin, Shutdown, Register, the engine's exports ...).
#define ZANT_EXPORT __attribute__((visibility("default")))
