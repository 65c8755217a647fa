#pragma once
// One request to the person's own model provider, made from a worker and waited for on the Clock.
// The provider requests carry the person's key in a header, so they go through a session of their own
// that never follows a redirect: a 3xx answer comes back as it is and the key never reaches another
// address.
#include "platform/Cancellation.h"
#include "platform/HttpMessage.h"

namespace murmelo::ProviderCall {

// Sends `request` and waits until its answer, its own time limit (counted from now) or `cancel`,
// whichever comes first; a wait that ends without an answer calls the request off and reports
// timedOut or cancelled. It returns at the limit, however slowly the peer dribbles its answer.
platform::HttpResult send(platform::HttpRequest request, const platform::Cancellation& cancel);

}  // namespace murmelo::ProviderCall
