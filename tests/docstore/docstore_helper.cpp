// A child process for the store tests.
//   docstore_helper add-loop FILE          adds punches for ever, printing each id once its
//                                          add has completed ("<id> <n>")
//   docstore_helper set FILE PATH N [AT]   sets document PATH to {n: N} and exits; with AT
//                                          (ms since the epoch), opens the store at that time
//   docstore_helper add-then-die FILE N    adds N punches one after the other, printing each as
//                                          add-loop does, then kills itself (SIGKILL), leaving
//                                          its writes in the write-ahead log
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <thread>

#include "docstore/store.h"

using namespace docstore;

namespace {

// Adds punches n, n + 1, ... below `last` (no end when negative).
void addNext(Store& store, int n, int last = -1) {
    if (last >= 0 && n >= last) {
        ::kill(::getpid(), SIGKILL);
        return;
    }
    Map data{{"n", n},
             {"texto", QStringLiteral("registro %1 ").arg(n).repeated(20)},
             {"cuando", Value::serverTimestamp()}};
    store.add(
        QStringLiteral("empresas/e1/registros"), data,
        [&store, n, last](QString id) {
            std::printf("%s %d\n", id.toUtf8().constData(), n);
            std::fflush(stdout);
            addNext(store, n + 1, last);
        },
        [](const Error& e) {
            std::fprintf(stderr, "add failed: %s\n", e.what());
            QCoreApplication::exit(2);
        });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 64;
    if (args.size() == 6) {
        const qint64 at = args[5].toLongLong();
        while (QDateTime::currentMSecsSinceEpoch() < at) std::this_thread::yield();
    }
    std::unique_ptr<Store> store;
    try {
        store = Store::open(args[2]);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (args[1] == QLatin1String("add-loop")) {
        addNext(*store, 0);
        return app.exec();
    }
    if (args[1] == QLatin1String("add-then-die") && args.size() >= 4) {
        addNext(*store, 0, args[3].toInt());
        return app.exec();
    }
    if (args[1] == QLatin1String("set") && args.size() >= 5) {
        store->set(
            args[3], Map{{"n", args[4].toInt()}}, false, [] { QCoreApplication::exit(0); },
            [](const Error& e) {
                std::fprintf(stderr, "set failed: %s\n", e.what());
                QCoreApplication::exit(1);
            });
        return app.exec();
    }
    return 64;
}
