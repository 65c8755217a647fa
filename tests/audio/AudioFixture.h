#pragma once
// Every audio test starts from the stand-in's default machine with no scripted failures.
#include "platform/AppDirectory.h"
#include "platform/AudioHardware.h"
#include "platform/AudioUnitHAL.h"

#include <gtest/gtest.h>

class AudioTest : public testing::Test {
protected:
    void SetUp() override {
        platform::AudioHardware::Script::loadDefaultMachine();
        platform::AudioUnitScript::clearFailures();
        platform::AudioUnitScript::clearLog();
        platform::AppDirectory::Script::reset();
    }
    void TearDown() override {
        platform::AudioUnitScript::clearFailures();
        platform::AudioHardware::Script::clearFailures();
    }
};
