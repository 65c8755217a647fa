#pragma once
// The screen-capture framework as the product uses it: what it reports as shareable (the displays,
// the running applications and the windows of the window server), and the capture stream that hands
// out what the machine plays as audio sample buffers, with tiny screen frames beside them.
//
// The stand-in's machine plays sounds the test starts and stops at chosen clock times, each owned by an
// application (bundle identifier and process id); several mix. A running stream delivers, paced by the
// Clock, one audio sample buffer per 1024 frames of its format in order on the queue its output was
// added with, and a screen frame per frame interval on the same queue. On the virtual clock the
// deliveries fall due inside Clock::advance(), so ten minutes of a call cost no wall time.
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/AudioPCM.h"
#include "platform/AudioSignal.h"
#include "platform/DomainError.h"
#include "platform/Window.h"

class QImage;

namespace platform {
class SerialQueue;
}

namespace platform::ScreenCapture {

struct Display {
    uint32_t displayID = 0;
    Rect frame;  // points, Mac screen space
    bool operator==(const Display& o) const {
        return displayID == o.displayID && frame.x == o.frame.x && frame.y == o.frame.y &&
               frame.width == o.frame.width && frame.height == o.frame.height;
    }
};

struct Application {
    std::string bundleIdentifier;  // may be empty: the system does not always know one
    std::string applicationName;
    pid_t processID = 0;
    bool operator==(const Application&) const = default;
};

struct Window {
    uint32_t windowID = 0;                          // the window server's number; newer windows have higher ones
    std::optional<Application> owningApplication;   // none for windows the system owns
    std::optional<std::string> title;               // none when the window has no title (or it is hidden from us)
    Rect frame;                                     // points, Mac screen space
    int windowLayer = 0;                            // 0 for a normal window
    bool isOnScreen = true;
};

struct ShareableContent {
    std::vector<Display> displays;
    std::vector<Application> applications;
    std::vector<Window> windows;  // in the window server's order (front to back)
};

// The capture framework's error domain and the code of a capture the person has not allowed.
inline constexpr const char* kStreamErrorDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";
inline constexpr long kStreamErrorUserDeclined = -3801;

inline constexpr long kStreamErrorInvalidParameter = -3812;
inline constexpr long kStreamErrorNoCaptureSource = -3815;

// The shareable content now. The Mac answers in a completion; callers here ask from a worker and
// wait. Throws a DomainError: a scripted failure, or user-declined while this identity does not hold
// the "ScreenCapture" grant of platform::Privacy. The windows are the scripted ones followed by the
// desktop's window table (platform::WindowList), desktop elements left out and windows off screen
// left out when asked; their applications join the list.
ShareableContent shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly);

// One screenshot of one window, independent of the desktop (SCScreenshotManager with a filter for a
// single window).
struct ScreenshotConfiguration {
    uint32_t width = 0, height = 0;  // pixels
    bool showsCursor = true;
    bool ignoreShadowsSingleWindow = false;
};
// The window's picture at the asked size. Throws a DomainError: a scripted failure, user-declined
// without the grant, no capture source for a window that is gone, invalid parameter for a size of 0.
QImage captureWindow(uint32_t windowID, const ScreenshotConfiguration& configuration);

// What a stream captures: one display, less the sound and windows of some applications.
struct ContentFilter {
    Display display;
    std::vector<Application> excludingApplications;
    std::vector<Window> exceptingWindows;
};

// The Mac's defaults: no audio, stereo at 48 kHz, frames as fast as the display draws them.
struct StreamConfiguration {
    bool capturesAudio = false;
    bool excludesCurrentProcessAudio = false;
    int sampleRate = 48000;
    int channelCount = 2;
    uint32_t width = 1920;
    uint32_t height = 1080;
    double minimumFrameInterval = 0;  // seconds; 0: the display's own pace (60 per second here)
};

enum class OutputType { screen, audio, microphone };

// The media framework's status codes for sample buffers the product can meet.
inline constexpr OSStatus kCMSampleBufferError_RequiredParameterMissing = -12731;
inline constexpr OSStatus kCMSampleBufferError_ArrayTooSmall = -12737;
inline constexpr OSStatus kCMSampleBufferError_InvalidMediaFormat = -12743;

// A sample buffer as the stream hands it out: audio (a stream description and frames) or a screen
// frame (a format description without audio). Immutable once made; shared between threads.
class SampleBuffer {
public:
    struct FormatDescription {
        std::optional<StreamDescription> audio;  // none for a video frame
        uint32_t width = 0, height = 0;          // a video frame's pixels
    };
    bool isValid() const { return valid_; }
    const FormatDescription* formatDescription() const { return format_ ? &*format_ : nullptr; }
    uint32_t numSamples() const { return samples_; }
    // CMSampleBufferCopyPCMDataIntoAudioBufferList: `frameCount` frames from `frameOffset` into one
    // buffer per channel of `list`, each large enough, as 32-bit floats or 16-bit integers as the
    // stream description says. 0 on success; nothing is written on a failure.
    OSStatus copyPCMData(uint32_t frameOffset, uint32_t frameCount, AudioBufferList& list) const;

