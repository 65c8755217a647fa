#pragma once
// Notifications shown to the person (the Mac's user-notification centre): the centre's settings and
// the authorization request, each answered later on the centre's own thread; requests added by id (a
// request with the id of a delivered one replaces it); the delivered list; removal by id; one delegate
// that receives clicks and is asked how to present a notice while the app is in front. Tests script
// the answers, read what was delivered and inject clicks.
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class UserNotifications {
public:
    enum class AuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral };
    struct Settings {
        AuthorizationStatus authorizationStatus = AuthorizationStatus::notDetermined;
    };
    enum AuthorizationOption : unsigned { alert = 1, sound = 2, badge = 4, provisional = 8 };
    enum PresentationOption : unsigned { banner = 1, list = 2, soundOption = 4, badgeOption = 8 };

    struct Request {
        std::string identifier;
        std::string title;
        std::string body;
        nlohmann::json userInfo = nlohmann::json::object();
    };
    // What a click hands the delegate: the request of the clicked notification.
    struct Response {
        Request request;
    };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        // A click on a delivered notification; `completion` must be called once handled.
        virtual void didReceive(const Response& response, std::function<void()> completion) = 0;
        // A notification arriving while the app is in front: answer the presentation options.
        virtual void willPresent(const Request& request, std::function<void(unsigned options)> completion) = 0;
    };

    static UserNotifications& current();

    // Answered later on the centre's thread (never on the caller's).
    void getNotificationSettings(std::function<void(Settings)> completion);
    // Answered later on the centre's thread with the person's scripted choice.
    void requestAuthorization(unsigned options, std::function<void(bool granted)> completion);
    // Delivers at once; an earlier delivered request with the same id is replaced.
    void add(const Request& request);
    std::vector<Request> deliveredNotifications() const;
    void removeDeliveredNotifications(const std::vector<std::string>& identifiers);
    Delegate* delegate() const;
    // The centre keeps the delegate it is given (the caller keeps it alive).
    void setDelegate(Delegate* delegate);

    // ---- script API (tests) ----
    struct Script {
        static void reset();  // not determined, the request granted, nothing delivered, no delegate
        static void setStatus(AuthorizationStatus status);
        // What the person answers the authorization request: granted gives provisional, else denied.
        static void setAuthorizationAnswer(bool granted);
        // While held, settings questions are never answered.
        static void holdSettingsAnswers(bool hold);
        // A click on the delivered notification with this id (any id, delivered or not), handed to the
        // delegate on the centre's thread. False when there is no delegate.
        static bool click(const std::string& identifier);
        // A notification arriving while the app is in front; the delegate's options, none without one.
        static std::optional<unsigned> present(const std::string& identifier);
        // How many click completions the delegate has called.
        static int completionsCalled();
        // Wait until everything handed to the centre's thread has run.
        static void drain();
        // "settings", "requestAuthorization <options>", "add <id>", "remove <ids joined by ','>",
        // "setDelegate".
        static std::vector<std::string> log();
    };
};

}  // namespace platform
