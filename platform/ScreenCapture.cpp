/*
 * Models the screen-capture service in-process. A single Machine, built on first use and never
 * destroyed, holds the scripted content and failures, the playing sounds and the running streams
 * behind one mutex. Each Stream owns a shared Core; startCapture puts it into Machine::running.
 * Audio buffers and screen frames then fall due at deadlines counted from the core's start time.
 * They are handed out when the Clock calls fireDue (the machine is a Clock source) or, on the real
 * clock, by the machine's own thread. Deliveries go onto each output's SerialQueue. Stop errors
 * reach delegates through detached tasks after the lock is released, and the Script functions set
 * up the machine and read back what it recorded.
 */
#include "platform/ScreenCapture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <QImage>

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Privacy.h"
#include "platform/ProcessInfo.h"
#include "platform/SerialQueue.h"
#include "platform/Task.h"
#include "platform/WindowList.h"

namespace platform::ScreenCapture {

// ---- sample buffers ----

std::shared_ptr<SampleBuffer> SampleBuffer::audio(const StreamDescription& description,
                                                  std::vector<std::vector<float>> channels) {
    auto b = std::make_shared<SampleBuffer>();
    b->format_ = FormatDescription{description, 0, 0};
    // The frame count is the first channel's length; an empty channel list gives zero frames.
    b->samples_ = channels.empty() ? 0 : uint32_t(channels[0].size());
    b->channels_ = std::move(channels);
    return b;
}

std::shared_ptr<SampleBuffer> SampleBuffer::screenFrame(uint32_t width, uint32_t height) {
    auto b = std::make_shared<SampleBuffer>();
    // A frame carries only a size and no audio description, so copyPCMData refuses it.
    b->format_ = FormatDescription{std::nullopt, width, height};
    b->samples_ = 1;
    return b;
}

std::shared_ptr<SampleBuffer> SampleBuffer::invalid() {
    auto b = std::make_shared<SampleBuffer>();
    // copyPCMData answers RequiredParameterMissing for this buffer before anything else.
    b->valid_ = false;
    return b;
}

std::shared_ptr<SampleBuffer> SampleBuffer::withoutFormat() {
    auto b = std::make_shared<SampleBuffer>();
    // It has frames but no format, so copyPCMData answers RequiredParameterMissing.
    b->samples_ = 1024;
    return b;
}

std::shared_ptr<SampleBuffer> SampleBuffer::copyFailing(const StreamDescription& description, uint32_t frames,
                                                        OSStatus status) {
    // There is at least one zero-filled channel, so every format check passes and copyPCMData
    // answers the scripted `status`.
    auto b = audio(description, std::vector<std::vector<float>>(std::max<uint32_t>(description.channelsPerFrame, 1),
                                                               std::vector<float>(frames, 0.f)));
    b->copyStatus_ = status;
    return b;
}

OSStatus SampleBuffer::copyPCMData(uint32_t frameOffset, uint32_t frameCount, AudioBufferList& list) const {
    // The checks run in order (validity and format, scripted status, format kind, sample size,
    // range, buffer count, buffer sizes), and the first failure is returned.
    if (!valid_ || !format_ || !format_->audio) return kCMSampleBufferError_RequiredParameterMissing;
    if (copyStatus_ != 0) return copyStatus_;
    const StreamDescription& d = *format_->audio;
    if (d.formatID != kAudioFormatLinearPCM) return kCMSampleBufferError_InvalidMediaFormat;
    const bool isFloat = d.formatFlags & kAudioFormatFlagIsFloat;
    const uint32_t bytes = isFloat ? 4 : 2;
    if ((isFloat && d.bitsPerChannel != 32) || (!isFloat && d.bitsPerChannel != 16))
        return kCMSampleBufferError_InvalidMediaFormat;
    // Summed in 64 bits: an offset of 4294967295 plus a count of 2 would wrap to 1 in 32 bits and
    // pass.
    if (uint64_t(frameOffset) + frameCount > samples_) return kCMSampleBufferError_ArrayTooSmall;
    // One buffer per channel: the data is written non-interleaved.
    if (list.buffers.size() != channels_.size()) return kCMSampleBufferError_ArrayTooSmall;
    for (const auto& b : list.buffers)
        if (!b.data || uint64_t(b.dataByteSize) < uint64_t(frameCount) * bytes) return kCMSampleBufferError_ArrayTooSmall;
    for (size_t c = 0; c < channels_.size(); ++c) {
        const float* from = channels_[c].data() + frameOffset;
        if (isFloat) {
            std::memcpy(list.buffers[c].data, from, size_t(frameCount) * 4);
        } else {
            auto* to = static_cast<int16_t*>(list.buffers[c].data);
            for (uint32_t k = 0; k < frameCount; ++k)
                to[k] = int16_t(std::lround(std::clamp(from[k], -1.f, 1.f) * 32767.f));
        }
    }
    return 0;
}

// ---- the machine: what plays, the running streams, the scripted failures ----

struct Stream::Core {
    ContentFilter filter;
    StreamConfiguration configuration;
    std::weak_ptr<StreamDelegate> delegate;
    // The position of this stream's record in Machine::made. Users check it against the size
    // because Script::reset empties that vector.
    size_t madeIndex = 0;
    // Outputs by type with their queues; read only under the machine's lock.
    std::map<OutputType, std::pair<StreamOutput*, SerialQueue*>> outputs;
    bool capturing = false;
    // Monotonic nanoseconds when capture started, or when the clock was last switched; every
    // deadline counts from here.
    int64_t startNanos = 0;
    StreamDescription description{};
    uint32_t framesPerBuffer = 1024;
    uint64_t audioIndex = 0;   // buffers handed out since start
    uint64_t screenIndex = 0;  // frames handed out since start
    // Nanoseconds between screen frames, at least 1.
    int64_t screenInterval = 0;
};

namespace {

StreamDescription floatDescription(double rate, uint32_t channels) {
    return AudioFormat{rate, channels, CommonFormat::float32}.streamDescription();
}

// As a Clock source it answers nextDeadline and is called back through fireDue and clockChanged.
class Machine : public Clock::Source {
public:
    Machine() {
        resetLocked();
        // Registered once. The machine is never destroyed, so the pointer the Clock holds stays
        // valid.
        Clock::addSource(this);
    }

