/*
 * Streams a take's audio to the server in chunks while it is recorded, then asks the server to
 * finish it. open() checks access and a process-wide gate, which is set when the server answers
 * 404 to a start, then runs start() on a detached task. append() queues bytes, and kick() starts
 * one sendLoop at a time, which posts chunks with an increasing seq. finish() marks the stream as
 * finishing and waits on idle_ until sending stops. It then posts the chunk count, or drops the
 * take and gives nothing so the caller sends the take whole. All flags are under lock_, and drop()
 * may come at any point.
 */
#include "speech/TakeStream.h"

#include "platform/JsonText.h"
#include "platform/Task.h"
#include "speech/WireTrace.h"

namespace murmelo {

namespace {

// Process-wide: until this time on Seats::referenceNow's clock, open() gives nothing.
struct Gate {
    std::mutex lock;
    double unsupportedUntil = 0;
};
Gate& gate() {
    static auto* g = new Gate;
    return *g;
}

bool idChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

double TakeStream::unsupportedUntil() {
    std::lock_guard hold(gate().lock);
    return gate().unsupportedUntil;
}

void TakeStream::setUnsupportedUntil(double until) {
    std::lock_guard hold(gate().lock);
    gate().unsupportedUntil = until;
}

TakeStream::TakeStream(SeatsAccess access, platform::HttpSession& session)
    : access_(std::move(access)), session_(session) {}

std::shared_ptr<TakeStream> TakeStream::open() {
    return open(Seats::access(), platform::HttpSession::shared(), Seats::referenceNow());
}

std::shared_ptr<TakeStream> TakeStream::open(const std::optional<SeatsAccess>& access, platform::HttpSession& session,
                                             double now) {
    // The token rides only to a usable base: any other stored address is no access at all.
    if (!access || !Seats::usable(access->url)) return nullptr;
    // Set by start() after a 404; while it lasts, no stream is opened.
    if (now < unsupportedUntil()) return nullptr;
    auto stream = std::make_shared<TakeStream>(*access, session);
    // The stream is returned before its take id is known; appends queue up until start() ends and
    // kicks.
    platform::Task::detached([stream] { stream->start(); });
    return stream;
}

// A chunk waits for chunkBytes, or for just 2 bytes while finishing. It is capped at maxChunk and
// rounded down to an even count: 7 pending bytes while finishing send 6, and 1 byte sends nothing.
size_t TakeStream::nextChunk(size_t pending, bool finishing) {
    const size_t threshold = finishing ? 2 : chunkBytes;
    if (pending < threshold) return 0;
    return std::min(pending, maxChunk) & ~size_t{1};
}

// Offline, or a server answer of 400, 404, 409 or 413, means the caller should send the whole
// take; any other failure is passed back as it is.
bool TakeStream::fallsBack(const Seats::Failure& failure) {
    using K = Seats::Failure::Kind;
    if (failure.kind == K::offline) return true;
    if (failure.kind != K::server) return false;
    return failure.status == 400 || failure.status == 404 || failure.status == 409 || failure.status == 413;
}

// Ids go into request paths, so only ids of up to 64 characters, starting with "tk_" and made of
// letters, digits, '_' and '-', are accepted.
bool TakeStream::validID(std::string_view id) {
    if (id.size() > 64 || id.substr(0, 3) != "tk_") return false;
    for (char c : id)
        if (!idChar(c)) return false;
    return true;
}

std::optional<platform::HttpRequest> TakeStream::takeRequest(const std::string& path, double timeout,
                                                             const std::string& contentType) const {
    auto r = Seats::request(path, access_, timeout);
    if (!r) return std::nullopt;
    r->method = "POST";
    // Replaces the value of any Content-Type header that Seats::request set; it does not add one.
    for (auto& h : r->headers)
        if (h.name == "Content-Type") h.value = contentType;
    return r;
}

void TakeStream::start() {
    std::optional<std::string> id;
    if (auto r = takeRequest("v1/take/start", stepTimeout, "application/json")) {
        r->body = "{}";
        const auto result = session_.sendAndWait(std::move(*r));
        // Only a 200 with a valid "take" string gives an id. A 404 also closes the gate for
        // unsupportedFor, and any other outcome fails only this stream.
        if (!result.error && result.response.status == 200) {
            const auto json = platform::JsonText::parse(result.response.body);
            if (json.is_object()) {
                auto it = json.find("take");
                if (it != json.end() && it->is_string() && validID(it->get<std::string>())) id = it->get<std::string>();
            }
        } else if (!result.error && result.response.status == 404) {
            setUnsupportedUntil(Seats::referenceNow() + unsupportedFor);
        }
    }
    bool droppedMeanwhile = false;
    {
        std::lock_guard hold(lock_);
        opened_ = true;
        id_ = id;
        if (!id) failed_ = true;
        // A drop that came before the id existed could not be sent, so it is sent here.
        droppedMeanwhile = dropped_;
    }
    idle_.notify_all();
    if (id && droppedMeanwhile) sendDrop(*id);
    // Sends any bytes that were appended while the start was pending.
    kick();
}

void TakeStream::append(std::string_view data) {
    if (data.empty()) return;
    {
        std::lock_guard hold(lock_);
        // Once the stream has failed, been dropped or begun finishing, appends are ignored.
        if (failed_ || dropped_ || finishing_) return;
        pending_.append(data);
    }
    kick();
}

void TakeStream::kick() {
    {
        std::lock_guard hold(lock_);
        // sending_ keeps a single sendLoop running, and shared_from_this keeps the stream alive
        // while it runs.
        if (!opened_ || failed_ || dropped_ || sending_ || !id_ || nextChunk(pending_.size(), finishing_) == 0) return;
        sending_ = true;
    }
    platform::Task::detached([self = shared_from_this()] { self->sendLoop(); });
}

void TakeStream::sendLoop() {
    for (;;) {
        std::string chunk, id;
        int seq = 0;
        {
            std::unique_lock hold(lock_);
            const size_t n = failed_ || dropped_ || !id_ ? 0 : nextChunk(pending_.size(), finishing_);
            // Clearing sending_ and notifying idle_ is what wakes a finish() waiting on
            // idleLocked.
            if (n == 0) {
                sending_ = false;
                hold.unlock();
                idle_.notify_all();
                return;
            }
            chunk = pending_.substr(0, n);
            pending_.erase(0, n);
            // inFlight_ lets afterBytes count a chunk that is still being posted at key-up.
            inFlight_ = n;
            id = *id_;
            seq = seq_;
        }
        Posted outcome = post(id, seq, chunk);
        // A chunk with no answer is posted once more with the same seq, unless the take was
        // dropped meanwhile; a second miss counts as a refusal.
        if (outcome == Posted::noAnswer) {
            bool dropped = false;
            {
                std::lock_guard hold(lock_);
                dropped = dropped_;
            }
            if (!dropped) outcome = post(id, seq, chunk);
            if (dropped || outcome == Posted::noAnswer) outcome = Posted::refused;
        }
        std::lock_guard hold(lock_);
        inFlight_ = 0;
        if (outcome == Posted::accepted) {
            ++seq_;
            sentBytes_ += chunk.size();
        } else {
            failed_ = true;  // the chunk's bytes are lost; the caller sends the whole take instead
        }
    }
}

TakeStream::Posted TakeStream::post(const std::string& id, int seq, const std::string& bytes) {
    auto r = takeRequest("v1/take/" + id + "/chunk", stepTimeout, "application/octet-stream");
    if (!r) return Posted::refused;
    // The seq rides in the query, so a retry names the same position in the take.
    r->url += "?seq=" + std::to_string(seq);
    r->body = bytes;
    const auto result = session_.sendAndWait(std::move(*r));
    if (result.error) return Posted::noAnswer;
    return result.response.status == 200 ? Posted::accepted : Posted::refused;
}

void TakeStream::sendDrop(const std::string& id) {
    auto r = takeRequest("v1/take/" + id + "/drop", stepTimeout, "application/json");
    if (!r) return;
    r->body = "{}";
    // Sent without waiting; the result is ignored.
    session_.send(std::move(*r), [](platform::HttpResult) {});
}

bool TakeStream::idleLocked() const {
    // A single leftover byte is never sent, so fewer than 2 pending bytes count as idle.
    return (opened_ || dropped_) && !sending_ && (failed_ || dropped_ || pending_.size() < 2);
}

std::optional<Seats::Result> TakeStream::finish(const Seats::Request& request, double timeout, WireTrace* trace) {
    {
        std::lock_guard hold(lock_);
        finishing_ = true;
        // The bytes not yet confirmed at key-up: still queued, plus any chunk being posted.
        afterBytes_ = pending_.size() + inFlight_;
    }
    kick();
    std::optional<std::string> id, held;
    int chunks = 0;
    {
        std::unique_lock hold(lock_);
        // Waits with no deadline until start() has ended, or the take was dropped, and no chunk is
        // being posted.
        idle_.wait(hold, [this] { return idleLocked(); });
        held = id_;
        if (!failed_ && !dropped_) id = id_;
        chunks = seq_;
    }
    // Finishes only when the take has an id, has not failed or been dropped, and had at least one
    // chunk accepted. The body is the labeled request with its audio fields replaced by the chunk
    // count.
    if (id && chunks > 0) {
        auto body = Seats::labeled(request).json();
        body["chunks"] = chunks;
        body.erase("audio");
        body.erase("audio_type");
        std::string bytes;
        bool encoded = true;
        try {
            bytes = body.dump();
        } catch (const nlohmann::json::exception&) {
            encoded = false;
        }
        auto r = takeRequest("v1/take/" + *id + "/finish", timeout, "application/json");
        if (encoded && r) {
            r->body = std::move(bytes);
            auto result = Seats::answer(std::move(*r), session_, trace);
            // A failure that calls for sending the take whole gives nothing; any other result,
            // success or failure, is returned.
            if (!result.ok() && fallsBack(result.failure)) return std::nullopt;
            return result;
        }
    }
    // Every path that does not return a server result drops the take, if it ever got an id.
    if (held) sendDrop(*held);
    return std::nullopt;
}

// Clears the queue at once, and sends the drop request only on the first call, and only once an id
// exists; start() covers a drop made earlier.
void TakeStream::drop() {
    bool already = false;
    std::optional<std::string> id;
    {
        std::lock_guard hold(lock_);
        already = dropped_;
        dropped_ = true;
        pending_.clear();
        id = id_;
    }
    idle_.notify_all();
    if (!already && id) sendDrop(*id);
}

size_t TakeStream::sentBytes() const {
    std::lock_guard hold(lock_);
    return sentBytes_;
}

size_t TakeStream::afterBytes() const {
    std::lock_guard hold(lock_);
    return afterBytes_;
}

bool TakeStream::hasFailed() const {
    std::lock_guard hold(lock_);
    return failed_;
}

}  // namespace murmelo
