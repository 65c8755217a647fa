// Window snapshots and their upload: the picture taken, made small enough, posted to "/screenshot"
// with one retry where a retry can help; and delivering a report with its picture.
#include "feedback/Feedback.h"

#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/ImageCodec.h"
#include "platform/JsonText.h"
#include "platform/RunLoop.h"
#include "platform/WidgetWindows.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <algorithm>

namespace murmelo {

namespace {

// Pause before the single retry, handed to platform::Clock::sleep.
constexpr double kRetryWait = 0.7;
// Floors for caller limits in preparedScreenshot: a smaller long-edge bound rises to 64, a smaller
// byte limit to 16000.
constexpr int kEdgeFloor = 64;
constexpr int kBytesFloor = 16000;

// Sends one blocking POST and returns either the screenshot's address or a typed error; it never
// retries.
Feedback::UploadResult postScreenshot(const std::string& body, const std::string& contentType) {
    const auto base = platform::HttpConfig::baseAddress(platform::HttpConfig::Service::feedback);
    // A missing service address counts as a transport error, which retryable() accepts, so the
    // caller may still sleep and try once more.
    if (!base) return Feedback::ScreenshotUploadError::transport("no address for the feedback service");
    platform::HttpRequest request;
    request.method = "POST";
    request.url = *base + "/screenshot";
    request.timeout = 45;
    request.headers = {{"Content-Type", contentType},
                       {"X-App", Feedback::appKey},
                       {"X-Purpose", "debug"},
                       {"X-App-Version", Feedback::version() + " (" + Feedback::build() + ")"}};
    request.body = body;
    const auto result = Feedback::session().sendAndWait(std::move(request));
    if (result.error) return Feedback::ScreenshotUploadError::transport(std::string(platform::localizedDescription(result.error->code)));
    const int status = result.response.status;
    // Any status outside 200–299 becomes an http error carrying the status, so a 413 reaches the
    // shrinking path in uploadScreenshotResult.
    if (status < 200 || status > 299) return Feedback::ScreenshotUploadError::http(status);
    const auto json = platform::JsonText::parse(result.response.body);
    // Success needs a JSON object with a non-empty string "id"; the result is base +
    // "/screenshot/" + id.
    if (json.is_object()) {
        auto id = json.find("id");
        if (id != json.end() && id->is_string() && !id->get<std::string>().empty())
            return *base + "/screenshot/" + id->get<std::string>();
    }
    return Feedback::ScreenshotUploadError::badResponse();
}

}  // namespace

std::string Feedback::ScreenshotUploadError::summary() const {
    switch (kind_) {
        case Kind::http: return "HTTP " + std::to_string(status_);
        case Kind::transport: return "network error (" + description_ + ")";
        case Kind::notConfigured: return "Feedback.appKey is not set";
        case Kind::badResponse: break;
    }
    // badResponse breaks out of the switch and lands here.
    return "the hub answered without a screenshot id";
}

bool Feedback::ScreenshotUploadError::retryable() const {
    switch (kind_) {
        // Only timeout (408), too large (413), rate limit (429) and 5xx count as worth retrying;
        // other 4xx do not.
        case Kind::http: return status_ == 408 || status_ == 413 || status_ == 429 || status_ >= 500;
        case Kind::transport:
        case Kind::badResponse: return true;
        case Kind::notConfigured: break;
    }
    return false;
}

std::optional<std::string> Feedback::captureWindowSnapshot(const platform::AppWindow* window) {
    // With no window given, the key window is used; with none at all there is no snapshot.
    if (!window) window = platform::AppWindows::keyWindow();
    if (!window) return std::nullopt;
    QWidget* content = platform::WidgetWindows::widgetOf(window);
    if (!content) return std::nullopt;
    const QPixmap drawn = content->grab();
    if (drawn.isNull()) return std::nullopt;
    // Renders the window's widget and encodes it as JPEG at quality 0.8.
    return platform::ImageCodec::encodeJPEG(drawn.toImage(), 0.8);
}

void Feedback::captureSnapshot(SnapshotAnswer then) {
    // Without a provider, the capture happens and answers on the calling thread.
    if (!snapshotProvider) {
        then(captureWindowSnapshot(nullptr));
        return;
    }
    snapshotProvider([then = std::move(then)](std::optional<std::string> provided) mutable {
        auto finish = [then = std::move(then), provided = std::move(provided)] {
            // A provider answering nothing falls back to the window capture.
            then(provided ? provided : captureWindowSnapshot(nullptr));
        };
        // The answer reaches `then` on the main thread, posting there when the provider answered
        // elsewhere.
        if (platform::RunLoop::isMainThread())
            finish();
        else
            platform::RunLoop::main().post(std::move(finish));
    });
}

// Returns the input bytes unchanged when they are already a small-enough JPEG. Otherwise it
// re-encodes and returns the first result under the byte limit, or the smallest one tried. It
// returns nothing when the image info cannot be read, or when the first encoding fails.
std::optional<std::string> Feedback::preparedScreenshot(std::string_view bytes, std::optional<int> maxLongEdge,
                                                        std::optional<int> maxBytes) {
    const int edgeBound = std::max(maxLongEdge.value_or(screenshotMaxLongEdge), kEdgeFloor);
    const size_t byteLimit = static_cast<size_t>(std::max(maxBytes.value_or(screenshotMaxBytes), kBytesFloor));
    const auto info = platform::ImageCodec::info(bytes);
    if (!info) return std::nullopt;
    const int longest = std::max(info->width, info->height);
    if (info->format == "jpeg" && longest > 0 && longest <= edgeBound && bytes.size() <= byteLimit)
        return std::string(bytes);
    // Never upscales: an image shorter than the bound keeps its own long edge.
    int edge = longest > 0 && longest < edgeBound ? longest : edgeBound;
    double quality = 0.8;
    std::optional<std::string> smallest;
    // Each miss shrinks the edge to max(3·edge, 1280)/4 and drops quality by 0.1, down to 0.5. For
    // example, 2048 becomes 1536, 1152, 864, then 648, at qualities 0.8, 0.7, 0.6, 0.5 and 0.5.
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto encoded = platform::ImageCodec::thumbnailJPEG(bytes, edge, quality);
        // A failed encode ends the loop with the best result so far.
        if (!encoded) return smallest;
        if (!smallest || encoded->size() < smallest->size()) smallest = *encoded;
        if (encoded->size() <= byteLimit) return encoded;
        edge = std::max(3 * edge, 1280) / 4;
        quality = std::max(quality - 0.1, 0.5);
    }
    return smallest;
}

