// Runs the event loop until `done()` holds or `ms` milliseconds pass; says whether it holds.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

template <typename Pred>
bool spinUntil(Pred done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// Runs the event loop for `ms` milliseconds.
inline void spinFor(int ms) {
    QDeadlineTimer pause(ms);
    spinUntil([&pause] { return pause.hasExpired(); }, ms + 10);
}
