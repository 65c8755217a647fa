#pragma once
// The idea nudge's memory of delivered reports, under "norvane.fbnudge." + the product key + ".".
namespace murmelo {

class IdeaNudge {
public:
    // A report was delivered at `now` (seconds since 1970): "lastSubmitAt" = now, "dismissals" = 0.
    static void recordSubmission(double now);
};

}  // namespace murmelo
