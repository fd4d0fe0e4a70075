// The second process of bench_marcaje: watches today's punches of a company in a store file,
// as a console would, and prints one line per delivery: the number of punches and the wall
// clock in microseconds since the epoch.
//
//   vigia_marcajes <store file> <company id> <date YYYY-MM-DD>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "docstore/local_client.h"
#include "docstore/store.h"
#include "estado.h"
#include "nube.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: vigia_marcajes <store file> <company id> <date>\n");
        return 2;
    }
    std::unique_ptr<docstore::Store> store;
    try {
        store = docstore::Store::open(args[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vigia_marcajes: %s\n", e.what());
        return 1;
    }
    docstore::LocalClient cliente(*store);
    Nube::usarCliente(&cliente);
    empresaIdActual = args[2];
    docstore::Subscription vigilancia = Nube::registrosDelDia(
        args[3],
        [](QList<Registro> registros) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
            std::printf("%lld %lld\n", static_cast<long long>(registros.size()),
                        static_cast<long long>(us));
            std::fflush(stdout);
        },
        [](const docstore::Error& e) {
            std::fprintf(stderr, "vigia_marcajes: %s\n", e.what());
            QCoreApplication::exit(1);
        });
    const int r = app.exec();
    Nube::usarCliente(nullptr);
    return r;
}
