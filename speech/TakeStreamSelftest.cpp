// The take stream's own checks: a whole take driven through TakeStub, a server inside the process on
// a session of its own, in its five modes (normal; finish refused with 409; finish refused with 422;
// a server without take routes; a chunk refused with 409).
#include "speech/TakeStream.h"

#include "platform/JsonText.h"
#include "platform/Task.h"

#include <chrono>
#include <thread>

namespace murmelo {

namespace {

using platform::HttpRequest;
using platform::HttpResult;

// Every request the stub answers must start with this address and "/"; any other URL gets a
// cannot-find-host error instead of an answer.
constexpr const char* kHost = "https://take-stub.invalid";

// Answers the take routes by path from a mode fixed at construction, and records what the stream
// sent (chunk sequence numbers, chunk bytes, the finish body) under its own lock, since the stream
// posts from its own threads while the test reads.
class TakeStub {
public:
    explicit TakeStub(int mode) : mode_(mode) {}

    // The transport captures this stub by pointer, so the stub must outlive every session given
    // it; drive keeps its session inside the stub's lifetime.
    platform::HttpTransport transport() {
        return [this](const HttpRequest& r) -> std::optional<HttpResult> { return answer(r); };
    }
    std::vector<int> seqs() {
        std::lock_guard hold(lock_);
        return seqs_;
    }
    size_t bytes() {
        std::lock_guard hold(lock_);
        return bytes_;
    }
    int finishChunks() {
        std::lock_guard hold(lock_);
        return finishChunks_;
    }
    bool finishHadAudio() {
        std::lock_guard hold(lock_);
        return finishHadAudio_;
    }

private:
    static HttpResult reply(int status, std::string body) {
        HttpResult r;
        r.response.status = status;
        r.response.headers = {{"Content-Type", "application/json"}};
        r.response.body = std::move(body);
        r.response.protocol = "http/1.1";
        return r;
    }

    // The query is split off before matching so a chunk URL with "?seq=2" still matches the chunk
    // route; any path that is not start, chunk or finish is answered as a drop with 200.
    HttpResult answer(const HttpRequest& r) {
        const std::string prefix = std::string(kHost) + "/";
        if (r.url.rfind(prefix, 0) != 0) return HttpResult{{}, platform::HttpError{platform::URLError::cannotFindHost, "not the stub"}};
        std::string path = r.url.substr(prefix.size());
        std::string query;
        if (auto q = path.find('?'); q != std::string::npos) {
            query = path.substr(q + 1);
            path.resize(q);
        }
        auto endsWith = [&](const std::string& tail) {
            return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
        };
        std::lock_guard hold(lock_);
        if (path == "v1/take/start") {
            if (mode_ == 3) return reply(404, R"({"ok":false})");
            return reply(200, R"({"ok":true,"take":"tk_selftest"})");
        }
        if (endsWith("/chunk")) {
            // A missing or unparsable seq is recorded as -9, so it makes the order check fail
            // rather than pass unnoticed.
            int seq = -9;
            if (query.rfind("seq=", 0) == 0) {
                try {
                    seq = std::stoi(query.substr(4));
                } catch (...) {
                    seq = -9;
                }
            }
            seqs_.push_back(seq);
            // Mode 4 refuses the second chunk (seq 1) before its bytes are counted, so bytes_
            // holds only accepted chunk bytes.
            if (mode_ == 4 && seq == 1) return reply(409, R"({"ok":false})");
            bytes_ += r.body.size();
            return reply(200, R"({"ok":true})");
        }
        if (endsWith("/finish")) {
            const auto body = platform::JsonText::parse(r.body);
            // -2 marks a finish whose body had no integer "chunks"; the field's initial -1 means
            // no finish arrived at all, which the chunk-409 case checks.
            finishChunks_ = -2;
            if (body.is_object() && body.contains("chunks") && body["chunks"].is_number_integer())
                finishChunks_ = body["chunks"].get<int>();
            finishHadAudio_ = body.is_object() && body.contains("audio");
            if (mode_ == 1) return reply(409, R"({"ok":false})");
            if (mode_ == 2) return reply(422, R"({"ok":false})");
            return reply(200, R"({"text":"TEST heard","seat":"nemotron","ms":5})");
        }
        return reply(200, R"({"ok":true})");  // drop
    }

