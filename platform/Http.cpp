#include "platform/Http.h"

#include "platform/Clock.h"
#include "platform/HttpConfig.h"
#include "platform/HttpCurl.h"
#include "platform/NetworkPath.h"
#include "platform/SerialQueue.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace platform {

namespace {

constexpr long kMaxRedirects = 16;
constexpr size_t kLogLimit = 2000;

struct Script {
    std::mutex mutex;
    int failCount = 0;
    URLError failCode = URLError::unknown;
    std::deque<Http::LogEntry> log;
    std::atomic<uint64_t> nextId{1};
    std::vector<std::string> connectTo;  // libcurl "host:port:to-host:to-port" lines
};

Script& script() {
    static Script* s = new Script;  // outlives every session's worker
    return *s;
}

void appendLog(Http::LogEntry entry) {
    auto& s = script();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.log.push_back(std::move(entry));
    while (s.log.size() > kLogLimit) s.log.pop_front();
}

std::optional<URLError> takeInjectedFailure() {
    auto& s = script();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (s.failCount <= 0) return std::nullopt;
    --s.failCount;
    return s.failCode;
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string protocolName(long version) {
    switch (version) {
        case CURL_HTTP_VERSION_1_0: return "http/1.0";
        case CURL_HTTP_VERSION_1_1: return "http/1.1";
        case CURL_HTTP_VERSION_2_0: return "h2";
        case CURL_HTTP_VERSION_3: return "h3";
        default: return "";
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct HttpTask::State {
    uint64_t id = 0;
    std::atomic<bool> finished{false};
    std::weak_ptr<HttpSession::Engine> engine;
};

struct HttpSession::Engine : Clock::Source {
    struct Transfer {
        uint64_t id = 0;
        HttpRequest request;
        int64_t startNanos = 0;
        int64_t deadline = 0;
        // Hands the outcome on; calls `logIt` at the moment the outcome counts as delivered, so the
        // log never shows an outcome whose completion has not been handed over yet.
        std::function<void(HttpResult, std::function<void()> logIt)> deliver;
        std::shared_ptr<HttpTask::State> task;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        curl_slist* connectTo = nullptr;
        HttpMessage::HeadReader head;
        std::string body;
        bool overCap = false;
        // The upload: how far the body has been handed to libcurl, and whether libcurl asked to send
        // it a second time (refused: one request is one upload).
        size_t uploaded = 0;
        bool resendRefused = false;
        int lastStatus = 0;  // of the latest status line, interim and redirect answers included
        char errorText[CURL_ERROR_SIZE] = {0};
        // Metrics: the wall and steady moments the transfer was handed to libcurl, the bytes it uploads
        // and when the last of them went out (steady seconds after the start).
        double wallStart = 0;
        std::chrono::steady_clock::time_point steadyStart;
        size_t uploadSize = 0;
        std::optional<double> uploadDone;
        HttpTaskMetrics metrics;
    };

    explicit Engine(HttpSessionConfig c) : config(std::move(c)), queue(config.queueLabel) {
        globalInit();
        multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(HttpSession::kMaxConnectionsPerHost));
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        if (!config.ephemeral) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        Clock::addSource(this);
        worker = std::thread([this] { run(); });
    }

    ~Engine() override {
        // The in-process transport's queued requests end first, while the worker can still take
        // the ones it declines.
        std::unique_ptr<SerialQueue> inProcess;
        {
            std::lock_guard<std::mutex> hold(mutex);
            inProcess = std::move(transportQueue);
        }
        inProcess.reset();
        Clock::removeSource(this);
        {
            std::lock_guard<std::mutex> hold(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        worker.join();
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
        // `queue` runs the completions still queued, then joins.
    }

    // ---- called on any thread ----
    void submit(std::unique_ptr<Transfer> t) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            deadlines[t->id] = t->deadline;
            incoming.push_back(std::move(t));
        }
        curl_multi_wakeup(multi);
    }

    void cancel(uint64_t id) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            cancels.insert(id);
        }
        curl_multi_wakeup(multi);
    }

    // ---- Clock::Source: the virtual clock passing a deadline wakes the worker to end the transfer ----
    std::optional<int64_t> nextDeadline() override {
        std::lock_guard<std::mutex> hold(mutex);
        std::optional<int64_t> next;
        for (const auto& [id, d] : deadlines)
            if (!expired.count(id) && (!next || d < *next)) next = d;
        return next;
    }

    void fireDue(int64_t now) override {
        {
            std::lock_guard<std::mutex> hold(mutex);
            for (const auto& [id, d] : deadlines)
                if (d <= now) expired.insert(id);
        }
        curl_multi_wakeup(multi);
    }

    // ---- worker thread ----
    void run() {
        std::map<CURL*, std::unique_ptr<Transfer>> active;
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> adds;
            std::set<uint64_t> cancelled;
            std::set<uint64_t> due;
            bool stop = false;
            {
                std::lock_guard<std::mutex> hold(mutex);
                adds.swap(incoming);
                cancelled.swap(cancels);
                due = expired;
                stop = stopping;
            }
            for (auto& t : adds) {
                if (cancelled.count(t->id)) {
                    finish(std::move(t), HttpError{URLError::cancelled, "cancelled"});
                    continue;
                }
                if (!start(*t)) {
                    finish(std::move(t), HttpError{URLError::unknown, "the transfer could not be set up"});
                    continue;
                }
                CURL* easy = t->easy;
                active[easy] = std::move(t);
            }
            if (stop) {
                for (auto& [easy, t] : active) finish(std::move(t), HttpError{URLError::cancelled, "the session ended"});
                return;
            }
            for (auto it = active.begin(); it != active.end();) {
                if (cancelled.count(it->second->id)) {
                    finish(std::move(it->second), HttpError{URLError::cancelled, "cancelled"});
                    it = active.erase(it);
                } else {
                    ++it;
                }
            }

            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto it = active.find(msg->easy_handle);
                if (it == active.end()) continue;
                auto t = std::move(it->second);
                active.erase(it);
                complete(std::move(t), msg->data.result);
            }

            const int64_t now = Clock::monotonicNanos();
            int64_t soonest = -1;
            for (auto it = active.begin(); it != active.end();) {
                auto& t = it->second;
                if (t->deadline <= now || due.count(t->id)) {
                    finish(std::move(t), HttpError{URLError::timedOut, "the time limit passed"});
                    it = active.erase(it);
                    continue;
                }
                if (soonest < 0 || t->deadline < soonest) soonest = t->deadline;
                ++it;
            }

            // Real clock: wake for the nearest deadline. Virtual clock: the clock's advance wakes us.
            int waitMs = 1000;
            if (soonest >= 0 && !Clock::isVirtual())
                waitMs = static_cast<int>(std::clamp<int64_t>((soonest - now) / 1'000'000 + 1, 0, 1000));
            curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        }
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (t->body.size() + n > t->request.maxAnswerBytes) {
            t->overCap = true;
            return 0;  // stops the transfer: nothing beyond the cap is held
        }
        t->body.append(data, n);
        return n;
    }

    // libcurl has no moment for "the request was written": the upload's last byte going out stands
    // for it, seen by the progress callback.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
        auto* t = static_cast<Transfer*>(user);
        if (!t->uploadDone && t->uploadSize > 0 && ulnow >= static_cast<curl_off_t>(t->uploadSize))
            t->uploadDone = std::chrono::duration<double>(std::chrono::steady_clock::now() - t->steadyStart).count();
        return 0;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (const std::string_view line(data, n); line.size() >= 12 && line.substr(0, 5) == "HTTP/") {
            const auto space = line.find(' ');
            if (space != std::string_view::npos && space + 4 <= line.size())
                t->lastStatus = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        }
        const bool wasComplete = t->head.complete();
        t->head.feed(std::string_view(data, n));
        // A new answer (after an interim 1xx or a followed redirect) starts its body afresh.
        if (wasComplete && t->head.sawStatusLine() && !t->head.complete()) t->body.clear();
        return n;
    }

    // The body goes to libcurl through these three so that it can never be sent twice: libcurl retries a
    // reused connection that died under a request by opening a new one and rewinding the body onto it,
    // which would upload (and bill) the take again. Once any of the body was handed over, neither a
    // rewind nor a new connection is allowed, unless a redirect asked for it (a 307/308 sends the body
    // to its new address, a 301/302/303 goes on without one).
    static bool redirected(const Transfer& t) { return t.lastStatus >= 300 && t.lastStatus < 400; }

    static size_t onRead(char* buffer, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = std::min(size * count, t->request.body.size() - t->uploaded);
        std::memcpy(buffer, t->request.body.data() + t->uploaded, n);
        t->uploaded += n;
        return n;
    }

    static int onSeek(void* user, curl_off_t offset, int origin) {
        auto* t = static_cast<Transfer*>(user);
        if (origin != SEEK_SET || offset != 0 || (t->uploaded > 0 && !redirected(*t))) {
            t->resendRefused = true;
            return CURL_SEEKFUNC_CANTSEEK;
        }
        t->uploaded = 0;
        return CURL_SEEKFUNC_OK;
    }

    static int onSocket(void* user, curl_socket_t, curlsocktype) {
        auto* t = static_cast<Transfer*>(user);
        if (t->uploaded > 0 && !redirected(*t)) {
            t->resendRefused = true;
            return CURL_SOCKOPT_ERROR;
        }
        return CURL_SOCKOPT_OK;
    }

    bool start(Transfer& t) {
        CURL* e = curl_easy_init();
        if (!e) return false;
        t.easy = e;
        const auto& r = t.request;
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // Nothing leaves through a proxy, whatever the environment says.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(e, CURLOPT_SHARE, share);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, config.followRedirects ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.maxAnswerBytes));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Engine::onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        if (!config.ephemeral) curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // cookies in memory only
        if (auto ca = HttpConfig::caFile()) curl_easy_setopt(e, CURLOPT_CAINFO, ca->c_str());

        const bool hasBody = r.method == "POST" || r.method == "PUT";
        if (r.method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (hasBody) {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            curl_easy_setopt(e, CURLOPT_READFUNCTION, &Engine::onRead);
            curl_easy_setopt(e, CURLOPT_READDATA, &t);
            curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Engine::onSeek);
            curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
            curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Engine::onSocket);
            curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &t);
            if (r.method == "PUT") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
        } else {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        }

        for (const auto& h : r.headers) {
            // "Name;" is libcurl's way of sending a header with an empty value.
            const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
            t.headerList = curl_slist_append(t.headerList, line.c_str());
        }
        // The caller's headers are the whole story: no "Expect: 100-continue" pause and no
        // made-up content type for a body the caller did not label.
        if (!findHeader(r.headers, "expect")) t.headerList = curl_slist_append(t.headerList, "Expect:");
        if (hasBody && !findHeader(r.headers, "content-type"))
            t.headerList = curl_slist_append(t.headerList, "Content-Type:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
        {
            auto& sc = script();
            std::lock_guard<std::mutex> hold(sc.mutex);
            for (const auto& line : sc.connectTo) t.connectTo = curl_slist_append(t.connectTo, line.c_str());
        }
        if (t.connectTo) curl_easy_setopt(e, CURLOPT_CONNECT_TO, t.connectTo);
        t.uploadSize = hasBody ? r.body.size() : 0;
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Engine::onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
        t.wallStart = Clock::now();
        t.steadyStart = std::chrono::steady_clock::now();
        return curl_multi_add_handle(multi, e) == CURLM_OK;
    }

    static HttpError classify(const Transfer& t, CURLcode code) {
        const char* text = t.errorText[0] ? t.errorText : curl_easy_strerror(code);
        return HttpCurl::failure(code, text,
                                 {t.head.sawStatusLine() && !t.head.complete(), t.overCap, t.request.maxAnswerBytes,
                                  t.resendRefused});
    }

    void complete(std::unique_ptr<Transfer> t, CURLcode code) {
        if (code != CURLE_OK) {
            auto error = classify(*t, code);
            long status = 0;
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
            // An answer cut off at the size cap still came with its status: the caller weighs a 200 it
            // cannot read differently from no answer at all.
            // (An announced length over the cap stops the transfer while the head is still being read.)
            if (error.answerTooLarge && t->head.sawStatusLine() && status >= 100 && status <= 999) {
                HttpResult result;
                result.error = std::move(error);
                result.response.status = static_cast<int>(status);
                result.response.headers = t->head.headers();
                t->body.clear();
                finish(std::move(t), std::move(result));
                return;
            }
            // Over the cap with no status to keep (no status line our reader accepts, where libcurl
            // reads the prefix more loosely, or none libcurl could read): no HTTP answer at all, as the
            // same bytes under the cap are.
            if (error.answerTooLarge) {
                finish(std::move(t), HttpError{URLError::badServerResponse, "the answer has no status"});
                return;
            }
            finish(std::move(t), std::move(error));
            return;
        }
        long status = 0;
        long version = 0;
        long connects = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(t->easy, CURLINFO_HTTP_VERSION, &version);
        curl_easy_getinfo(t->easy, CURLINFO_NUM_CONNECTS, &connects);
        // libcurl takes a head cut off by the close as ended; the Mac does not.
        if (!t->head.complete()) {
            finish(std::move(t), HttpError{URLError::badServerResponse, "the answer's head was cut off"});
            return;
        }
        if (status < 100 || status > 999) {
            finish(std::move(t), HttpError{URLError::badServerResponse, "the answer has no status"});
            return;
        }
        HttpResult result;
        result.response.status = static_cast<int>(status);
        result.response.headers = t->head.headers();
        result.response.body = std::move(t->body);
        result.response.protocol = protocolName(version);
        result.response.connectionReused = connects == 0;
        finish(std::move(t), std::move(result));
    }

    void finish(std::unique_ptr<Transfer> t, HttpError error) {
        HttpResult result;
        result.error = std::move(error);
        finish(std::move(t), std::move(result));
    }

    // The transfer's transactions from libcurl's timing and connection counters (times are microseconds
    // from the transfer's start; 0 means the moment was never reached).
    static void collectMetrics(Transfer& t) {
        CURL* e = t.easy;
        curl_off_t pre = 0;
        curl_off_t first = 0;
        long redirects = 0;
        long connects = 0;
        long version = 0;
        curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &pre);
        curl_easy_getinfo(e, CURLINFO_STARTTRANSFER_TIME_T, &first);
        curl_easy_getinfo(e, CURLINFO_REDIRECT_COUNT, &redirects);
        curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects);
        curl_easy_getinfo(e, CURLINFO_HTTP_VERSION, &version);
        HttpTransactionMetrics one;
        one.fetchType = HttpTransactionMetrics::FetchType::networkLoad;
        if (auto name = protocolName(version); !name.empty()) one.networkProtocolName = name;
        // Each followed redirect was a transaction of its own; libcurl sums their times into the last
        // one's, so only a transfer without redirects has moments that are its own.
        for (long i = 0; i < redirects; ++i) t.metrics.transactions.push_back(one);
        if (redirects == 0) {
            if (pre > 0) one.requestStart = t.wallStart + static_cast<double>(pre) / 1e6;
            if (first > 0) one.responseStart = t.wallStart + static_cast<double>(first) / 1e6;
            if (t.uploadDone) one.requestEnd = t.wallStart + *t.uploadDone;
            else if (t.uploadSize == 0) one.requestEnd = one.requestStart;  // the head went out whole
            // The progress callback sees the upload's end a little late, sometimes after the answer
            // began; the request cannot have ended before it started, nor (as far as the figures go)
            // after the answer started.
            if (one.requestStart && one.requestEnd && *one.requestEnd < *one.requestStart)
                one.requestEnd = one.requestStart;
            if (one.responseStart && one.requestEnd && *one.requestEnd > *one.responseStart)
                one.requestEnd = one.responseStart;
        }
        one.reusedConnection = pre > 0 && connects == 0;
        t.metrics.transactions.push_back(std::move(one));
    }

    void finish(std::unique_ptr<Transfer> t, HttpResult result) {
        if (t->easy) {
            collectMetrics(*t);
            curl_multi_remove_handle(multi, t->easy);
            curl_easy_cleanup(t->easy);
            t->easy = nullptr;
        }
        curl_slist_free_all(t->headerList);
        t->headerList = nullptr;
        curl_slist_free_all(t->connectTo);
        t->connectTo = nullptr;
        {
            std::lock_guard<std::mutex> hold(mutex);
            deadlines.erase(t->id);
            expired.erase(t->id);
        }
        result.response.seconds = static_cast<double>(Clock::monotonicNanos() - t->startNanos) / 1e9;
        deliver(*t, std::move(result));
    }

    // Logs the outcome, marks the task finished and hands the outcome on.
    void deliver(Transfer& t, HttpResult result) {
        Http::LogEntry entry;
        entry.id = t.id;
        entry.session = config.queueLabel;
        entry.method = t.request.method;
        entry.url = t.request.url;
        entry.headers = HttpMessage::redactedHeaders(t.request.headers);
        entry.status = result.response.status;
        entry.error = result.error ? std::string(urlErrorName(result.error->code)) : std::string();
        entry.seconds = result.response.seconds;
        entry.connectionReused = result.response.connectionReused;
        if (t.request.metrics) t.request.metrics(t.metrics);
        if (t.task) t.task->finished = true;
        auto logIt = [entry = std::move(entry)]() mutable { appendLog(std::move(entry)); };
        if (t.deliver) t.deliver(std::move(result), std::move(logIt));
        else logIt();
    }

    // The in-process transport, if one is set: asked on its own queue; what it declines goes out.
    HttpTransport currentTransport() {
        std::lock_guard<std::mutex> hold(mutex);
        return transport;
    }

    void setTransport(HttpTransport next) {
        std::lock_guard<std::mutex> hold(mutex);
        transport = std::move(next);
        if (transport && !transportQueue) transportQueue = std::make_unique<SerialQueue>(config.queueLabel + ".transport");
    }

    // The offline switch and injected failures end a request at once (no connection is made);
    // otherwise the worker runs it.
    void goOut(std::unique_ptr<Transfer> t) {
        std::optional<HttpError> early;
        if (!NetworkPath::satisfied())
            early = HttpError{URLError::notConnectedToInternet, "the network path is not satisfied"};
        if (!early)
            if (auto injected = takeInjectedFailure()) early = HttpError{*injected, "injected failure"};
        if (early) {
            HttpResult result;
            result.error = std::move(early);
            deliver(*t, std::move(result));
            return;
        }
        submit(std::move(t));
    }

    void answerInProcess(std::unique_ptr<Transfer> t, HttpTransport stub) {
        SerialQueue* q = nullptr;
        {
            std::lock_guard<std::mutex> hold(mutex);
            q = transportQueue.get();
        }
        // The queue owns the job; the raw pointer travels because queue jobs must be copyable.
        Transfer* raw = t.release();
        // The engine drains this queue before its worker stops, so `this` outlives every job.
        q->async([this, raw, stub = std::move(stub)] {
            std::unique_ptr<Transfer> held(raw);
            const double asked = Clock::now();
            std::optional<HttpResult> answer = stub(held->request);
            if (!answer) {
                goOut(std::move(held));
                return;
            }
            HttpTransactionMetrics one;
            one.requestStart = asked;
            one.requestEnd = asked;
            one.responseStart = Clock::now();
            one.reusedConnection = answer->response.connectionReused;
            if (!answer->response.protocol.empty()) one.networkProtocolName = answer->response.protocol;
            one.fetchType = HttpTransactionMetrics::FetchType::networkLoad;
            held->metrics.transactions.push_back(std::move(one));
            if (answer->error) answer->response.status = 0;
            answer->response.seconds = static_cast<double>(Clock::monotonicNanos() - held->startNanos) / 1e9;
            deliver(*held, std::move(*answer));
        });
    }

    HttpSessionConfig config;
    SerialQueue queue;
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::thread worker;

    std::mutex mutex;  // guards the members below
    std::deque<std::unique_ptr<Transfer>> incoming;
    std::set<uint64_t> cancels;
    std::map<uint64_t, int64_t> deadlines;
    std::set<uint64_t> expired;
    bool stopping = false;
    HttpTransport transport;
    std::unique_ptr<SerialQueue> transportQueue;
};

