// Shared test fixture: private preference and data folders for the whole test process, and a
// real store in a temporary folder reached through LocalClient, as the application's client.
#pragma once

#include <QApplication>
#include <QCoroTask>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "docstore/async.h"
#include "docstore/local_client.h"
#include "docstore/store.h"
#include "estado.h"
#include "nube.h"
#include "preferencias.h"
#include "sesion.h"
#include "velkaro_app.h"

// Gives a test a real document store in a temporary folder and makes it the client that
// application code uses while the object lives. The constructor opens the store, builds a client
// on it, registers that client with Nube and sets the global company id; the helpers then build
// paths under that company and block until the read or write has finished. The id is read at each
// call, so changing empresaIdActual midway redirects later calls. The macro at the end supplies a
// main with private folders, and borrarPreferencias empties the preferences kept there.
class Entorno {
public:
    explicit Entorno(const QString& empresa = QStringLiteral("acme")) {
        store_ = docstore::Store::open(dir_.filePath(QStringLiteral("prueba.store")));
        cliente_ = std::make_unique<docstore::LocalClient>(*store_);
        Nube::usarCliente(cliente_.get());
        empresaIdActual = empresa;
    }
    // Runs before the members are destroyed, so Nube never keeps a pointer to a freed client. The
    // company id is left as it was.
    ~Entorno() { Nube::usarCliente(nullptr); }

    docstore::Client& cliente() { return *cliente_; }
    QString empresa(const QString& resto) const {
        // With the company "acme", "empleados/0001" becomes "empresas/acme/empleados/0001".
        return QStringLiteral("empresas/") + empresaIdActual + QLatin1Char('/') + resto;
    }
    void escribir(const QString& ruta, const docstore::Map& datos) {
        const QString completa = empresa(ruta);
        QCoro::waitFor(docstore::set(*cliente_, completa, datos));
    }
    QList<docstore::DocumentSnapshot> leerColeccion(const QString& coleccion) {
        docstore::Query consulta;
        consulta.collection = empresa(coleccion);
        return QCoro::waitFor(docstore::getQuery(*cliente_, consulta)).docs;
    }

private:
    // Members are destroyed in reverse order, so the order here matters: the client goes before
    // the store it was built on, and the store before the folder that holds its file.
    QTemporaryDir dir_;
    std::unique_ptr<docstore::Store> store_;
    std::unique_ptr<docstore::LocalClient> cliente_;
};

// Forgets every local preference of the test user.
inline void borrarPreferencias() {
    auto prefs = abrirPreferencias();
    prefs->clear();
    prefs->sync();
}

// Every test process gets its own configuration, data and runtime folders, set before Qt
// reads them for the first time.
#define VELKARO_TEST_MAIN(Clase)                                                                  \
    int main(int argc, char** argv) {                                                             \
        QTemporaryDir carpetas;                                                                   \
        qputenv("XDG_CONFIG_HOME", carpetas.filePath("config").toLocal8Bit());                    \
        qputenv("XDG_DATA_HOME", carpetas.filePath("data").toLocal8Bit());                        \
        qputenv("XDG_RUNTIME_DIR", carpetas.path().toLocal8Bit());                                \
        QFile::setPermissions(carpetas.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | \
                                                   QFileDevice::ExeOwner);                        \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                       \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                              \
        QApplication app(argc, argv);                                                             \
        Clase prueba;                                                                             \
        return QTest::qExec(&prueba, argc, argv);                                                 \
    }
