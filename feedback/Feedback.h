#pragma once
// The feedback hub: its product settings and hooks (all process-wide, set by the launch or left at
// their defaults), the contact address, the diagnostic bundle, the report and its one request to the
// feedback service, the three outcomes the composer turns into words, and resending what the outbox
// keeps. Nothing here throws or shows anything: every failure is an outcome. The network operations
// block the calling thread; the composer calls them from a worker.
#include "feedback/FeedbackIntent.h"

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {
class AppWindow;
class Defaults;
class HttpSession;
}  // namespace platform

namespace murmelo {

class Feedback {
public:
    struct Color {
        double red = 0, green = 0, blue = 0, opacity = 1;  // sRGB
        bool operator==(const Color&) const = default;
    };

    class SendOutcome {
    public:
        enum class Kind { sent, refused, failed };
        static SendOutcome sent(std::string code) { return {Kind::sent, std::move(code)}; }
        static SendOutcome refused(std::string reply) { return {Kind::refused, std::move(reply)}; }
        static SendOutcome failed() { return {Kind::failed, {}}; }
        Kind kind() const { return kind_; }
        std::optional<std::string> code() const;
        std::optional<std::string> refusal() const;
        bool operator==(const SendOutcome&) const = default;

    private:
        SendOutcome(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
        Kind kind_;
        std::string text_;
    };

    // What a report can earn, with the texts that tell it.
    struct Rewards {
        struct Copy {
            std::string settingsLine, sheetLine, confirmBug, confirmIdea;
            bool operator==(const Copy&) const = default;
        };
        int64_t baseUSD = 0;
        int64_t maxUSD = 0;
        std::string source;
        Copy copy;
        bool operator==(const Rewards&) const = default;

        static const Rewards& builtin();
        // All eight keys, each of its own type; nothing otherwise.
        static std::optional<Rewards> decode(std::string_view body);
    };

    // Why a snapshot upload failed.
    class ScreenshotUploadError {
    public:
        enum class Kind { http, transport, notConfigured, badResponse };
        static ScreenshotUploadError http(int status) { return {Kind::http, status, {}}; }
        static ScreenshotUploadError transport(std::string description) { return {Kind::transport, 0, std::move(description)}; }
        static ScreenshotUploadError notConfigured() { return {Kind::notConfigured, 0, {}}; }
        static ScreenshotUploadError badResponse() { return {Kind::badResponse, 0, {}}; }
        Kind kind() const { return kind_; }
        int status() const { return status_; }
        std::string summary() const;
        bool retryable() const;
        bool operator==(const ScreenshotUploadError&) const = default;

    private:
        ScreenshotUploadError(Kind kind, int status, std::string description)
            : kind_(kind), status_(status), description_(std::move(description)) {}
        Kind kind_;
        int status_;
        std::string description_;
    };
    using UploadResult = std::variant<std::string, ScreenshotUploadError>;

    struct Delivered {
        SendOutcome outcome;
        std::optional<std::string> screenshotNote;
    };

    // ---- settings and hooks ----
    static inline std::string appKey;
    static inline std::string ingestKey;  // sent only as "x-fb-key"; never logged
    static inline bool tracksSuccess = false;
    static inline std::optional<Color> accentColor = Color{0.784, 0.659, 0.447, 1};
    static inline std::optional<bool> suppressPrompts;
    static inline bool snapshotAttachedByDefault = true;
    static inline bool snapshotOfferedWhenOff = false;
    static bool capturesSnapshot() { return snapshotAttachedByDefault || snapshotOfferedWhenOff; }
    // An asynchronous source of a better picture: it answers once, on any thread, with image bytes or
    // nothing (an external host asks its owner and waits for the answer).
    using SnapshotAnswer = std::function<void(std::optional<std::string>)>;
    static inline std::function<void(SnapshotAnswer)> snapshotProvider;
    static inline std::function<void(const std::string&)> logHandler;
    static inline std::function<std::optional<std::string>()> screenshotOffersPaused;
    static inline std::function<void(const std::string& reason, std::function<void(std::optional<std::string>)>)>
        diagnosticsUploader;
    static inline std::function<std::optional<std::string>()> diagnosticsAttachment;
    static inline std::function<std::map<std::string, nlohmann::json>()> bundleExtras;
    static inline std::optional<std::string> composerDiagCode;
    static inline std::function<std::optional<std::string>()> accountToken;
    static inline std::function<void()> accountTokenRefused;
    // Failure and journey records: off switches everything (recording, uploading) off.
    static inline bool recordsEnabled = true;
    static inline std::function<std::map<std::string, int64_t>()> recordCounts;
    static inline int screenshotMaxLongEdge = 1600;
    static inline int screenshotMaxBytes = 1500000;

    // Worked out from the bundle at first read; replaceable.
    static std::string productName();
    static void setProductName(std::string name);
    static std::string version();
    static void setVersion(std::string version);
    static std::string build();
    static void setBuild(std::string build);
    // The shared HTTP session unless another is set.
    static platform::HttpSession& session();
    static void setSession(platform::HttpSession* session);

