#include "app/DictionaryWiring.h"

#include "app/LaunchNeighbours.h"
#include "dictionary/AccountDictionarySync.h"
#include "dictionary/PelloraBridge.h"
#include "dictionary/ZidorImport.h"
#include "format/Formatter.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <memory>

namespace murmelo {

namespace {

// Zidor Flow's database is read here, at utility priority, never on the main loop.
platform::SerialQueue& readQueue() {
    static platform::SerialQueue q("murmelo.zidor-import");
    return q;
}

void zidorPass(std::function<void(ZidorPassOutcome)> done) {
    // The harvest and the base the pass merged with, kept so the handler can merge them again into the
    // configuration as it stands at the moment of saving.
    auto harvest = std::make_shared<std::optional<ZidorImport::Harvest>>();
    auto base = std::make_shared<std::optional<DictionarySync::Blob>>();
    ZidorImport::automaticPass(
        [harvest](std::function<void(std::optional<ZidorImport::Harvest>)> give) {
            readQueue().async([harvest, give] {
                auto read = ZidorImport::read();
                platform::RunLoop::main().post([harvest, give, read = std::move(read)] {
                    *harvest = read;
                    give(read);
                });
            });
        },
        [](std::function<void(const AccountRound&)> answer) { AccountDictionarySync::roundNow(std::move(answer)); },
        [] { return Formatter::load(); },
        [base] {
            *base = AccountDictionarySync::loadBase();
            return *base;
        },
        [done, harvest, base](ZidorImport::PassOutcome o) {
            ZidorPassOutcome out;
            switch (o.kind) {
            case ZidorImport::PassOutcome::Kind::merged:
                out.kind = ZidorPassOutcome::Kind::merged;
                out.added = o.result.added;
                out.kept = o.result.kept;
                out.vocab = o.result.vocab;
                out.removed = static_cast<int>(o.result.removed.size());
                out.merge = [harvest, base](FormatterConfig& c) {
                    if (*harvest) ZidorImport::merge(**harvest, c, *base);
                };
                break;
            case ZidorImport::PassOutcome::Kind::waitingForAccount:
                out.kind = ZidorPassOutcome::Kind::waitingForAccount;
                break;
            case ZidorImport::PassOutcome::Kind::unreadable:
                out.kind = ZidorPassOutcome::Kind::unreadable;
                break;
            }
            done(std::move(out));
        });
}

}  // namespace

void installDictionaryHooks() {
    // Launch step 29 and every did-become-active run a round; every configuration change not made by
    // a round schedules one.
    if (!LaunchNeighbours::accountSyncRun) LaunchNeighbours::accountSyncRun = [] { AccountDictionarySync::run(); };
    if (!LaunchNeighbours::accountSyncSoon) LaunchNeighbours::accountSyncSoon = [] { AccountDictionarySync::soon(); };
    // The Zidor Flow import: launch step 27, the 1800 s timer and the person's own import.
    if (!LaunchNeighbours::zidorStoreExists) LaunchNeighbours::zidorStoreExists = [] { return ZidorImport::storeExists(); };
    if (!LaunchNeighbours::zidorPass) LaunchNeighbours::zidorPass = zidorPass;
    // The snippet bridge: launch step 28 and its 1800 s timer (the read runs off the main loop).
    if (!LaunchNeighbours::pelloraLibraryExists) LaunchNeighbours::pelloraLibraryExists = [] { return PelloraBridge::libraryExists(); };
    if (!LaunchNeighbours::pelloraRead) LaunchNeighbours::pelloraRead = [] { return PelloraBridge::read(); };
    if (!LaunchNeighbours::zidorRecord)
        LaunchNeighbours::zidorRecord = [](const ZidorCheckReport& r) {
            ZidorImport::record({r.at, r.words, r.corrections, r.removed, r.readable, r.waitingForAccount});
        };
}

}  // namespace murmelo
