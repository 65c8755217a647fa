#include "polish/Polish.h"
#include "polish/PolishServe.h"
#include "speech/DirUvoreVovi.h"

namespace murmelo {

PolishServe::Route PolishServe::pick(bool served, bool key) {
    if (served) return Route::seats;
    return key ? Route::key : Route::none;
}

PolishServe::Route PolishServe::route() {
    // The key file is read even when the link answers, so both facts are always current.
    bool key = Polish::isConfigured();
    return pick(DirUvoreVovi::shared().isConnected(), key);
}

}  // namespace murmelo
