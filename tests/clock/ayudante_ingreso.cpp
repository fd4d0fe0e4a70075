// One terminal at the login screen, for the tests that run several at once: an employee 0001
// (PIN 2468, in clear) in a store of its own, and one sign-in with the number and PIN given as
// arguments, started once the file named by the third argument exists. Prints the notice the
// sign-in ended with ("entro" when it signed in). The tries are counted in the data folder of
// the environment, which the test shares between the instances.
#include <QApplication>
#include <QFile>
#include <QThread>
#include <cstdio>

#include "almacen_prueba.h"
#include "pantallas.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) return 2;
    const QString numero = QString::fromLocal8Bit(argv[1]);
    const QString pin = QString::fromLocal8Bit(argv[2]);
    const QString salida = QString::fromLocal8Bit(argv[3]);
    AlmacenPrueba entorno;
    Empleado e;
    e.numero = QStringLiteral("0001");
    e.nombre = QStringLiteral("Rosa Medina");
    e.pin = QStringLiteral("2468");
    e.activo = true;
    entorno.escribir(QStringLiteral("empleados/0001"), e.toMap());
    destinosDePrueba();
    VelkaroApp raiz;
    Login l(loginListo(raiz));
    if (!l.p) return 3;
    l.numero()->setText(numero);
    l.pin()->setText(pin);
    std::fputs("listo\n", stdout);
    std::fflush(stdout);
    while (!QFile::exists(salida)) QThread::usleep(200);
    QCoro::waitFor(l.p->_entrarEmpleado());
    const bool entro = qobject_cast<PantallaSesion*>(raiz.pantallaActual()) != nullptr;
    const QString texto = entro ? QStringLiteral("entro") : raiz.avisos()->textoActual();
    std::fputs(qPrintable(texto + QLatin1Char('\n')), stdout);
    return 0;
}
