/*
 * Gives every delivery test the same starting desktop. SetUp brings up the Qt app and moves the
 * clock to virtual time. It then calls reset, which clears the scripted accessibility replies,
 * running apps, workspace, document apps, first-responder keys, posted events, privacy grants and
 * load. TearDown clears them again and restores TypeTest's swappable quiet rule and web writer, so
 * a decoy installed by one test never reaches the next. printed wraps a body in gtest's internal
 * stdout capture.
 */
#pragma once
// A clean virtual desktop on the virtual clock for the delivery tests, and their printed lines.
#include "app/delivery-tests/TypeTest.h"
#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/DocumentApps.h"
#include "platform/Events.h"
#include "platform/FirstResponderKeys.h"
#include "platform/FocusedField.h"
#include "platform/Privacy.h"
#include "platform/QtApp.h"
#include "platform/RunningApps.h"
#include "platform/SystemLoad.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace murmelo::test {

class DeliveryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::QtApp::ensure(true);
        platform::Clock::useVirtual();
        reset();
    }
    void TearDown() override {
        reset();
        TypeTest::quietRule() = TypeTest::standardQuiet;
        TypeTest::webWriter() = TypeTest::standardWebWriter;
    }
    static void reset() {
        platform::AX::Script::reset();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        platform::DocumentApps::Script::reset();
        platform::FirstResponderKeys::Script::reset();
        platform::EventsScript::clearPosted();
        platform::Privacy::Script::reset();
        platform::System::resetLoad();
    }
    // What `body` printed, and its answer in `ok`.
    static std::string printed(const std::function<bool()>& body, bool& ok) {
        testing::internal::CaptureStdout();
        ok = body();
        return testing::internal::GetCapturedStdout();
    }
};

}  // namespace murmelo::test
