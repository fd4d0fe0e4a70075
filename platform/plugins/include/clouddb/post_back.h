// clouddb: hands work done on pool threads back to the thread of an object that may go away
// in the meantime.
//
// post() runs the function later on the target's thread, or not at all once close() has been
// called (the owner calls it first in its destructor) or the target is gone: a function
// posted but not yet run is then dropped unrun. The function may be destroyed on the posting
// thread; it must hold nothing that has to die on the target's thread.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace clouddb {

class PostBack {
public:
    explicit PostBack(QObject* target) : target_(target) {}

    // Any thread. False when closed.
    bool post(std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        if (!target_) return false;
        QMetaObject::invokeMethod(target_, std::move(fn), Qt::QueuedConnection);
        return true;
    }

    // The target's thread, before the target is destroyed.
    void close() {
        std::lock_guard lock(mutex_);
        target_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject* target_;
};

}  // namespace clouddb
