#include "delivery/Online.h"

#include "platform/NetworkPath.h"

#include <memory>
#include <mutex>

namespace murmelo {
namespace {

struct Watch {
    std::mutex lock;  // guards ok
    bool ok = true;
};

struct Holder {
    std::mutex startLock;  // guards monitor and watch; makes the start happen once
    std::shared_ptr<Watch> watch = std::make_shared<Watch>();
    std::unique_ptr<platform::PathMonitor> monitor;
};

// Never destroyed: the monitor's queue may still report while the process ends.
Holder& holder() {
    static Holder* h = new Holder;
    return *h;
}

std::shared_ptr<Watch> started() {
    auto& h = holder();
    std::lock_guard<std::mutex> g(h.startLock);
    if (!h.monitor) {
        h.monitor = std::make_unique<platform::PathMonitor>(Online::queueLabel);
        std::weak_ptr<Watch> weak = h.watch;
        h.monitor->start([weak](bool satisfied) {
            if (auto w = weak.lock()) {
                std::lock_guard<std::mutex> g(w->lock);
                w->ok = satisfied;
            }
        });
    }
    return h.watch;
}

}  // namespace

bool Online::now() {
    const auto w = started();
    std::lock_guard<std::mutex> g(w->lock);
    return w->ok;
}

void Online::restartForTests() {
    auto& h = holder();
    std::unique_ptr<platform::PathMonitor> old;
    {
        std::lock_guard<std::mutex> g(h.startLock);
        old = std::move(h.monitor);
        h.watch = std::make_shared<Watch>();
    }
    old.reset();  // cancels, and lets a report already running finish
}

void Online::settleForTests() {
    auto& h = holder();
    std::lock_guard<std::mutex> g(h.startLock);
    if (h.monitor) h.monitor->flush();
}

}  // namespace murmelo