    const int mode_;
    std::mutex lock_;
    std::vector<int> seqs_;
    size_t bytes_ = 0;
    int finishChunks_ = -1;
    bool finishHadAudio_ = false;
};

// The finish's answer handed back from its own task.
struct ResultBox {
    std::mutex lock;
    std::condition_variable ready;
    bool done = false;
    std::optional<Seats::Result> result;
};

// The outcome of one drive: whether open gave a stream, whether finish answered within ten
// seconds, its answer, and the stream's byte counters read right after.
struct Run {
    bool opened = false;
    bool finished = false;  // the finish answered within its wait
    std::optional<Seats::Result> result;
    size_t sent = 0, after = 0;
};

// Waits (bounded, in real time: the stream's own threads do the work) until the stream has `bytes`
// accepted or has failed.
void awaitSent(const TakeStream& stream, size_t bytes) {
    // At most 1000 sleeps of 10 ms, about ten seconds, stopping early on failure so refused modes
    // do not wait out the bound.
    for (int i = 0; i < 1000 && stream.sentBytes() < bytes && !stream.hasFailed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

Run drive(TakeStub& stub) {
    Run run;
    platform::HttpSession session({"murmelo.take-stream.selftest", true, true});
    session.setTransport(stub.transport());
    auto stream = TakeStream::open(SeatsAccess{kHost, "st_selftest", "", 0, std::nullopt}, session, Seats::referenceNow());
    run.opened = stream != nullptr;
    if (!stream) return run;
    // Four 8000-byte appends reach the 32000-byte chunk size exactly, so each loop yields one
    // chunk (seq 0, then seq 1); waiting on sentBytes between them keeps the two from going up as
    // one 64000-byte chunk.
    const std::string piece(8000, '\x01');
    for (int i = 0; i < 4; ++i) stream->append(piece);
    awaitSent(*stream, 32000);
    for (int i = 0; i < 4; ++i) stream->append(piece);
    awaitSent(*stream, 64000);
    // These 16000 bytes stay under the recording threshold, so they go out only at finish as seq
    // 2, making 80000 bytes and three chunks in the normal mode.
    stream->append(std::string(16000, '\x02'));

    // The box is shared with the detached task so the task can still write into it if this
    // thread's wait times out first.
    auto box = std::make_shared<ResultBox>();
    Seats::Request request;
    request.task = "dictation";
    request.text = "";
    // The request carries audio, yet the normal check expects the finish body to have no "audio"
    // key: the audio already went up as chunks.
    request.audio = "AAAA";
    request.audioType = "flac";
    // finish blocks, so it runs on its own task while this thread waits with a ten-second bound.
    platform::Task::detached([stream, box, request] {
        auto result = stream->finish(request, 4);
        std::lock_guard hold(box->lock);
        box->result = std::move(result);
        box->done = true;
        box->ready.notify_all();
    });
    std::unique_lock hold(box->lock);
    run.finished = box->ready.wait_for(hold, std::chrono::seconds(10), [&] { return box->done; });
    run.result = box->result;
    run.sent = stream->sentBytes();
    run.after = stream->afterBytes();
    hold.unlock();
    // The session ends with this run: let the finish task let go of it first.
    if (!run.finished) stream->drop();
    std::unique_lock last(box->lock);
    box->ready.wait_for(last, std::chrono::seconds(10), [&] { return box->done; });
    return run;
}

}  // namespace

std::vector<std::string> TakeStream::selftest() {
    std::vector<std::string> failed;
    auto check = [&](const std::string& name, bool passed) {
        if (!passed) failed.push_back("take-stream/" + name);
    };
    // The process-wide memory of a server without take routes is saved and cleared so an earlier
    // remembered 404 cannot stop these streams opening; it is restored at the end.
    const double remembered = unsupportedUntil();
    setUnsupportedUntil(0);

    {
        TakeStub stub(0);
        const Run run = drive(stub);
        check("normal/answer", run.finished && run.result && run.result->ok() && run.result->answer->text == "TEST heard");
        check("normal/chunks-in-order", stub.seqs() == std::vector<int>{0, 1, 2});
        // 32000 + 32000 + 16000 = 80000, both as received by the stub and as counted by the
        // stream.
        check("normal/bytes", stub.bytes() == 80000 && run.sent == 80000);
        check("normal/finish-body", stub.finishChunks() == 3 && !stub.finishHadAudio());
        // The check expects afterBytes to equal the 16000 bytes of the last append.
        check("normal/after-bytes", run.after == 16000);
    }
    {
        TakeStub stub(1);
        const Run run = drive(stub);
        // A 409 on finish after all three chunks were sent gives nothing back, leaving the caller
        // to send one whole request.
        check("finish-409/falls-back", run.finished && !run.result && stub.finishChunks() == 3);
    }
    {
        TakeStub stub(4);
        const Run run = drive(stub);
        // With seq 1 refused the stream fails, no finish is posted (finishChunks stays -1), and
        // finish still answers nothing.
        check("chunk-409/falls-back", run.finished && !run.result && stub.finishChunks() == -1);
    }
    {
        TakeStub stub(2);
        const Run run = drive(stub);
        // A 422 on finish is a real answer, a refusal, not a fallback.
        check("finish-422/refused", run.finished && run.result && !run.result->ok() &&
                                        run.result->failure == Seats::Failure{Seats::Failure::Kind::refused});
    }
    {
        TakeStub stub(3);
        const Run run = drive(stub);
        // open returns a stream even though start gets 404; no chunk is ever posted and finish
        // answers nothing.
        check("start-404/falls-back", run.opened && run.finished && !run.result && stub.seqs().empty());
        platform::HttpSession session({"murmelo.take-stream.selftest", true, true});
        session.setTransport(stub.transport());
        const SeatsAccess access{kHost, "st_selftest", "", 0, std::nullopt};
        // The 404 is remembered for unsupportedFor (600 s): one second before that runs out, open
        // on a fresh session returns nothing.
        check("start-404/remembered", !open(access, session, Seats::referenceNow() + unsupportedFor - 1));
    }
    setUnsupportedUntil(remembered);

    // Rejects "." and "/" inside an id and an id without the "tk_" prefix.
    check("valid-id", validID("tk_Ab-9_x") && !validID("tk_../x") && !validID("other"));
    using K = Seats::Failure::Kind;
    bool fallsBackRight = fallsBack({K::offline});
    // Offline and these server statuses fall back to one whole request; 422, 500 and 200 mapped
    // through Seats::failure, and each listed kind, do not.
    for (int status : {400, 404, 409, 413}) fallsBackRight = fallsBackRight && fallsBack({K::server, status});
    for (int status : {422, 500, 200}) fallsBackRight = fallsBackRight && !fallsBack(Seats::failure(status));
    for (auto kind : {K::signedOut, K::notOnList, K::refused, K::limit, K::busy, K::slow})
        fallsBackRight = fallsBackRight && !fallsBack({kind});
    check("falls-back", fallsBackRight);
    return failed;
}

}  // namespace murmelo