    std::mutex mutex;
    std::condition_variable cv;

    ShareableContent content;
    std::optional<DomainError> contentFailure;
    std::map<OutputType, DomainError> addFailures;
    std::optional<DomainError> startFailure;
    std::optional<DomainError> stopFailure;
    struct Playing {
        Script::Sound sound;
        double startAt = 0;
        std::optional<double> endAt;
    };
    // Keyed by ids from nextSound. stopSound only sets endAt; entries are removed only by reset.
    std::map<int, Playing> sounds;
    int nextSound = 1;
    // When set, an audio deadline with nothing audible delivers no buffer, though its index still
    // advances.
    bool silenceDeliversNothing = false;
    // A format override copied into each stream when it starts; starts made earlier keep theirs.
    std::optional<StreamDescription> description;
    uint32_t framesPerBuffer = 1024;
    // Delivered once each, ahead of the next audio buffer of whichever stream falls due first.
    std::vector<std::shared_ptr<SampleBuffer>> odd;
    // One due stop ends every stream running at that moment.
    std::multimap<int64_t, DomainError> stops;  // monotonic nanoseconds
    std::vector<Script::Made> made;
    std::vector<std::string> log;
    std::optional<DomainError> captureFailure;
    int captureFailures = 0;
    std::vector<Script::Capture> captures;
    std::vector<std::shared_ptr<Stream::Core>> running;
    uint64_t audioDelivered = 0;
    uint64_t screenDelivered = 0;
    // Set once and left set; reset does not stop or restart the thread.
    bool threadStarted = false;

    void resetLocked() {
        content = {};
        // The default content: one display with id 1 and this application as the only application.
        Display main;
        main.displayID = 1;
        main.frame = Rect{0, 0, 1512, 982};
        content.displays = {main};
        content.applications = {Application{Bundle::bundleIdentifier(), "Murmelo", ProcessInfo::processIdentifier()}};
        contentFailure.reset();
        addFailures.clear();
        startFailure.reset();
        stopFailure.reset();
        sounds.clear();
        silenceDeliversNothing = false;
        description.reset();
        framesPerBuffer = 1024;
        odd.clear();
        stops.clear();
        made.clear();
        log.clear();
        captureFailure.reset();
        captureFailures = 0;
        captures.clear();
        // Streams are dropped from `running`, so nothing more is delivered for them.
        running.clear();
        audioDelivered = screenDelivered = 0;
    }