    // ---- made by the stand-in and by tests ----
    // Audio in `description`'s format; `channels` holds the frames of each channel as floats in
    // [-1, 1] (turned into integers when the description says so).
    static std::shared_ptr<SampleBuffer> audio(const StreamDescription& description,
                                               std::vector<std::vector<float>> channels);
    static std::shared_ptr<SampleBuffer> screenFrame(uint32_t width, uint32_t height);
    // Odd buffers a stream can hand out.
    static std::shared_ptr<SampleBuffer> invalid();          // not valid (its data was never ready)
    static std::shared_ptr<SampleBuffer> withoutFormat();    // valid, no format description
    static std::shared_ptr<SampleBuffer> copyFailing(const StreamDescription& description, uint32_t frames,
                                                     OSStatus status);  // the copy answers `status`

private:
    bool valid_ = true;
    std::optional<FormatDescription> format_;
    uint32_t samples_ = 0;
    std::vector<std::vector<float>> channels_;
    OSStatus copyStatus_ = 0;
};

// The stream's output: called on the queue it was added with, one buffer at a time, in order.
class StreamOutput {
public:
    virtual ~StreamOutput() = default;
    virtual void didOutputSampleBuffer(const std::shared_ptr<const SampleBuffer>& buffer, OutputType type) = 0;
};

// The stream's delegate: told on a thread of the platform's choosing when capture stops by itself.
class StreamDelegate {
public:
    virtual ~StreamDelegate() = default;
    virtual void didStopWithError(const DomainError& error) = 0;
};

// SCStream. Outputs and their queues are not owned: the owner stops the stream (or drops it, which
// stops it at once) and only then lets them go. Buffers already queued still run on the queue. The
// delegate is held weakly, as the Mac holds it.
class Stream {
public:
    Stream(ContentFilter filter, StreamConfiguration configuration, std::weak_ptr<StreamDelegate> delegate);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    const ContentFilter& filter() const { return filter_; }
    const StreamConfiguration& configuration() const { return configuration_; }

    // Throws a DomainError when scripted to fail; a second output of the same type replaces the first.
    void addStreamOutput(StreamOutput* output, OutputType type, SerialQueue* queue);
    // Both finish on a worker; the future throws the scripted DomainError. A failed stop still ends
    // the capture.
    std::shared_future<void> startCapture();
    std::shared_future<void> stopCapture();
    bool isCapturing() const;

    struct Core;

private:
    ContentFilter filter_;
    StreamConfiguration configuration_;
    std::shared_ptr<Core> core_;
};

// ---- script face (tests) ----
namespace Script {
void reset();  // one display, this app among the running applications, nothing playing, no failures
void setContent(ShareableContent content);
// The next content query throws `error` (once).
void failContent(DomainError error);
// The next addStreamOutput of `type`, startCapture or stopCapture throws `error` (once each).
void failAddOutput(OutputType type, DomainError error);
void failStart(DomainError error);
void failStop(DomainError error);

// A sound the machine plays: from `startAt` (monotonic seconds; now when absent) until `endAt` or
// until stopSound. A signal that runs out plays silence; the sound still counts as playing.
struct Sound {
    std::shared_ptr<AudioSignal> signal;
    std::string bundleIdentifier;
    pid_t pid = 0;
    std::optional<double> startAt;
    std::optional<double> endAt;
};
int play(Sound sound);
void stopSound(int id);  // it ends now

// While nothing plays, a stream hands out zero-valued buffers (the default) or nothing at all.
void setSilenceDeliversNothing(bool on);
// The format of the audio buffers handed out; by default linear float at the configuration's rate
// and channel count. Frames per buffer: 1024 by default.
void setAudioDescription(std::optional<StreamDescription> description);
void setFramesPerBuffer(uint32_t frames);
// Handed out just before the next regular audio buffer, on the audio output (in the order queued).
void queueOddAudio(std::shared_ptr<SampleBuffer> buffer);
// Every stream capturing at `atMonotonic` stops then and tells its delegate `error` on another thread.
void stopCapturingWithError(double atMonotonic, DomainError error);

// The next `count` window captures throw `error`.
void failCapture(DomainError error, int count = 1);
// Every window capture asked for, in order, failed ones included.
struct Capture {
    uint32_t windowID = 0;
    uint32_t width = 0, height = 0;
    bool showsCursor = true;
    bool ignoreShadows = false;
    bool succeeded = false;
};
std::vector<Capture> captures();

// What streams were made, in order.
struct Made {
    ContentFilter filter;
    StreamConfiguration configuration;
    std::vector<OutputType> outputs;
    bool started = false;
    bool stopped = false;
};
std::vector<Made> streams();
size_t capturing();  // streams delivering now
// "content", "capture <id> <w>x<h>", "addOutput audio", "start", "stop", "stoppedWithError <code>" ... in order.
std::vector<std::string> log();
// Audio buffers handed out so far (odd ones included) and screen frames.
uint64_t audioDelivered();
uint64_t screenDelivered();
}  // namespace Script

}  // namespace platform::ScreenCapture
