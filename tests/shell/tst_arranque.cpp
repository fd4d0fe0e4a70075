// The start of the application: company from the preferences, installation file, first screen.
#include <sys/stat.h>

#include <QDialogButtonBox>

#include "arranque.h"
#include "contexto_prueba.h"
#include "engine/module.h"
#include "almacen_prueba.h"
#include "principal.h"
#include "instalacion.h"
#include "pantallas.h"
#include "piezas.h"

namespace {

// Starts the application through prepararAplicacion with a test context, then checks the root
// widget, the reports the context received and the global state left behind. The messenger here
// drops what is sent and never calls a reply, so nothing in these tests can depend on an answer
// from the other side. Company, language and installation settings are globals shared by the
// tests, which is why they are reset before each one. Preferences and the installation file must
// be in place before the start is called, since it reads them during that call.
class MensajeroMudo : public engine::BinaryMessenger {
public:
    void send(const QString&, const QByteArray&, Reply) override {}
    void setHandler(const QString&, Handler) override {}
};

using Contexto = ContextoDePrueba<MensajeroMudo>;

}  // namespace

class TstArranque : public QObject {
    Q_OBJECT
private slots:
    // The values are chosen to be noticed: "previa" must be replaced by the start, and a true
    // idiomaEs shows whether anything has read a stored false.
    void init() {
        borrarPreferencias();
        idiomaEs = true;
        empresaIdActual = QStringLiteral("previa");
        Instalacion::actual() = {};
    }

    void sinEmpresaMuestraLaExplicacion() {
        AlmacenPrueba entorno(QStringLiteral("previa"));
        Contexto ctx;
        auto* raiz = prepararAplicacion(ctx, QStringLiteral("no-existe.ini"));
        QVERIFY(raiz);
        // No company was saved, so the start must overwrite "previa" rather than leave it
        // standing.
        QVERIFY(empresaIdActual.isEmpty());
        QCOMPARE(ctx.raices, 1);
        QCOMPARE(ctx.raiz.get(), raiz);
        // A missing company still counts as a successful start: one report, true, with no error
        // text.
        QCOMPARE(ctx.informes, (QList<QPair<bool, QString>>{{true, QString()}}));
        QCOMPARE(raiz->windowTitle(), QStringLiteral("Velkaro"));
        QVERIFY(qobject_cast<PantallaSinEmpresa*>(raiz->pantallaActual()));
        QVERIFY(!raiz->findChild<PantallaLogin*>());
        auto* texto = raiz->findChild<QLabel*>(QStringLiteral("sinEmpresaTexto"));
        QVERIFY(texto->text().contains(QStringLiteral("velkaro-setup")));
        // A missing installation file leaves the settings empty: no fallback password.
        QVERIFY(Instalacion::actual().contrasenaRespaldo.isEmpty());
    }

    void empresaEIdiomaDeLasPreferencias() {
        AlmacenPrueba entorno;
        guardarPreferencia(QLatin1String(pref::empresaId), QStringLiteral("acme"));
        // The opposite of the value set in init(), so reading the preference makes a visible
        // change.
        guardarPreferencia(QLatin1String(pref::idiomaEs), false);
        QTemporaryDir dir;
        Instalacion inst;
        inst.contrasenaRespaldo = QStringLiteral("7310");
        inst.pinMuestra = QStringLiteral("0448");
        inst.latCentro = 19.5;
        inst.lngCentro = -99.25;
        const QString ini = dir.filePath(QStringLiteral("velkaro.ini"));
        // The values sit in a local object and reach Instalacion::actual() only through this file,
        // so the checks below prove that the start loaded it.
        QVERIFY(inst.guardar(ini));
        Contexto ctx;
        ctx.assets = dir.filePath(QStringLiteral("engine_assets"));
        auto* raiz = prepararAplicacion(ctx, ini);
        QVERIFY(raiz);
        QCOMPARE(empresaIdActual, QStringLiteral("acme"));
        QCOMPARE(Instalacion::actual().contrasenaRespaldo, QStringLiteral("7310"));
        QCOMPARE(Instalacion::actual().latCentro, 19.5);
        QCOMPARE(VelkaroApp::carpetaAssets(), ctx.assets);
        // idiomaEs is not read by the start itself: the login screen reads it.
        QVERIFY(idiomaEs);
        // Reaching the login screen turns idiomaEs from true to false, and the title follows in
        // English.
        Login l(loginListo(*raiz));
        QVERIFY(l.p);
        QVERIFY(!idiomaEs);
        QCOMPARE(l.titulo(), QStringLiteral("ATTENDANCE"));
        // Still one report after the login screen is ready: showing it does not report the start
        // again.
        QCOMPARE(ctx.informes.size(), 1);
        QVERIFY(ctx.informes.first().first);
    }

    // An installation file that is a FIFO without a writer is no file: the start goes on at
    // once, with the settings empty, instead of waiting for the writer before any window.
    void instalacionFifo() {
        AlmacenPrueba entorno;
        guardarPreferencia(QLatin1String(pref::empresaId), QStringLiteral("acme"));
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("velkaro.ini"));
        // Opening a FIFO for reading normally blocks until a writer appears, and none ever does
        // here. A start that opened it that way would hang this test instead of failing a
        // comparison.
        QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
        Contexto ctx;
        auto* raiz = prepararAplicacion(ctx, ini);
        QVERIFY(raiz);
        QCOMPARE(ctx.informes, (QList<QPair<bool, QString>>{{true, QString()}}));
        QVERIFY(Instalacion::actual().contrasenaRespaldo.isEmpty());
        QVERIFY(DatosCreditos::actual().creador.isEmpty());
        QVERIFY(loginListo(*raiz));
    }

    // The toolkit's own texts are English whatever the application's language.
    void textosDelToolkitEnIngles() {
        AlmacenPrueba entorno;
        guardarPreferencia(QLatin1String(pref::empresaId), QStringLiteral("acme"));
        Contexto ctx;
        prepararAplicacion(ctx, QString());
        // A default-constructed QLocale gives the process-wide default, so this checks a setting
        // that outlives the context. idiomaEs is still true from init(), which shows that the two
        // languages are independent.
        QCOMPARE(QLocale().language(), QLocale::English);
        QCOMPARE(QLocale().territory(), QLocale::UnitedStates);
        // Created after the start, so its standard button takes its text from the toolkit as the
        // start left it.
        QDialogButtonBox caja(QDialogButtonBox::Cancel);
        QCOMPARE(caja.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
    }
};

VELKARO_TEST_MAIN(TstArranque)
#include "tst_arranque.moc"