    // The real clock has no advance(): a thread of the machine's own hands out what falls due.
    void ensureThread() {
        if (threadStarted) return;
        threadStarted = true;
        // The thread holds the lock except while waiting and while telling delegates of stops.
        std::thread([this] {
            std::unique_lock<std::mutex> g(mutex);
            for (;;) {
                if (Clock::isVirtual()) {
                    // On the virtual clock the thread only polls; deliveries then come from
                    // fireDue.
                    cv.wait_for(g, std::chrono::milliseconds(50));
                    continue;
                }
                const auto next = nextDeadlineLocked();
                const int64_t now = Clock::monotonicNanos();
                if (!next) {
                    cv.wait_for(g, std::chrono::milliseconds(50));
                } else if (*next > now) {
                    // Each wait is capped at 50 ms, so a switch of clock or a change not signalled
                    // through cv is noticed soon.
                    cv.wait_for(g, std::chrono::nanoseconds(std::min<int64_t>(*next - now, 50'000'000)));
                } else {
                    auto tell = fireLocked(now);
                    // Unlocked while delegates are told, so their callbacks may use the machine.
                    g.unlock();
                    tellStopped(std::move(tell));
                    g.lock();
                }
            }
        }).detach();
    }

    // Time moved to the other clock: what runs goes on from now there, instead of catching up (or
    // waiting out) the distance between the two clocks' origins.
    void clockChanged() override {
        std::lock_guard<std::mutex> g(mutex);
        const int64_t now = Clock::monotonicNanos();
        for (auto& c : running) {
            // Counting restarts from now, so there is no burst of overdue buffers. Without it, a
            // clock whose origin lies far behind would make every buffer in that gap due at once.
            c->startNanos = now;
            c->audioIndex = c->screenIndex = 0;
        }
        // Scheduled stop times belong to the old clock and are dropped.
        stops.clear();
        cv.notify_all();
    }

    std::optional<int64_t> nextDeadline() override {
        std::lock_guard<std::mutex> g(mutex);
        return nextDeadlineLocked();
    }

    void fireDue(int64_t now) override {
        std::vector<std::pair<std::weak_ptr<StreamDelegate>, DomainError>> tell;
        {
            std::lock_guard<std::mutex> g(mutex);
            tell = fireLocked(now);
        }
        tellStopped(std::move(tell));
    }

    static int64_t audioDeadline(const Stream::Core& c, uint64_t index) {
        const double rate = c.description.sampleRate > 0 ? c.description.sampleRate : 48000;
        // The end of buffer `index` is start plus (index+1) times frames over rate. At 1024 frames
        // and 48000 Hz, buffer 0 is due 21,333,333 ns after start and buffer 1 at 42,666,667 ns. A
        // missing rate counts as 48000.
        return c.startNanos + int64_t(std::llround(double(index + 1) * c.framesPerBuffer * 1e9 / rate));
    }
    static std::optional<int64_t> screenDeadline(const Stream::Core& c) {
        if (!c.outputs.count(OutputType::screen)) return std::nullopt;
        // The frame numbered screenIndex falls due at start plus (screenIndex+1) intervals;
        // without a screen output there is none.
        return c.startNanos + int64_t(c.screenIndex + 1) * c.screenInterval;
    }

    std::optional<int64_t> nextDeadlineLocked() {
        std::optional<int64_t> best;
        auto consider = [&](int64_t d) {
            if (!best || d < *best) best = d;
        };
        for (const auto& c : running) {
            // Audio counts only when the configuration captures audio and an audio output was
            // added; fireLocked applies the same test.
            if (c->configuration.capturesAudio && c->outputs.count(OutputType::audio)) consider(audioDeadline(*c, c->audioIndex));
            if (auto s = screenDeadline(*c)) consider(*s);
        }
        // Stops count only while something runs, so an idle machine reports no deadline for them.
        if (!running.empty() && !stops.empty()) consider(stops.begin()->first);
        return best;
    }

