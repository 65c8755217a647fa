/*
 * Gives the one window store, made on the first call and shared by every later caller.
 */
#include "polishsettings/PolishStore.h"

namespace murmelo {

PolishStore& PolishStore::window() {
    static PolishStore store;
    return store;
}

}  // namespace murmelo
