// Starting and stopping a take on the older recognizer, and the stop's bounded wait for the last result.
#include "speech/LegacyDictationEngine.h"

#include "input/DictationError.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "speech/DictationEngine.h"
#include "speech/DictationSupport.h"
#include "speech/EngineLevels.h"
#include "speech/MainHop.h"
#include "speech/SpeechRecognitionAccess.h"

#include <future>

namespace murmelo {
namespace {
using platform::Clock;

std::string trimmed(const std::string& s) {
    const char* ws = " \t\n\r\f\v";
    const auto a = s.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += ' ';
        out += p;
    }
    return out;
}
}  // namespace

platform::SerialQueue& LegacyDictationEngine::timerQueue() {
    static platform::SerialQueue q("com.norvane.murmelo.legacy-wait");
    return q;
}

std::shared_ptr<LegacyDictationEngine> LegacyDictationEngine::make(const std::string& locale) {
    return std::make_shared<LegacyDictationEngine>(locale);
}

LegacyDictationEngine::LegacyDictationEngine(std::string locale) : locale_(std::move(locale)) {}

LegacyDictationEngine::~LegacyDictationEngine() {
    if (tapped_) audio_.inputNode().removeTap(0);
    audio_.stop();
    if (watchingOutput_) outputWatch_.end();
    std::shared_ptr<platform::Speech::RecognitionTask> task;
    {
        std::lock_guard<std::mutex> g(lock_);
        task = std::move(currentTask_);
    }
    if (task) task->cancel();
}

std::vector<std::string> LegacyDictationEngine::segments() const {
    std::lock_guard<std::mutex> g(lock_);
    return segments_;
}

float LegacyDictationEngine::signalLevel() const { return EngineLevels::signalLevel(levels()); }

double LegacyDictationEngine::lastFirstPartialSeconds() const {
    std::lock_guard<std::mutex> g(lock_);
    return lastFirstPartialSeconds_;
}

int LegacyDictationEngine::generation() const {
    std::lock_guard<std::mutex> g(lock_);
    return generation_;
}
int LegacyDictationEngine::restarts() const {
    std::lock_guard<std::mutex> g(lock_);
    return restarts_;
}
bool LegacyDictationEngine::waitingForTask() const { return waiting_.load(); }
bool LegacyDictationEngine::requestEnded() const {
    std::lock_guard<std::mutex> g(lock_);
    return taskDone_;
}

std::vector<float> LegacyDictationEngine::levels() const {
    std::lock_guard<std::mutex> g(levelsLock_);
    return levels_;
}

void LegacyDictationEngine::endWatch() {
    watchingOutput_ = false;
    outputWatch_.end();
}

void LegacyDictationEngine::start(const DictationSource& source) {
    {
        std::lock_guard<std::mutex> g(flagsLock_);
        if (starting_) {
            // A start under way goes on; a stop that gave up on it is forgotten.
            startWait_.wantedAgain();
            return;
        }
        if (isRunning_) return;
        starting_ = true;
    }
    const bool mic = !source.isFile();
    if (mic && !DictationSupport::microphoneOrWizard()) {
        abandonStart();
        throw DictationError(DictationError::Case::micDenied);
    }
    // Only this engine needs speech recognition access, for microphone and file takes alike.
    if (!SpeechRecognitionAccess::authorizedOrWizard()) {
        abandonStart();
        throw DictationError(DictationError::Case::speechDenied);
    }
    try {
        onDeviceRecognizer();
    } catch (...) {
        abandonStart();
        throw;
    }
    resetForUtterance();
    if (mic) {
        outputWatch_.begin();
        watchingOutput_ = true;
    }
    {
        std::lock_guard<std::mutex> g(feedLock_);
        feedToken_ = ++takes_;
    }
    try {
        beginRequest();
        if (mic) startCapture();
        else startFileFeed(source.url);
    } catch (...) {
        // A request begun before the failure is left to itself: the next start's request takes a new
        // generation, so its late results are ignored. Until then its end must not begin another
        // request or show a message: the engine is idle, as after a stop.
        {
            std::lock_guard<std::mutex> g(lock_);
            stopping_ = true;
        }
        if (tapped_) {
            audio_.inputNode().removeTap(0);
            tapped_ = false;
        }
        audio_.stop();
        {
            std::lock_guard<std::mutex> g(saveLock_);
            saveFile_.reset();
        }
        {
            std::lock_guard<std::mutex> g(feedLock_);
            feedToken_ = 0;
        }
        if (!isRunning_ && watchingOutput_) endWatch();
        abandonStart();
        throw;
    }
    StartWait::Outcome outcome;
    {
        std::lock_guard<std::mutex> g(flagsLock_);
        isRunning_ = true;
        starting_ = false;
        outcome = startWait_.startEnded();  // a waiting stop goes on from here
    }
    if (outcome == StartWait::Outcome::gaveUp) {
        // The stop stopped waiting and said the take could not start: it ends unheard.
        {
            std::lock_guard<std::mutex> g(flagsLock_);
            if (!isRunning_) return;
            isRunning_ = false;
        }
        endTake(false);
    }
}