    // Everything due by `now`, in deadline order. Answers the delegates to tell of a stop.
    std::vector<std::pair<std::weak_ptr<StreamDelegate>, DomainError>> fireLocked(int64_t now) {
        std::vector<std::pair<std::weak_ptr<StreamDelegate>, DomainError>> tell;
        // Each turn picks the earliest due item across all streams, so deliveries come in deadline
        // order. On a tie the first stream in `running` wins, and audio wins over screen for the
        // same stream, because both tests use a strict `<`.
        for (;;) {
            std::shared_ptr<Stream::Core> which;
            int64_t when = 0;
            enum { audio, screen, stop } kind = audio;
            for (const auto& c : running) {
                if (c->configuration.capturesAudio && c->outputs.count(OutputType::audio)) {
                    const auto d = audioDeadline(*c, c->audioIndex);
                    if (d <= now && (!which || d < when)) which = c, when = d, kind = audio;
                }
                if (auto s = screenDeadline(*c); s && *s <= now && (!which || *s < when)) which = c, when = *s, kind = screen;
            }
            // A stop wins a tie (`<=`): a stop at the same nanosecond as a buffer ends capture
            // before that buffer.
            if (!running.empty() && !stops.empty() && stops.begin()->first <= now && (!which || stops.begin()->first <= when)) {
                const DomainError error = stops.begin()->second;
                stops.erase(stops.begin());
                // Every running stream is stopped; each delegate gets the same error and each
                // stream adds its own log line.
                for (const auto& c : running) {
                    c->capturing = false;
                    if (c->madeIndex < made.size()) made[c->madeIndex].stopped = true;
                    tell.emplace_back(c->delegate, error);
                    log.push_back("stoppedWithError " + std::to_string(error.code()));
                }
                running.clear();
                continue;
            }
            if (!which) break;
            if (kind == screen) {
                // The index is advanced first, so the next frame falls due one interval later.
                ++which->screenIndex;
                // Named copies, not a structured binding: a lambda cannot capture a binding in C++20.
                StreamOutput* output = which->outputs[OutputType::screen].first;
                SerialQueue* queue = which->outputs[OutputType::screen].second;
                auto frame = SampleBuffer::screenFrame(which->configuration.width, which->configuration.height);
                ++screenDelivered;
                // The task runs on the output's queue and captures only raw pointers; nothing here
                // keeps the output or the queue alive.
                queue->async([output, frame] { output->didOutputSampleBuffer(frame, OutputType::screen); });
                continue;
            }
            deliverAudio(*which, when);
        }
        // A stop scheduled for a time when nothing captured is spent.
        while (running.empty() && !stops.empty() && stops.begin()->first <= now) stops.erase(stops.begin());
        return tell;
    }

    void deliverAudio(Stream::Core& c, int64_t endNanos) {
        // The index before the increment picks this buffer's time window.
        const uint64_t index = c.audioIndex++;
        StreamOutput* output = c.outputs[OutputType::audio].first;
        SerialQueue* queue = c.outputs[OutputType::audio].second;
        // Queued odd buffers go out first, on this stream's audio queue.
        for (auto& b : odd) {
            ++audioDelivered;
            queue->async([output, b] { output->didOutputSampleBuffer(b, OutputType::audio); });
        }
        odd.clear();
        const uint32_t frames = c.framesPerBuffer;
        const double rate = c.description.sampleRate > 0 ? c.description.sampleRate : 48000;
        const uint32_t channels = std::max<uint32_t>(c.description.channelsPerFrame, 1);
        const double end = double(endNanos) / 1e9;
        // The window runs from one buffer length before the deadline up to it: buffer 0 at 48000
        // Hz with 1024 frames spans 0 to 0.0213333 s after start.
        const double begin = double(audioDeadline(c, index) - int64_t(std::llround(frames * 1e9 / rate))) / 1e9;
        std::vector<std::vector<float>> mix(channels, std::vector<float>(frames, 0.f));
        std::vector<std::vector<float>> scratch(channels, std::vector<float>(frames, 0.f));
        std::vector<float*> ptrs(channels);
        bool heard = false;
        const pid_t self = ProcessInfo::processIdentifier();
        for (auto& entry : sounds) {
            auto& p = entry.second;  // a reference, not a binding: the lambda below reads it
            const bool excludedApp =
                std::any_of(c.filter.excludingApplications.begin(), c.filter.excludingApplications.end(),
                            [&](const Application& a) {
                                return (!a.bundleIdentifier.empty() && a.bundleIdentifier == p.sound.bundleIdentifier) ||
                                       (a.processID != 0 && a.processID == p.sound.pid);
                            });
            const bool ownProcess = c.configuration.excludesCurrentProcessAudio && p.sound.pid == self;
            // Sounds from excluded applications, this process's own sound when configured, and
            // sounds without a signal add nothing.
            if (excludedApp || ownProcess || !p.sound.signal) continue;
            const double from = std::max(begin, p.startAt);
            const double to = p.endAt ? std::min(end, *p.endAt) : end;
            if (to <= from) continue;
            // Seconds become frame offsets, rounded and clamped to [0, frames]: a sound starting
            // 0.01 s into the window at 48000 Hz begins at frame 480.
            const uint32_t first = uint32_t(std::clamp<double>(std::llround((from - begin) * rate), 0, frames));
            const uint32_t last = uint32_t(std::clamp<double>(std::llround((to - begin) * rate), 0, frames));
            if (last <= first) continue;
            heard = true;
            for (uint32_t ch = 0; ch < channels; ++ch) ptrs[ch] = scratch[ch].data();
            // Each sound renders into scratch and is then added into mix, so overlapping sounds
            // sum; no clamping happens here.
            p.sound.signal->render(ptrs.data(), channels, last - first, rate);
            for (uint32_t ch = 0; ch < channels; ++ch)
                for (uint32_t k = 0; k < last - first; ++k) mix[ch][first + k] += scratch[ch][k];
        }
        // The index has already advanced, so the next buffer keeps its own time window.
        if (!heard && silenceDeliversNothing) return;
        auto buffer = SampleBuffer::audio(c.description, std::move(mix));
        ++audioDelivered;
        queue->async([output, buffer] { output->didOutputSampleBuffer(buffer, OutputType::audio); });
    }

