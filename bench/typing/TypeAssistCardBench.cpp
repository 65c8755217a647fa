// One showing of a 2,500-character offer on the suggestion card: the view built (marked text, the
// text area's natural height, the buttons) and fitted, the panel framed and the hot key taken again.
#include "typing/TypeAssistCard.h"

#include <benchmark/benchmark.h>

#include <string>

#include "platform/Clock.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"

namespace {

using murmelo::TypeAssistCard;

void BM_ShowOffer2500(benchmark::State& state) {
    platform::QtApp::ensure(true);
    platform::Clock::useVirtual();
    const std::string sentence = "We can walk through the slides on Thursday or Friday, whichever suits you. ";
    std::string text;
    while (text.size() < 2500) text += sentence;
    text.resize(2500);
    TypeAssistCard::Offer offer;
    // Every fourth word changed, as an improved message is marked.
    size_t start = 0;
    for (int n = 0; start < text.size(); ++n) {
        size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end + 1;
        offer.pieces.push_back({text.substr(start, end - start), n % 4 == 0});
        start = end;
    }
    offer.seat = "ChatGPT";
    offer.app = "WhatsApp";
    offer.count = 3;
    {
        TypeAssistCard card;
        for (auto _ : state) {
            card.showOffer(offer, platform::Rect{500, 300, 600, 36});
            benchmark::DoNotOptimize(card.frame());
            platform::RunLoop::main().drainPosted();  // the replaced view goes
        }
    }
    platform::Clock::useReal();
}
BENCHMARK(BM_ShowOffer2500)->Unit(benchmark::kMillisecond);

}  // namespace