void LegacyDictationEngine::abandonStart() {
    std::lock_guard<std::mutex> g(flagsLock_);
    starting_ = false;
    startWait_.startEnded();
}

std::string LegacyDictationEngine::stop() {
    if (!startWait_.stop(flagsLock_, isRunning_, starting_, timerQueue(), onError)) return {};
    return endTake(true);
}

std::string LegacyDictationEngine::endTake(bool tell) {
    if (tapped_) {
        // The capture hands the audio it still holds to the block before this returns.
        audio_.inputNode().removeTap(0);
        tapped_ = false;
    }
    {
        // The take's feed ends here: a buffer already going in finishes first, none comes after.
        std::lock_guard<std::mutex> g(feedLock_);
        feedToken_ = 0;
    }
    {
        std::lock_guard<std::mutex> g(saveLock_);
        saveFile_.reset();  // closes the recording
    }
    audio_.stop();
    speechEnded_ = Clock::monotonic();
    if (watchingOutput_) endWatch();

    std::shared_ptr<platform::Speech::AudioBufferRecognitionRequest> request;
    bool done = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
        request = currentRequest_;
        done = taskDone_;
    }
    if (request) request->endAudio();
    if (!done) waitForTask(stopWaitSeconds);

    std::shared_ptr<platform::Speech::RecognitionTask> task;
    std::vector<std::string> pieces;
    bool ended = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        task = currentTask_;
        ended = taskDone_;
        // The recognizer did not finish in time: its last partial words still count.
        if (!partialText_.empty()) pieces_.push_back(partialText_);
        partialText_.clear();
        currentRequest_.reset();
        currentTask_.reset();
        segments_ = pieces_;
        pieces = pieces_;
    }
    if (!ended && task) task->cancel();
    kept_.prepare(nullptr);  // drops the converter; the samples stay readable
    if (speechEnded_) lastTailSeconds_ = Clock::monotonic() - *speechEnded_;

    const std::string final = trimmed(joined(pieces));
    if (tell && onFinal) {
        auto cb = onFinal;
        MainHop::runAndWait([&] { cb(final); });
    }
    return final;
}

void LegacyDictationEngine::waitForTask(double timeout) {
    auto once = std::make_shared<StopOnce>();
    auto resumed = std::make_shared<std::promise<void>>();
    auto result = resumed->get_future();
    auto resume = [once, resumed] {
        if (once->claim()) resumed->set_value();
    };
    {
        std::lock_guard<std::mutex> g(lock_);
        if (taskDone_) return;
        taskWaiter_ = resume;
    }
    timerQueue().asyncAfter(timeout, resume);
    waiting_ = true;
    result.wait();
    waiting_ = false;
}

}  // namespace murmelo
