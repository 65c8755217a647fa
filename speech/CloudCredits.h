#pragma once
// The person's own count-down of prepaid provider credit: each purchase they record, what the own-key
// cloud charged since, warnings when what is left crosses 20 % and 5 %, and the settings line.
// "~/.murmelo/cloud-credits.json"; only that file announces changes.
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

struct CloudCredits {
    double added = 0;
    std::optional<double> since;  // seconds since 1970
    double spent = 0;
    std::vector<int> warned;
    bool operator==(const CloudCredits&) const = default;

    static constexpr double dollarsPerHour = 0.36;
    static constexpr const char* changed = "MurmeloCloudCreditsChanged";
    static constexpr const char* alert = "MurmeloCloudCreditsAlert";
    static constexpr const char* billingPath = "/settings/organization/billing/overview";

    double left() const;
    double hoursLeft() const;
    std::string line() const;

    static std::string url();
    // The billing page on the provider's account site (an address from configuration), or nothing.
    static std::optional<std::string> billingURL();

    static CloudCredits load(const std::string& file);
    void save(const std::string& file) const;
    // Charge `dollars` (negative: give back) to the ledger at `file`.
    static void charge(double dollars, const std::string& file = url());
    static void recordPurchase(double dollars, double now, const std::string& file = url());
    static std::optional<int> crossed(const CloudCredits& ledger);
    // The provider refused for lack of credit.
    static void refused();

    static bool selftest();
};

}  // namespace murmelo