    static void tellStopped(std::vector<std::pair<std::weak_ptr<StreamDelegate>, DomainError>> tell) {
        for (auto& [delegate, error] : tell) {
            // Each delegate is told on its own task. The weak pointer skips a delegate that has
            // been released meanwhile.
            Task::detached([weak = delegate, stopError = error] {
                if (auto d = weak.lock()) d->didStopWithError(stopError);
            });
        }
    }
};

Machine& machine() {
    static Machine* m = new Machine();  // lives for the whole process: its thread and the clock use it
    return *m;
}

}  // namespace

namespace {
DomainError declined() {
    return DomainError(kStreamErrorDomain, kStreamErrorUserDeclined,
                       "The user declined TCCs for application, window, display capture");
}
}  // namespace

ShareableContent shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly) {
    // Read before the machine's lock: the grant table is a file, the window table has its own lock.
    const bool allowed = Privacy::state(Privacy::screenCapture) == Privacy::State::granted;
    const auto desktop = WindowList::all();
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    m.log.push_back("content");
    // A scripted failure is thrown once and then cleared. It is checked before permission, so it
    // wins over the declined error, and the log line is written either way.
    if (m.contentFailure) {
        const DomainError e = *m.contentFailure;
        m.contentFailure.reset();
        throw e;
    }
    if (!allowed) throw declined();
    // The scripted content is the base; desktop windows are added to it.
    ShareableContent out = m.content;
    for (const auto& e : desktop) {
        if (excludingDesktopWindows && e.desktopElement) continue;
        if (onScreenWindowsOnly && !e.onScreen) continue;
        Window w;
        w.windowID = e.number;
        // A window with an owner pid or name gets an owning application, which is added to
        // `applications` once, compared with ==.
        if (e.ownerPID != 0 || !e.ownerName.empty()) {
            Application app{e.bundleIdentifier, e.ownerName, e.ownerPID};
            w.owningApplication = app;
            if (std::find(out.applications.begin(), out.applications.end(), app) == out.applications.end())
                out.applications.push_back(app);
        }
        if (!e.title.empty()) w.title = e.title;
        w.frame = e.frame;
        w.windowLayer = e.layer;
        w.isOnScreen = e.onScreen;
        out.windows.push_back(std::move(w));
    }
    return out;
}

