#include "app/DictionaryWiring.h"

#include "app/LaunchNeighbours.h"
#include "dictionary/AccountDictionarySync.h"

namespace murmelo {

void installDictionaryHooks() {
    // Launch step 29 and every did-become-active run a round; every configuration change not made by
    // a round schedules one.
    if (!LaunchNeighbours::accountSyncRun) LaunchNeighbours::accountSyncRun = [] { AccountDictionarySync::run(); };
    if (!LaunchNeighbours::accountSyncSoon) LaunchNeighbours::accountSyncSoon = [] { AccountDictionarySync::soon(); };
}

}  // namespace murmelo
