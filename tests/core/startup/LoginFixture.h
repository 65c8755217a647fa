/*
 * Shared fixture for the login-item tests. SetUp resets the bundle path, the login-item service,
 * the account record and the URL opener and starts log capture. TearDown stops capture and resets
 * all but the URL opener.
 */
#pragma once
// Puts the running copy somewhere and resets the login-item service, the account record and the log.
#include <gtest/gtest.h>

#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/LoginItems.h"
#include "platform/URLOpener.h"
#include "platform/UserAccount.h"

namespace murmelo::test {

class LoginFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Bundle::resetToDefaults();
        platform::LoginItems::reset();
        platform::UserAccount::resetToDefaults();
        platform::URLOpener::reset();
        platform::Log::startCapture();
    }
    void TearDown() override {
        platform::Log::stopCapture();
        platform::Bundle::resetToDefaults();
        platform::LoginItems::reset();
        platform::UserAccount::resetToDefaults();
    }
    static void runFrom(const std::string& path) { platform::Bundle::setBundlePath(path); }
    // Places the running copy at the standard Applications location, which the gate tests treat as
    // installed.
    static void installed() { runFrom("/Applications/Murmelo.app"); }
    // Counts recorded service calls that begin with "register " and a space; rfind at position 0
    // checks only the start of each entry.
    static int registers() {
        int n = 0;
        for (const auto& c : platform::LoginItems::calls()) n += c.rfind("register ", 0) == 0;
        return n;
    }
};

}  // namespace murmelo::test
