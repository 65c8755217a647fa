#pragma once
// The idea nudge's counters and its decision: a card that invites an idea at most three times in any
// 365 days, only after the person has come back on several separate occasions and never soon after a
// report or a close. Every value lives in the standard defaults under "norvane.fbnudge." + the product
// key + "."; a missing key reads as 0, false or an empty list. Times are seconds since 1970.
#include <string>
#include <vector>

namespace murmelo {

class IdeaNudge {
public:
    static std::string prefix();
    // The double under prefix + suffix (0 when missing), and its setter.
    static double get(const std::string& suffix);
    static void set(const std::string& suffix, double value);
    // The times the card was shown, oldest first: empty when missing or when any element is no number;
    // written as the last six at most.
    static std::vector<double> shownAt();
    static void setShownAt(const std::vector<double>& times);

    // Counts a session when the last one began more than six hours ago; the count after it.
    static int64_t noteSession(double now);
    static bool eligible(double now);
    static void recordShown(double now);
    // A close of the card; the third since the last delivered report switches the nudge off for good.
    static void recordDismissal(double now);
    // A report was delivered at `now`: "lastSubmitAt" = now, "dismissals" = 0.
    static void recordSubmission(double now);
};

}  // namespace murmelo