// ---------------------------------------------------------------------------------------------

void HttpTask::cancel() {
    if (!state_ || state_->finished) return;
    if (auto engine = state_->engine.lock()) engine->cancel(state_->id);
}

bool HttpTask::finished() const { return !state_ || state_->finished; }
uint64_t HttpTask::id() const { return state_ ? state_->id : 0; }

HttpSession::HttpSession(HttpSessionConfig config) : engine_(std::make_shared<Engine>(std::move(config))) {}

HttpSession::~HttpSession() = default;

HttpSession& HttpSession::shared() {
    // Never destroyed: its worker may still be finishing when static objects go away.
    static HttpSession* s = new HttpSession(HttpSessionConfig{"murmelo.http.shared", false, true});
    return *s;
}

const HttpSessionConfig& HttpSession::config() const { return engine_->config; }

void HttpSession::setTransport(HttpTransport transport) { engine_->setTransport(std::move(transport)); }

namespace {

// The one path of every request: a request that cannot be sent as built ends at once; an in-process
// transport, when the session has one, is asked next; what it declines goes out as usual.
HttpTask submit(const std::shared_ptr<HttpSession::Engine>& engine, HttpRequest request,
                std::function<void(HttpResult, std::function<void()>)> deliver) {
    auto t = std::make_unique<HttpSession::Engine::Transfer>();
    t->id = script().nextId++;
    t->startNanos = Clock::monotonicNanos();
    t->deadline = t->startNanos + Clock::toNanos(std::max(0.0, request.timeout));
    t->request = std::move(request);
    t->deliver = std::move(deliver);
    t->task = std::make_shared<HttpTask::State>();
    t->task->id = t->id;
    t->task->engine = engine;
    HttpTask task(t->task);

    if (auto refused = HttpMessage::check(t->request)) {
        HttpResult result;
        result.error = std::move(refused);
        engine->deliver(*t, std::move(result));
        return task;
    }
    if (auto stub = engine->currentTransport()) engine->answerInProcess(std::move(t), std::move(stub));
    else engine->goOut(std::move(t));
    return task;
}


}  // namespace

