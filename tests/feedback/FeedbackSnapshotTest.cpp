// Snapshots: a window's content grabbed as a JPEG, a picture made small enough to send (or sent as it
// is), and its upload to a feedback service on 127.0.0.1 with one retry where a retry can help.
#include <gtest/gtest.h>

#include "feedback/Feedback.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/ImageCodec.h"
#include "platform/WidgetWindows.h"
#include "platform/Window.h"
#include "tests/support/LoopbackServer.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QWidget>

#include <chrono>
#include <future>
#include <thread>

using namespace murmelo;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
using UploadError = Feedback::ScreenshotUploadError;
namespace ImageCodec = platform::ImageCodec;

namespace {

// A picture that compresses badly (noise), or well (a gradient), in the given format.
std::string picture(int width, int height, const char* format, bool noisy, int quality = 95) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = noisy ? random.generate() | 0xFF000000u : qRgb(x * 255 / width, y * 255 / height, 128);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return std::string(out.constData(), static_cast<size_t>(out.size()));
}

int longEdge(const std::string& bytes) {
    const auto info = ImageCodec::info(bytes);
    return info ? std::max(info->width, info->height) : -1;
}

TEST(FeedbackPrepare, AJpegWithinBothLimitsGoesAsItIs) {
    const std::string jpeg = picture(1200, 800, "JPG", true, 90);
    ASSERT_LT(jpeg.size(), 1500000u);
    EXPECT_EQ(Feedback::preparedScreenshot(jpeg), jpeg);
}

TEST(FeedbackPrepare, ALargePngBecomesAJpegAtTheEdgeBound) {
    const std::string png = picture(3000, 2000, "PNG", false);
    const auto prepared = Feedback::preparedScreenshot(png);
    ASSERT_TRUE(prepared);
    const auto info = ImageCodec::info(*prepared);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, "jpeg");
    EXPECT_EQ(info->width, 1600);
    EXPECT_TRUE(info->height == 1066 || info->height == 1067) << info->height;  // 2000 * 1600 / 3000, rounded either way
}

TEST(FeedbackPrepare, ATooHeavyJpegStartsAtItsOwnEdgeAndEndsAtItsSmallestTry) {
    const std::string heavy = picture(1000, 600, "JPG", true, 100);
    ASSERT_GT(heavy.size(), 16000u);
    // Within the limit at the first try: its own edge, never upscaled to the bound.
    auto prepared = Feedback::preparedScreenshot(heavy, 1600, static_cast<int>(heavy.size()) - 1);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(longEdge(*prepared), 1000);
    // Tried at 1000, 750, 562 and 421 without fitting; the fifth try, at 320, fits the floor of 16000
    // bytes that a byte setting of 1000 counts as.
    prepared = Feedback::preparedScreenshot(heavy, 1600, 1000);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(longEdge(*prepared), 320);
    EXPECT_LE(prepared->size(), 16000u);
    // An edge setting of 10 counts as 64.
    prepared = Feedback::preparedScreenshot(picture(300, 200, "PNG", false), 10, 10'000'000);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(longEdge(*prepared), 64);
}

TEST(FeedbackPrepare, BytesThatAreNoImageOrAreCutShortGiveNothing) {
    EXPECT_EQ(Feedback::preparedScreenshot("not an image at all"), std::nullopt);
    EXPECT_EQ(Feedback::preparedScreenshot(""), std::nullopt);
    const std::string jpeg = picture(400, 300, "JPG", true, 90);
    const auto cut = Feedback::preparedScreenshot(jpeg.substr(0, 200), 100, 16000);
    if (cut) {
        EXPECT_LE(longEdge(*cut), 100);  // what Qt can still decode is sent small, never the cut bytes
    }
}

// A PNG that is only its signature and a header naming the given size: enough for the reader to
// read the size, far from enough to decode.
std::string pngHeaderOnly(uint32_t width, uint32_t height) {
    auto be32 = [](std::string& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    std::string chunk = "IHDR";
    be32(chunk, width);
    be32(chunk, height);
    chunk += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : chunk) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    std::string png("\x89PNG\r\n\x1a\n", 8);
    be32(png, 13);
    png += chunk;
    be32(png, ~crc);
    return png;
}

// The reader's allocation limit lowered for one test, so a picture "too big to decode whole" needs
// only a few megabytes here.
class LowAllocationLimit {
public:
    explicit LowAllocationLimit(int megabytes) : was_(QImageReader::allocationLimit()) {
        QImageReader::setAllocationLimit(megabytes);
    }
    ~LowAllocationLimit() { QImageReader::setAllocationLimit(was_); }

private:
    int was_;
};

