#pragma once
// Every audio test starts from the stand-in's default machine with no scripted failures.
#include "platform/AudioHardware.h"
#include "platform/AudioUnitHAL.h"
#include "platform/RunningApps.h"
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

class AudioTest : public testing::Test {
protected:
    void SetUp() override {
        platform::AudioHardware::Script::loadDefaultMachine();
        platform::AudioUnitScript::clearFailures();
        platform::AudioUnitScript::clearLog();
        platform::RunningApps::reset();
    }
    void TearDown() override {
        // Usage counters write on their own queue: let them finish before the process winds down.
        platform::SerialQueue::drainAll();
        platform::AudioUnitScript::clearFailures();
        platform::AudioHardware::Script::clearFailures();
    }
};