    static const std::vector<std::string>& contactEmailDefaultsKeys();
    static constexpr const char* rememberedContactKey = "feedback.contact.email";
    static constexpr const char* screenshotNotAttachedNote = "Screenshot didn't upload; your words were sent.";
    static constexpr size_t maxReplyCharacters = 300;

    // ---- reports ----
    // Saves the report to the outbox, posts it, and on `sent` removes it and records the submission.
    static SendOutcome sendOutcome(FeedbackIntent intent, const std::string& message, const std::string& contact,
                                   const std::string& screenshotURL, const std::optional<std::string>& screenshotError);
    static std::optional<std::string> send(FeedbackIntent intent, const std::string& message, const std::string& contact,
                                           const std::string& screenshotURL,
                                           const std::optional<std::string>& screenshotError);
    // The report's ten keys with a fresh bundle and a fresh "client_report_id".
    static nlohmann::json reportPayload(FeedbackIntent intent, const std::string& message, const std::string& contact,
                                        const std::string& screenshotURL,
                                        const std::optional<std::string>& screenshotError);
    static nlohmann::json diagnosticBundle(const std::optional<std::string>& screenshotError);
    // One request to "/report" with the given body; no outbox work.
    static SendOutcome postOutcome(const std::string& body, const std::optional<std::string>& token);
    static std::optional<std::string> post(const std::string& body, const std::optional<std::string>& token);
    // The account hook's token, trimmed; nothing when there is none.
    static std::optional<std::string> currentAccountToken();
    // Resends what the outbox keeps, without the account token; the number sent and removed.
    static int flushOutbox();

    // The cached copy under "norvane.fb.rewards." + the product key when it decodes, else the built-in one.
    static Rewards rewards();
    static std::string rewardsKey();
    // Starts one fetch on the shared session and returns; only a 200 whose body decodes replaces the
    // cached copy, with the body's bytes as they came.
    static void refreshRewards();

    // "testflight" for a receipt named "sandboxReceipt", "appstore" for "receipt", else "unknown".
    static std::string channel(const std::optional<std::string>& receiptLocation);

    // ---- snapshots ----
    // The content of `window`, or of the key window, as a JPEG at 0.8; main thread only.
    static std::optional<std::string> captureWindowSnapshot(const platform::AppWindow* window = nullptr);
    // The snapshot provider's picture when it gives one, else the key window's, handed to `then` on the
    // main loop (at once when there is no provider).
    static void captureSnapshot(SnapshotAnswer then);
    // The bytes as they are when they are a JPEG within both limits, else a JPEG made small enough
    // (at most five tries, the smallest kept); nothing when they are no image. Limits below 64 px and
    // 16000 bytes count as those.
    static std::optional<std::string> preparedScreenshot(std::string_view bytes, std::optional<int> maxLongEdge = std::nullopt,
                                                         std::optional<int> maxBytes = std::nullopt);
    // Uploads to "/screenshot" with one retry where one can help; the snapshot's address or why not.
    static UploadResult uploadScreenshotResult(const std::string& bytes, const std::string& contentType);
    static std::optional<std::string> uploadScreenshot(const std::string& bytes, const std::string& contentType = "image/png");
    // Uploads the snapshot (when given), then delivers the report.
    static Delivered deliverOutcome(FeedbackIntent intent, const std::string& message, const std::string& contact,
                                    const std::optional<std::string>& screenshot);
    static std::pair<std::optional<std::string>, std::optional<std::string>> deliver(
        FeedbackIntent intent, const std::string& message, const std::string& contact,
        const std::optional<std::string>& screenshot);

    // ---- contact ----
    static std::string contactEmail();
    static void setContactEmail(std::string address);
    static std::string resolveContactEmail(const platform::Defaults& store,
                                           const std::optional<std::vector<std::string>>& keys = std::nullopt);
    static void rememberContact(const std::string& address);

    // Dark ink on a light accent, white on a dark one (or on none).
    static Color accentInk(const std::optional<Color>& accent);
    static void log(const std::string& line);

    // ---- failure and journey records (any thread; each returns at once) ----
    // Stamps "opened" once per installation and uploads about five seconds later; called once at launch.
    static void startRecords();
    // A feature was tried / succeeded: stamps "first_action" / "first_success" the first time.
    static void tried(const std::string& feature);
    static void succeeded(const std::string& feature);
    // Records one failure; its code comes from the reason, else from the error.
    static void failed(const std::string& feature, const std::optional<std::string>& reason,
                       const std::exception* error = nullptr, const std::string& event = "action_failed",
                       const std::optional<std::string>& account = std::nullopt, int64_t count = 1);
    // Any feature tag with a raw text (`DrovemarkFeature` or the caller's own).
    template <class Tag>
        requires requires(const Tag& t) { { t.rawValue() } -> std::convertible_to<std::string>; }
    static void tried(const Tag& tag) { tried(std::string(tag.rawValue())); }
    template <class Tag>
        requires requires(const Tag& t) { { t.rawValue() } -> std::convertible_to<std::string>; }
    static void succeeded(const Tag& tag) { succeeded(std::string(tag.rawValue())); }

    // The hub's settings back at their defaults (tests and the external host's reconfiguration).
    static void reset();
};

}  // namespace murmelo