TEST(FeedbackPrepare, APictureTooBigToDecodeWholeIsMadeSmallOrRefused) {
    // 4000 x 4000 needs 64 MB decoded whole, four times the limit set here: a JPEG is decoded at a
    // fraction of its size and still leaves at the edge bound.
    const std::string bigJpeg = picture(4000, 4000, "JPG", false, 90);
    const std::string bigPng = picture(2500, 2500, "PNG", false);
    {
        LowAllocationLimit limit(16);
        const auto prepared = Feedback::preparedScreenshot(bigJpeg);
        ASSERT_TRUE(prepared) << "a JPEG beyond the limit is decoded small, not refused";
        const auto info = ImageCodec::info(*prepared);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->format, "jpeg");
        EXPECT_EQ(info->width, 1600);
        EXPECT_EQ(info->height, 1600);
        EXPECT_LE(prepared->size(), 1500000u);
        // A PNG beyond the limit is made small the same way, or is no image to prepare; never sent
        // large.
        if (const auto png = Feedback::preparedScreenshot(bigPng)) {
            EXPECT_EQ(longEdge(*png), 1600);
            EXPECT_LE(png->size(), 1500000u);
        }
    }
    // A header naming 100000 x 100000 pixels (40 GB decoded) under the usual limit: refused, with
    // nothing allocated (the replay's memory bound would catch it).
    const std::string huge = pngHeaderOnly(100000, 100000);
    ASSERT_TRUE(ImageCodec::info(huge)) << "the header reads as a PNG";
    EXPECT_FALSE(Feedback::preparedScreenshot(huge).has_value());
}

TEST(FeedbackCapture, AWindowsContentIsGrabbedAsAJpeg) {
    EXPECT_EQ(Feedback::captureWindowSnapshot(nullptr), std::nullopt) << "no key window";
    platform::AppWindow window({100, 100, 320, 200}, platform::WindowStyle::titled);
    EXPECT_EQ(Feedback::captureWindowSnapshot(&window), std::nullopt) << "no content view";
    QWidget content;
    content.resize(320, 200);
    content.setStyleSheet("background: #336699;");
    platform::WidgetWindows::attach(&content, &window);
    const auto snapshot = Feedback::captureWindowSnapshot(&window);
    ASSERT_TRUE(snapshot);
    const auto info = ImageCodec::info(*snapshot);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, "jpeg");
    EXPECT_EQ(info->width, 320);
    EXPECT_EQ(info->height, 200);
    platform::WidgetWindows::detach(&content);
}

class FeedbackUpload : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Http::reset();
        platform::HttpConfig::reset();
        Feedback::reset();
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::feedback, server.url()));
        Feedback::appKey = "murmelo";
        Feedback::ingestKey = "0123456789abcdef0123456789abcdef01234567";
        Feedback::setVersion("3.2");
        Feedback::setBuild("412");
    }
    void TearDown() override {
        server.release();
        Feedback::reset();
        platform::HttpConfig::reset();
    }
    std::vector<LoopbackServer::Request> posts() const { return server.requests(); }
    // Bounded real-time wait until a worker sleeps on the virtual clock.
    // Until `worker` sleeps the upload's retry pause: other threads park on the clock too (the HTTP
    // client's own time limits), and so does the worker while it waits for an answer.
    static bool untilRetryPause(std::thread::id worker) {
        const auto pausing = [&] {
            const auto left = platform::Clock::parkedFor(worker);
            return left && *left > 0.6 && *left <= 0.7 + 1e-9;
        };
        for (int i = 0; i < 4000 && !pausing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return pausing();
    }

    LoopbackServer server;
};

TEST_F(FeedbackUpload, APictureGoesWithItsHeadersAndComesBackAsAnAddress) {
    server.on("/screenshot", Answer::ok(R"({"id":"shot-1"})"));
    const std::string png = picture(3000, 2000, "PNG", false);
    EXPECT_EQ(Feedback::uploadScreenshotResult(png, "image/png"), Feedback::UploadResult(server.url("/screenshot/shot-1")));
    const auto r = posts().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(platform::findHeader(r.headers, "Content-Type"), "image/jpeg");
    EXPECT_EQ(platform::findHeader(r.headers, "X-App"), "murmelo");
    EXPECT_EQ(platform::findHeader(r.headers, "X-Purpose"), "debug");
    EXPECT_EQ(platform::findHeader(r.headers, "X-App-Version"), "3.2 (412)");
    EXPECT_FALSE(platform::findHeader(r.headers, "x-fb-key"));
    EXPECT_FALSE(platform::findHeader(r.headers, "Authorization"));
    EXPECT_EQ(longEdge(r.body), 1600);

    const std::string jpeg = picture(1200, 800, "JPG", true, 90);
    EXPECT_TRUE(Feedback::uploadScreenshot(jpeg, "image/x-test"));
    EXPECT_EQ(posts().at(1).body, jpeg);
    EXPECT_EQ(platform::findHeader(posts().at(1).headers, "Content-Type"), "image/x-test");
    EXPECT_TRUE(Feedback::uploadScreenshot("plain bytes"));
    EXPECT_EQ(posts().at(2).body, "plain bytes");
    EXPECT_EQ(platform::findHeader(posts().at(2).headers, "Content-Type"), "image/png");
}

