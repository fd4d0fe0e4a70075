// Sign-in tries counted across processes: several terminals of one user try wrong PINs for one
// number at the same moment. Each is a real process at the login screen; they share the data
// folder that holds the count of tries.
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "intentos.h"

class TstIntentos : public QObject {
    Q_OBJECT
private slots:
    // Every wrong PIN is counted, and the free tries (or the one try after a wait) go to
    // exactly as many terminals as there are free tries: the others are told to wait.
    void variosProcesosAlMismoTiempo_data() {
        QTest::addColumn<int>("previos");  // tries counted before, long ago
        QTest::addColumn<int>("pasan");
        QTest::newRow("tras la espera") << Intentos::kLibres << 1;
        QTest::newRow("sin intentos previos") << 0 << Intentos::kLibres;
        QTest::newRow("con intentos previos") << 3 << Intentos::kLibres - 3;
    }
    void variosProcesosAlMismoTiempo() {
        QFETCH(int, previos);
        QFETCH(int, pasan);
        constexpr int kProcesos = 15;
        QTemporaryDir dir;
        const QString datos = dir.filePath(QStringLiteral("data"));
        const QString ruta = datos + QStringLiteral("/velkaro/intentos.ini");
        const QString clave = Intentos::claveEmpleado(QStringLiteral("0001"));
        const QString cuenta = QString::fromLatin1(clave.toUtf8().toHex()) + QLatin1Char('/');
        {
            QDir().mkpath(QFileInfo(ruta).absolutePath());
            QSettings archivo(ruta, QSettings::IniFormat);
            archivo.setValue(cuenta + QStringLiteral("fallos"), previos);
            archivo.setValue(cuenta + QStringLiteral("ultimo"),
                             QDateTime::currentMSecsSinceEpoch() - 3600 * 1000);
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), datos);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString salida = dir.filePath(QStringLiteral("ya"));
        std::vector<std::unique_ptr<QProcess>> procesos;
        for (int i = 0; i < kProcesos; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->start(QStringLiteral(VELKARO_AYUDANTE_INGRESO),
                     {QStringLiteral("0001"), QStringLiteral("1111"), salida});
            procesos.push_back(std::move(p));
        }
        // All at the login screen with the PIN typed; then all press at once.
        for (auto& p : procesos) {
            QVERIFY(p->waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(p->canReadLine() || p->state() == QProcess::NotRunning, 30000);
            QCOMPARE(p->readLine().trimmed(), QByteArray("listo"));
        }
        QFile ya(salida);
        QVERIFY(ya.open(QIODevice::WriteOnly));
        ya.close();
        int incorrectos = 0;
        int esperan = 0;
        for (auto& p : procesos) {
            QVERIFY(p->waitForFinished(30000));
            QCOMPARE(p->exitCode(), 0);
            const QString aviso = QString::fromUtf8(p->readAllStandardOutput().trimmed());
            if (aviso == QLatin1String("PIN incorrecto"))
                ++incorrectos;
            else if (aviso.startsWith(QLatin1String("Demasiados intentos. Espera ")))
                ++esperan;
            else
                QFAIL(qPrintable(aviso));
        }
        QCOMPARE(incorrectos, pasan);
        QCOMPARE(esperan, kProcesos - pasan);
        // Every PIN that was checked is counted.
        QSettings archivo(ruta, QSettings::IniFormat);
        QCOMPARE(archivo.value(cuenta + QStringLiteral("fallos")).toInt(), previos + pasan);
    }
};

QTEST_GUILESS_MAIN(TstIntentos)
#include "tst_intentos.moc"