// Uploads at most twice. A 413 is retried at once with a smaller image (half the edge, a third of
// the bytes), or after the pause with the same body if that cannot be made. Other retryable errors
// get one retry after the pause. The second result is returned as it is.
Feedback::UploadResult Feedback::uploadScreenshotResult(const std::string& bytes, const std::string& contentType) {
    if (appKey.empty()) return ScreenshotUploadError::notConfigured();
    const auto prepared = preparedScreenshot(bytes);
    const std::string body = prepared.value_or(bytes);
    // The JPEG type is sent only when preparing actually changed the bytes; otherwise the caller's
    // type stands.
    const std::string type = prepared && *prepared != bytes ? "image/jpeg" : contentType;
    auto first = postScreenshot(body, type);
    const auto* error = std::get_if<ScreenshotUploadError>(&first);
    if (!error) return first;
    if (error->kind() == ScreenshotUploadError::Kind::http && error->status() == 413) {
        if (auto smaller = preparedScreenshot(bytes, screenshotMaxLongEdge / 2, screenshotMaxBytes / 3))
            return postScreenshot(*smaller, "image/jpeg");
        platform::Clock::sleep(kRetryWait);
        return postScreenshot(body, type);
    }
    if (!error->retryable()) return first;
    platform::Clock::sleep(kRetryWait);
    return postScreenshot(body, type);
}

// Keeps only the address and drops the error detail.
std::optional<std::string> Feedback::uploadScreenshot(const std::string& bytes, const std::string& contentType) {
    auto result = uploadScreenshotResult(bytes, contentType);
    if (auto* url = std::get_if<std::string>(&result)) return *url;
    return std::nullopt;
}

// Uploads the screenshot first so its address or failure summary goes into the report. A note is
// attached only when the report was sent but its picture was not.
Feedback::Delivered Feedback::deliverOutcome(FeedbackIntent intent, const std::string& message, const std::string& contact,
                                             const std::optional<std::string>& screenshot) {
    std::string url;
    std::optional<std::string> uploadError;
    if (screenshot) {
        auto uploaded = uploadScreenshotResult(*screenshot, "image/jpeg");
        if (auto* address = std::get_if<std::string>(&uploaded))
            url = *address;
        else
            uploadError = std::get<ScreenshotUploadError>(uploaded).summary();
    }
    auto outcome = sendOutcome(intent, message, contact, url, uploadError);
    std::optional<std::string> note;
    if (outcome.kind() == SendOutcome::Kind::sent && uploadError) note = screenshotNotAttachedNote;
    return {outcome, note};
}

std::pair<std::optional<std::string>, std::optional<std::string>> Feedback::deliver(
    FeedbackIntent intent, const std::string& message, const std::string& contact,
    const std::optional<std::string>& screenshot) {
    auto delivered = deliverOutcome(intent, message, contact, screenshot);
    // A report not sent yields two empty values; a sent one yields its code and any screenshot
    // note.
    if (delivered.outcome.kind() != SendOutcome::Kind::sent) return {std::nullopt, std::nullopt};
    return {delivered.outcome.code(), delivered.screenshotNote};
}

}  // namespace murmelo