TEST_F(FeedbackUpload, A413IsRetriedAtOnceWithASmallerJpeg) {
    server.then(Answer::withStatus(413));
    server.then(Answer::ok(R"({"id":"s2"})"));
    const std::string png = picture(3000, 2000, "PNG", false);
    EXPECT_EQ(Feedback::uploadScreenshotResult(png, "image/png"), Feedback::UploadResult(server.url("/screenshot/s2")));
    ASSERT_EQ(posts().size(), 2u);
    EXPECT_LE(longEdge(posts()[1].body), 800);
    EXPECT_EQ(platform::findHeader(posts()[1].headers, "Content-Type"), "image/jpeg");

    server.then(Answer::withStatus(413));
    server.then(Answer::withStatus(413));
    const auto twice = Feedback::uploadScreenshotResult(png, "image/png");
    EXPECT_EQ(twice, Feedback::UploadResult(UploadError::http(413)));
    EXPECT_EQ(std::get<UploadError>(twice).summary(), "HTTP 413");
}

TEST_F(FeedbackUpload, A404EndsAtOnceAndA503IsRetriedAfterAPauseOnTheClock) {
    server.then(Answer::withStatus(404));
    const auto gone = Feedback::uploadScreenshotResult("bytes", "image/png");
    EXPECT_EQ(gone, Feedback::UploadResult(UploadError::http(404)));
    EXPECT_EQ(std::get<UploadError>(gone).summary(), "HTTP 404");
    EXPECT_EQ(posts().size(), 1u);

    server.then(Answer::withStatus(503));
    server.then(Answer::ok(R"({"id":"late"})"));
    std::promise<std::thread::id> workerId;
    auto uploading = std::async(std::launch::async, [&workerId] {
        workerId.set_value(std::this_thread::get_id());
        return Feedback::uploadScreenshotResult("bytes", "image/png");
    });
    const auto worker = workerId.get_future().get();
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(untilRetryPause(worker)) << "the upload waits on the clock before its retry";
    platform::Clock::advance(0.69);
    EXPECT_EQ(uploading.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(posts().size(), 2u);
    platform::Clock::advance(0.01);
    ASSERT_EQ(uploading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(uploading.get(), Feedback::UploadResult(server.url("/screenshot/late")));
    EXPECT_EQ(posts().size(), 3u);
}

TEST_F(FeedbackUpload, WithoutAProductKeyNothingIsSent) {
    Feedback::appKey.clear();
    const auto result = Feedback::uploadScreenshotResult("bytes", "image/png");
    EXPECT_EQ(result, Feedback::UploadResult(UploadError::notConfigured()));
    EXPECT_EQ(std::get<UploadError>(result).summary(), "Feedback.appKey is not set");
    EXPECT_TRUE(posts().empty());
}

TEST_F(FeedbackUpload, AFailedUploadStillDeliversTheReportAndSaysSo) {
    server.on("/screenshot", Answer::ok(R"({"id":""})"));
    server.on("/report", Answer::ok(R"({"code":"R5"})"));
    std::promise<std::thread::id> workerId;
    auto delivering = std::async(std::launch::async, [&workerId] {
        workerId.set_value(std::this_thread::get_id());
        return Feedback::deliverOutcome(FeedbackIntent::Kind::bug, "It froze", "", std::string("bytes"));
    });
    ASSERT_TRUE(untilRetryPause(workerId.get_future().get())) << "the upload waits on the clock before its retry";
    platform::Clock::advance(0.7);
    ASSERT_EQ(delivering.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto delivered = delivering.get();
    EXPECT_EQ(delivered.outcome, Feedback::SendOutcome::sent("R5"));
    EXPECT_EQ(delivered.screenshotNote, std::optional<std::string>(Feedback::screenshotNotAttachedNote));
    const auto report = nlohmann::json::parse(server.requests().back().body);
    EXPECT_EQ(report["screenshot_url"], "");
    EXPECT_EQ(report["bundle"]["screenshot_upload"], "failed: the hub answered without a screenshot id");
}

TEST(FeedbackUploadError, SummariesAndRetries) {
    const std::vector<std::pair<UploadError, bool>> cases = {
        {UploadError::http(408), true},  {UploadError::http(413), true},          {UploadError::http(429), true},
        {UploadError::http(500), true},  {UploadError::http(599), true},          {UploadError::http(404), false},
        {UploadError::http(0), false},   {UploadError::transport("x"), true},     {UploadError::badResponse(), true},
        {UploadError::notConfigured(), false},
    };
    for (const auto& [error, retry] : cases) EXPECT_EQ(error.retryable(), retry) << error.summary();
    EXPECT_EQ(UploadError::transport("The request timed out.").summary(), "network error (The request timed out.)");
}

}  // namespace