QImage captureWindow(uint32_t windowID, const ScreenshotConfiguration& configuration) {
    const bool allowed = Privacy::state(Privacy::screenCapture) == Privacy::State::granted;
    auto& m = machine();
    Script::Capture asked{windowID, configuration.width, configuration.height, configuration.showsCursor,
                          configuration.ignoreShadowsSingleWindow, false};
    // record takes the lock itself, so callers must not hold it; the failure path below unlocks
    // first.
    auto record = [&](bool ok) {
        std::lock_guard<std::mutex> g(m.mutex);
        asked.succeeded = ok;
        m.captures.push_back(asked);
        m.log.push_back("capture " + std::to_string(windowID) + " " + std::to_string(configuration.width) + "x" +
                        std::to_string(configuration.height) + (ok ? "" : " failed"));
    };
    {
        std::unique_lock<std::mutex> g(m.mutex);
        // The scripted failure is used `count` times: failCapture(e, 2) makes the next two
        // captures throw e, and the third goes on normally.
        if (m.captureFailures > 0 && m.captureFailure) {
            const DomainError e = *m.captureFailure;
            if (--m.captureFailures == 0) m.captureFailure.reset();
            g.unlock();
            record(false);
            throw e;
        }
    }
    if (!allowed) {
        record(false);
        throw declined();
    }
    // A zero size is refused after the permission check.
    if (configuration.width == 0 || configuration.height == 0) {
        record(false);
        throw DomainError(kStreamErrorDomain, kStreamErrorInvalidParameter, "The capture size is not valid");
    }
    auto picture = WindowList::picture(windowID);
    if (!picture) {
        record(false);
        throw DomainError(kStreamErrorDomain, kStreamErrorNoCaptureSource, "The window is no longer there");
    }
    // Stretched to exactly the requested size, ignoring aspect ratio, then converted to
    // premultiplied ARGB32.
    QImage out = picture->scaled(int(configuration.width), int(configuration.height), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The source picture's text entries are copied onto the result.
    for (const auto& key : picture->textKeys()) out.setText(key, picture->text(key));
    record(true);
    return out;
}

Stream::Stream(ContentFilter filter, StreamConfiguration configuration, std::weak_ptr<StreamDelegate> delegate)
    : filter_(std::move(filter)), configuration_(configuration), core_(std::make_shared<Core>()) {
    core_->filter = filter_;
    core_->configuration = configuration_;
    core_->delegate = std::move(delegate);
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    // The record is made at construction, so a stream that never starts still appears in
    // Script::streams().
    core_->madeIndex = m.made.size();
    m.made.push_back(Script::Made{filter_, configuration_, {}, false, false});
}

Stream::~Stream() {
    // Dropping a stream ends its capture at once: nothing more is queued for its outputs.
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    // Tasks started by startCapture and stopCapture hold their own shared pointer to the core, so
    // they stay valid after the stream is dropped.
    std::erase(m.running, core_);
    core_->capturing = false;
}

void Stream::addStreamOutput(StreamOutput* output, OutputType type, SerialQueue* queue) {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    m.log.push_back(std::string("addOutput ") + (type == OutputType::audio ? "audio" : type == OutputType::screen ? "screen" : "microphone"));
    // A scripted failure for this type is thrown once, and the output is not registered.
    if (auto it = m.addFailures.find(type); it != m.addFailures.end()) {
        const DomainError e = it->second;
        m.addFailures.erase(it);
        throw e;
    }
    // Adding the same type again replaces the earlier output and queue, while the record lists the
    // type once more.
    core_->outputs[type] = {output, queue};
    if (core_->madeIndex < m.made.size()) m.made[core_->madeIndex].outputs.push_back(type);
}

std::shared_future<void> Stream::startCapture() {
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future().share();
    // The work runs on a detached task holding the core, and the future settles when that task
    // finishes.
    Task::detached([core = core_, promise] {
        auto& m = machine();
        std::unique_lock<std::mutex> g(m.mutex);
        m.log.push_back("start");
        // A scripted start failure is used once and the stream stays stopped.
        if (m.startFailure) {
            const DomainError e = *m.startFailure;
            m.startFailure.reset();
            g.unlock();
            promise->set_exception(std::make_exception_ptr(e));
            return;
        }
        // A stream that is already capturing is not reinitialised; its future simply resolves.
        if (!core->capturing) {
            const auto& cfg = core->configuration;
            // The description is the scripted override, or else float PCM at the configured rate
            // (48000 when none is given) with at least one channel.
            core->description = m.description.value_or(
                floatDescription(cfg.sampleRate > 0 ? cfg.sampleRate : 48000, uint32_t(std::max(cfg.channelCount, 1))));
            core->framesPerBuffer = std::max<uint32_t>(m.framesPerBuffer, 1);
            // Without a configured minimum interval, frames come every 1/60 s.
            const double interval = cfg.minimumFrameInterval > 0 ? cfg.minimumFrameInterval : 1.0 / 60;
            core->screenInterval = std::max<int64_t>(Clock::toNanos(interval), 1);
            core->startNanos = Clock::monotonicNanos();
            core->audioIndex = core->screenIndex = 0;
            core->capturing = true;
            m.running.push_back(core);
            if (core->madeIndex < m.made.size()) m.made[core->madeIndex].started = true;
            m.ensureThread();
        }
        g.unlock();
        // Notified after unlocking, so the thread recomputes its deadline with the new stream.
        m.cv.notify_all();
        promise->set_value();
    });
    return future;
}

std::shared_future<void> Stream::stopCapture() {
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future().share();
    Task::detached([core = core_, promise] {
        auto& m = machine();
        std::unique_lock<std::mutex> g(m.mutex);
        m.log.push_back("stop");
        // The stream is removed and marked stopped before the scripted failure is checked, so a
        // failing stop still stops.
        std::erase(m.running, core);
        core->capturing = false;
        if (core->madeIndex < m.made.size()) m.made[core->madeIndex].stopped = true;
        if (m.stopFailure) {
            const DomainError e = *m.stopFailure;
            m.stopFailure.reset();
            g.unlock();
            promise->set_exception(std::make_exception_ptr(e));
            return;
        }
        g.unlock();
        promise->set_value();
    });
    return future;
}

bool Stream::isCapturing() const {
    // `capturing` is written under this mutex by other threads.
    std::lock_guard<std::mutex> g(machine().mutex);
    return core_->capturing;
}

namespace Script {

void reset() {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    // threadStarted is untouched, so the delivery thread keeps running across resets.
    m.resetLocked();
}
void setContent(ShareableContent content) {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    m.content = std::move(content);
}
void failContent(DomainError error) {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    m.contentFailure = std::move(error);
}
void failAddOutput(OutputType type, DomainError error) {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    m.addFailures.insert_or_assign(type, std::move(error));
}
void failStart(DomainError error) {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    m.startFailure = std::move(error);
}
void failStop(DomainError error) {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    m.stopFailure = std::move(error);
}
int play(Sound sound) {
    auto& m = machine();
    // The time is read before locking; a sound without a start time begins now.
    const double now = Clock::monotonic();
    std::lock_guard<std::mutex> g(m.mutex);
    const int id = m.nextSound++;
    Machine::Playing p;
    p.startAt = sound.startAt.value_or(now);
    p.endAt = sound.endAt;
    p.sound = std::move(sound);
    m.sounds.emplace(id, std::move(p));
    return id;
}
void stopSound(int id) {
    auto& m = machine();
    const double now = Clock::monotonic();
    std::lock_guard<std::mutex> g(m.mutex);
    // The end time only moves earlier: the smaller of the current end and now. An unknown id is
    // ignored.
    if (auto it = m.sounds.find(id); it != m.sounds.end()) it->second.endAt = it->second.endAt ? std::min(*it->second.endAt, now) : now;
}
void setSilenceDeliversNothing(bool on) {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    m.silenceDeliversNothing = on;
}
void setAudioDescription(std::optional<StreamDescription> description) {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    // Copied into each stream when it starts.
    m.description = description;
}
void setFramesPerBuffer(uint32_t frames) {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    // At least 1, copied into each stream when it starts.
    m.framesPerBuffer = std::max<uint32_t>(frames, 1);
}
void queueOddAudio(std::shared_ptr<SampleBuffer> buffer) {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    m.odd.push_back(std::move(buffer));
}
void stopCapturingWithError(double atMonotonic, DomainError error) {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    // The cv wakes the delivery thread so it considers this stop; clockChanged drops stops that
    // are still pending.
    m.stops.emplace(Clock::toNanos(atMonotonic), std::move(error));
    m.cv.notify_all();
}
void failCapture(DomainError error, int count) {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    m.captureFailure = std::move(error);
    // A negative count becomes 0, and a count of 0 never fails a capture.
    m.captureFailures = std::max(0, count);
}
std::vector<Capture> captures() {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    return m.captures;
}
std::vector<Made> streams() {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    return m.made;
}
size_t capturing() {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    // The number of streams currently in `running`.
    return m.running.size();
}
std::vector<std::string> log() {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    return m.log;
}
uint64_t audioDelivered() {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    return m.audioDelivered;
}
uint64_t screenDelivered() {
    auto& m = machine();
    std::lock_guard<std::mutex> g(m.mutex);
    return m.screenDelivered;
}

}  // namespace Script
}  // namespace platform::ScreenCapture
