// Whether this unit is built with AddressSanitizer, told one way for both compilers, and the poisoning calls
// that compile to nothing without it.
//
// GCC defines __SANITIZE_ADDRESS__; clang says it only through __has_feature(address_sanitizer). A store that
// tested only the first poisoned nothing under clang, and a use after free of its nodes went unreported.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZANT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZANT_ASAN 1
#endif
#endif
#ifndef ZANT_ASAN
#define ZANT_ASAN 0
#endif

#if ZANT_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#else
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif
#endif
