#pragma once
// Finding what a pane shows: its widgets are rebuilt after each change, so the live one is the one
// still visible under the pane.
#include "platform/Clock.h"
#include "tests/support/StatCount.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

namespace murmelo::test {

template <class W = QWidget>
W* shown(QWidget& root, const QString& name) {
    for (W* w : root.findChildren<W*>(name))
        if (w->isVisibleTo(&root)) return w;
    return nullptr;
}

inline std::string label(QWidget& root, const QString& name) {
    const auto* l = shown<QLabel>(root, name);
    return l ? l->text().toStdString() : "<none>";
}

inline int64_t events(const std::string& id) { return statCount(id); }

// Moves the virtual wall clock past every application look-up an earlier test cached (they are kept
// by wall time), so apps installed by this test are seen. One counter for the whole binary.
inline void pastCachedLookups(double now) {
    static double later = 0;
    later += 1000;
    platform::Clock::setWallTime(now + later);
}

}  // namespace murmelo::test
