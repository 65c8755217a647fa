#pragma once
// Finding what a pane shows: its widgets are rebuilt after each change, so the live one is the one
// still visible under the pane.
#include "tests/cloud/StatCount.h"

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

}  // namespace murmelo::test
