/*
 * Picks the defaults store for capture runs once per process: a named suite from the environment,
 * else the standard store.
 */
#include "core/CaptureDefaults.h"

#include <cstdlib>
#include <memory>

namespace murmelo {

platform::Defaults& captureDefaults() {
    static std::unique_ptr<platform::Defaults> suite = [] {
        const char* name = std::getenv("DROVEMARK_CAPTURE_DEFAULTS_SUITE");
        return (name && *name) ? platform::Defaults::suite(name) : nullptr;
    }();
    return suite ? *suite : platform::Defaults::standard();
}

}  // namespace murmelo
