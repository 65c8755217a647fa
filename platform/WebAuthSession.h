#pragma once
// The system's web sign-in sheet (the Mac's web-authentication session): it shows a page over an app
// window and ends when the page sends the browser to the callback scheme, the person closes it, or it
// fails. Here a test scripts how each sheet ends: with a URL (possibly worked out from the page's
// address, as a browser following the hub would), a cancel (code 1), another error with its
// description, or nothing; a sheet left without an ending stays up until the test ends it or it is
// cancelled. A start can be made to fail. Every sheet is recorded: URL, callback scheme, ephemeral
// flag and anchor window.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class AppWindow;

struct WebAuthError {
    std::string domain;
    int code = 0;
    std::string description;
};

class WebAuthSession : public std::enable_shared_from_this<WebAuthSession> {
public:
    static constexpr const char* errorDomain = "com.apple.AuthenticationServices.WebAuthenticationSession";
    static constexpr int canceledLogin = 1;
    static constexpr const char* canceledDescription = "The operation couldn\u2019t be completed. (com.apple.AuthenticationServices.WebAuthenticationSession error 1.)";

    // Called once, on the main loop, after the sheet ended.
    using Completion = std::function<void(std::optional<std::string> callbackURL, std::optional<WebAuthError> error)>;

    static std::shared_ptr<WebAuthSession> make(std::string url, std::string callbackScheme, Completion completion);

    bool prefersEphemeralWebBrowserSession = false;
    AppWindow* presentationAnchor = nullptr;

    // Shows the sheet; false when it could not be shown (the completion is then never called).
    bool start();
    // Closes the sheet; it ends as a cancel, like the person closing it.
    void cancel();

    const std::string& url() const { return url_; }

    // ---- script and observe (tests) ----
    struct Ending {
        enum class Kind { url, cancel, error, nothing };
        Kind kind = Kind::nothing;
        std::string url;          // url: the callback URL the sheet returns
        std::string description;  // error: its localized description
        int code = 2;             // error: its code in the sheet's domain
        static Ending withURL(std::string u) { return {Kind::url, std::move(u), {}, 0}; }
        static Ending cancelled() { return {Kind::cancel, {}, {}, canceledLogin}; }
        static Ending failed(std::string d, int c = 2) { return {Kind::error, {}, std::move(d), c}; }
        static Ending none() { return {Kind::nothing, {}, {}, 0}; }
    };
    struct Call {
        std::string url;
        std::string callbackScheme;
        bool ephemeral = false;
        AppWindow* anchor = nullptr;
        bool started = false;
    };
    struct Script {
        // How each sheet that starts ends, worked out from what it was asked; none: it stays up.
        static void setResponder(std::function<std::optional<Ending>(const Call&)> responder);
        static void failNextStart();
        // Ends the sheet on screen now (the newest one still up); false when none is up.
        static bool endLive(const Ending& ending);
        static std::vector<Call> calls();
        static size_t liveCount();
        static void reset();
    };

private:
    WebAuthSession(std::string url, std::string callbackScheme, Completion completion);
    void end(const Ending& ending);

    std::string url_;
    std::string callbackScheme_;
    Completion completion_;
    bool started_ = false;
    bool ended_ = false;
};

}  // namespace platform
