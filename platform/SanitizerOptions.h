#pragma once
// The address sanitizer's defaults for our executables: besides its usual checks it reports a write
// through a returned stack frame (a callback that captured a local by reference and ran later).
// ASAN_OPTIONS still overrides them. Include from exactly one file of each executable (its main):
// this defines the runtime's hook.
#if defined(__SANITIZE_ADDRESS__)
#define MURMELO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MURMELO_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef MURMELO_ADDRESS_SANITIZER
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=1"; }
#endif