HttpTask HttpSession::send(HttpRequest request, Completion done) {
    Engine* engine = engine_.get();
    auto deliver = [engine, done = std::move(done)](HttpResult result, std::function<void()> logIt) mutable {
        // The engine (and its queue) outlive every transfer they run, so the raw pointer holds. The
        // log entry is written by the job that runs the completion: whoever sees it and then drains
        // the queues also sees the completion's effects.
        engine->queue.async([done, result = std::move(result), logIt = std::move(logIt)]() mutable {
            logIt();
            if (done) done(std::move(result));
        });
    };
    return submit(engine_, std::move(request), std::move(deliver));
}

HttpResult HttpSession::sendAndWait(HttpRequest request) {
    struct Wait {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<HttpResult> result;
    };
    auto wait = std::make_shared<Wait>();
    const double cap = std::max(0.0, request.timeout) + kWaitSlack;
    // A wait that runs out returns while the transfer may still be ending on the worker; the metrics
    // observer often points into the caller's frame, so once this returns it is never called.
    struct Observer {
        std::mutex mutex;
        bool open = true;
    };
    auto observer = std::make_shared<Observer>();
    if (request.metrics)
        request.metrics = [observer, inner = std::move(request.metrics)](const HttpTaskMetrics& m) {
            std::lock_guard<std::mutex> hold(observer->mutex);
            if (observer->open) inner(m);
        };
    const auto closeObserver = [&observer] {
        std::lock_guard<std::mutex> hold(observer->mutex);
        observer->open = false;
    };
    HttpTask task = submit(engine_, std::move(request), [wait](HttpResult result, std::function<void()> logIt) {
        logIt();
        std::lock_guard<std::mutex> hold(wait->mutex);
        wait->result = std::move(result);
        wait->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(wait->mutex);
    Clock::waitUntil(lock, wait->cv, Clock::monotonic() + cap, [&] { return wait->result.has_value(); });
    if (wait->result) return std::move(*wait->result);
    lock.unlock();
    closeObserver();
    task.cancel();
    HttpResult result;
    result.error = HttpError{URLError::timedOut, "no outcome within the wait"};
    return result;
}

// ---------------------------------------------------------------------------------------------

std::string Http::LogEntry::line() const {
    char seconds_[32];
    std::snprintf(seconds_, sizeof seconds_, "%.3f", seconds);
    std::string out = method + " " + url;
    if (!headers.empty()) out += " [" + headers + "]";
    out += " -> " + (error.empty() ? std::to_string(status) : error) + " in " + seconds_ + " s";
    if (connectionReused) out += " (reused)";
    return out;
}

std::vector<Http::LogEntry> Http::log() {
    auto& s = script();
    std::lock_guard<std::mutex> hold(s.mutex);
    return {s.log.begin(), s.log.end()};
}

std::vector<std::string> Http::logLines() {
    std::vector<std::string> lines;
    for (const auto& e : log()) lines.push_back(e.line());
    return lines;
}

void Http::clearLog() {
    auto& s = script();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.log.clear();
}

void Http::failNext(int count, URLError code) {
    auto& s = script();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.failCount = count;
    s.failCode = code;
}

void Http::connectTo(const std::string& host, int port, const std::string& toHost, int toPort) {
    auto& s = script();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.connectTo.push_back(host + ":" + std::to_string(port) + ":" + toHost + ":" + std::to_string(toPort));
}

void Http::reset() {
    auto& s = script();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.failCount = 0;
    s.log.clear();
    s.connectTo.clear();
}

}  // namespace platform
