// Employee and administrator sign-in against a real store.
#include "almacen_prueba.h"
#include "instalacion.h"
#include "pantalla_sesion.h"
#include "pantallas.h"
#include "principal.h"
#include "reloj.h"

namespace {

// The PIN is stored exactly as given, so a test chooses between the clear form and a hash. `id`
// names the document and may differ from the number, as for "12/B" kept under "12-B".
void guardarEmpleado(AlmacenPrueba& entorno, const QString& id, const QString& numero,
                     const QString& pin, bool activo) {
    Empleado e;
    e.numero = numero;
    e.nombre = QStringLiteral("Rosa Medina");
    e.pin = pin;
    e.activo = activo;
    entorno.escribir(QStringLiteral("empleados/") + id, e.toMap());
}

// As with employees, the password goes in as given, in clear or hashed. `id` is just the document
// name; the sign-in name is the `usuario` field.
void guardarUsuario(AlmacenPrueba& entorno, const QString& id, const QString& usuario,
                    const QString& contrasena, const QString& rol) {
    entorno.escribir(QStringLiteral("usuarios/") + id, {{QStringLiteral("usuario"), usuario},
                                                        {QStringLiteral("contrasena"), contrasena},
                                                        {QStringLiteral("rol"), rol}});
}

// The access log as pairs of who and detail, in the order the store returns them. Tests use its
// size to show that a sign-in was logged once and a refusal not at all.
QList<QPair<QString, QString>> accesos(AlmacenPrueba& entorno) {
    QList<QPair<QString, QString>> r;
    for (const auto& d : entorno.leerColeccion(QStringLiteral("accesos"))) {
        r.append({d.data.value(QStringLiteral("quien")).toString(),
                  d.data.value(QStringLiteral("detalle")).toString()});
        // The time is checked here for every test that reads the log. A wrong type gives a
        // warning, and the entry is still returned.
        if (d.data.value(QStringLiteral("fechaHora")).type() != docstore::Value::Type::Timestamp)
            qWarning("access entry without server time");
    }
    return r;
}

// One sign-in on a new login screen, as after a restart: the notice it ended with (an error
// notice, the screen no longer busy; else "?"), and whether it signed in.
std::pair<QString, bool> ingresoNuevo(bool admin, const QString& quien, const QString& secreto) {
    // The application is built anew for each call, so whatever one try passes on to the next has
    // to come from outside the screens, such as the file of tries.
    VelkaroApp app;
    Login l(loginListo(app));
    if (admin) {
        // Switches the form to the administrator before its fields are filled.
        l.chipAdmin()->click();
        l.usuario()->setText(quien);
        l.contrasena()->setText(secreto);
        // Blocks until the coroutine has finished, so the screen and the notice are final when
        // they are read below.
        QCoro::waitFor(l.p->_entrarAdmin());
    } else {
        l.numero()->setText(quien);
        l.pin()->setText(secreto);
        QCoro::waitFor(l.p->_entrarEmpleado());
    }
    // Success is judged by the screen that is now current, not by the absence of a notice.
    if (qobject_cast<PantallaSesion*>(app.pantallaActual())) return {QString(), true};
    // "?" equals none of the expected notices, so a screen left busy or a notice of the wrong kind
    // fails the caller's comparison.
    const bool error = !l.p->cargando() && app.avisos()->actualEsError();
    return {error ? app.avisos()->textoActual() : QStringLiteral("?"), false};
}

}  // namespace

// Each test fills a store of its own, types into a real login screen and calls the sign-in
// coroutine directly instead of pressing its button. It then looks at the current screen, the
// notice, the remembered name and the access log. The signed-in person, the language and the
// installation are globals, so init() sets them back before every test and data row.
class TstEntrar : public QObject {
    Q_OBJECT
private slots:
    // Notices leave after a short time here, so tests read the text right after the sign-in
    // returns, before letting further events run.
    void initTestCase() { HostAvisos::fijarDuracion(20); }
    void init() {
        borrarPreferencias();
        destinosDePrueba();
        idiomaEs = true;
        empleadoActual.reset();
        adminActual.reset();
        // Starts from an empty installation and then sets the fallback password in clear. Tests
        // that clear it or replace it with a hash rely on this to leave nothing behind for the
        // next one.
        Instalacion::actual() = {};
        Instalacion::actual().contrasenaRespaldo = QStringLiteral("4821");
    }

    // `idDoc` and `guardado` describe what is stored, `numero` and `pin` what is typed. The last
    // column decides which half of empleado() runs.
    void empleado_data() {
        QTest::addColumn<QString>("idDoc");
        QTest::addColumn<QString>("guardado");  // the stored PIN form; empty: no document
        QTest::addColumn<bool>("activo");
        QTest::addColumn<QString>("numero");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("aviso");  // empty: signs in
        // Computed once and shared by the rows; the row with the PIN in clear is the one that
        // signs in without it.
        const QString hash = hashClave(QStringLiteral("2468"));
        QTest::newRow("correcto") << "0001" << hash << true << "0001"
                                  << "2468" << QString();
        // Spaces around the PIN are dropped before it is checked. Administrator passwords are
        // treated differently, see admin_data().
        QTest::newRow("pin con espacios") << "0001" << hash << true << "0001"
                                          << "  2468 " << QString();
        QTest::newRow("numero con espacios") << "0001" << hash << true << " 0001 "
                                             << "2468" << QString();
        QTest::newRow("pin en claro") << "0001"
                                      << "2468" << true << "0001"
                                      << "2468" << QString();
        // A slash separates the parts of a document path, so the employee "12/B" is looked up
        // under "12-B". The number itself keeps its slash, in the document and in the log.
        QTest::newRow("barra") << "12-B" << hash << true << "12/B"
                               << "2468" << QString();
        // The PIN is right here, and the notice is the same as for a number that does not exist.
        QTest::newRow("inactivo") << "0001" << hash << false << "0001"
                                  << "2468"
                                  << "Empleado no encontrado";
        QTest::newRow("no existe") << QString() << QString() << true << "0009"
                                   << "2468"
                                   << "Empleado no encontrado";
        QTest::newRow("pin malo") << "0001" << hash << true << "0001"
                                  << "2469"
                                  << "PIN incorrecto";
        // A PIN of nothing but spaces counts as missing and is not reported as wrong.
        QTest::newRow("sin pin") << "0001" << hash << true << "0001"
                                 << "  "
                                 << "Escribe numero y PIN";
        QTest::newRow("sin numero") << "0001" << hash << true << ""
                                    << "2468"
                                    << "Escribe numero y PIN";
    }
    void empleado() {
        QFETCH(QString, idDoc);
        QFETCH(QString, guardado);
        QFETCH(bool, activo);
        QFETCH(QString, numero);
        QFETCH(QString, pin);
        QFETCH(QString, aviso);
        AlmacenPrueba entorno;
        // The number is stored trimmed, so the row with spaces around it shows that the typed one
        // is trimmed before the search.
        if (!idDoc.isEmpty()) guardarEmpleado(entorno, idDoc, numero.trimmed(), guardado, activo);
        VelkaroApp app;
        Login l(loginListo(app));
        l.numero()->setText(numero);
        l.pin()->setText(pin);
        QCoro::waitFor(l.p->_entrarEmpleado());
        if (aviso.isEmpty()) {
            // On failure this prints the notice, which tells why the sign-in was refused.
            QVERIFY2(app.avisos()->textoActual().isEmpty(),
                     qPrintable(app.avisos()->textoActual()));
            auto* sesion = qobject_cast<PantallaSesion*>(app.pantallaActual());
            QVERIFY(sesion);
            QCOMPARE(sesion->tipo(), PantallaSesion::Tipo::Empleado);
            QVERIFY(empleadoActual);
            QCOMPARE(empleadoActual->numero, numero.trimmed());
            // The number as typed, trimmed: the slash stays.
            QCOMPARE(abrirPreferencias()->value(QLatin1String(pref::ultimoEmpleado)).toString(),
                     numero.trimmed());
            // One sign-in must leave one entry, so a second write of the same access would fail
            // here.
            const auto log = accesos(entorno);
            QCOMPARE(log.size(), 1);
            QCOMPARE(log.first().first, QStringLiteral("Empleado ") + numero.trimmed());
            QCOMPARE(log.first().second, QStringLiteral("Ingreso a marcaje"));
        } else {
            QCOMPARE(app.avisos()->textoActual(), aviso);
            QVERIFY(app.avisos()->actualEsError());
            // A refusal leaves the same screen in place, ready for another try: not busy, with
            // nobody signed in.
            QCOMPARE(app.pantallaActual(), l.p);
            QVERIFY(!l.p->cargando());
            QVERIFY(!empleadoActual);
            // init() cleared the preferences, so a key found here could only come from the refused
            // try.
            QVERIFY(!abrirPreferencias()->contains(QLatin1String(pref::ultimoEmpleado)));
            QVERIFY(accesos(entorno).isEmpty());
            QCOMPARE(l.numero()->text(), numero);  // typed texts are kept
        }
    }

    // After a few misses for one number or user, each further try waits longer, also after a
    // restart; the right secret passes once the wait is over and starts the count again.
    void intentosLimitados_data() {
        QTest::addColumn<bool>("admin");
        QTest::newRow("empleado") << false;
        QTest::newRow("administrador") << true;
    }
    void intentosLimitados() {
        QFETCH(bool, admin);
        AlmacenPrueba entorno;
        guardarEmpleado(entorno, QStringLiteral("0001"), QStringLiteral("0001"),
                        QStringLiteral("2468"), true);
        guardarUsuario(entorno, QStringLiteral("u1"), QStringLiteral("maria"),
                       QStringLiteral("clave"), QStringLiteral("Admin"));
        const QDateTime inicio(QDate(2026, 3, 2), QTime(9, 0));
        // The clock stands still until it is set again. The waits below pass by moving it, and the
        // times left in the notices come out exact.
        Reloj::fijar(inicio);
        // Without a second argument it tries the stored person. The administrator is typed as
        // "MARIA" although stored as "maria", so the limit is exercised with a name in another
        // case.
        auto intentar = [&](const QString& secreto, const QString& quien = QString()) {
            return ingresoNuevo(admin,
                                quien.isEmpty()
                                    ? (admin ? QStringLiteral("MARIA") : QStringLiteral("0001"))
                                    : quien,
                                secreto);
        };
        const QString malo = admin ? QStringLiteral("otra") : QStringLiteral("1111");
        const QString bueno = admin ? QStringLiteral("clave") : QStringLiteral("2468");
        // Uses up the misses that are free of a wait. The next try is the first to be held back.
        for (int i = 0; i < Intentos::kLibres; ++i) QVERIFY(!intentar(malo).second);
        // Each try is a new screen, as after a restart: the count is kept in the file. Other
        // numbers and users are not held back.
        auto [texto, entro] = intentar(bueno);
        // The secret is right and is refused all the same, because the wait applies before it can
        // count.
        QVERIFY(!entro);
        const QString archivo =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
            QStringLiteral("/velkaro/intentos.ini");
        QVERIFY(QFile::exists(archivo));
        // The mask leaves the group and other bits, and none of them may be set: no one but the
        // owner can read or write the counts.
        QCOMPARE(QFile::permissions(archivo) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QCOMPARE(texto,
                 QStringLiteral("Demasiados intentos. Espera 30 segundos y vuelve a intentar"));
        // The answer comes from the search for the person and not from the limit, which shows that
        // the count belongs to one number or user.
        QCOMPARE(intentar(bueno, QStringLiteral("0002")).first,
                 admin ? QStringLiteral("Usuario o contrasena incorrectos")
                       : QStringLiteral("Empleado no encontrado"));
        // One second past the first wait of 30, so this try is checked again. It misses, and a
        // wait of 60 seconds starts at second 31.
        Reloj::fijar(inicio.addSecs(31));
        QVERIFY(!intentar(malo).second);
        // The next wait is twice as long.
        Reloj::fijar(inicio.addSecs(31 + 30));
        // At second 61, 30 of the 60 seconds have passed, so 30 are left. The notice gives the
        // time remaining, not the full length of the wait.
        QCOMPARE(intentar(bueno).first,
                 QStringLiteral("Demasiados intentos. Espera 30 segundos y vuelve a intentar"));
        // At second 92 the wait of 60 is over. Another miss doubles it to 120, which the notice
        // gives as 2 minutes.
        Reloj::fijar(inicio.addSecs(31 + 61));
        QVERIFY(!intentar(malo).second);
        QCOMPARE(intentar(bueno).first,
                 QStringLiteral("Demasiados intentos. Espera 2 minutos y vuelve a intentar"));
        // Second 213 is 121 after the last miss, one more than the wait, so the right secret
        // passes.
        Reloj::fijar(inicio.addSecs(31 + 61 + 121));
        QVERIFY(intentar(bueno).second);
        // A sign-in that passed starts the count again.
        for (int i = 0; i < Intentos::kLibres - 1; ++i) QVERIFY(!intentar(malo).second);
        // With one miss fewer than the free number there is no wait. Had the earlier misses still
        // counted, this sign-in would be held back.
        QVERIFY(intentar(bueno).second);
        // The fixed time is global and would otherwise reach the tests that follow.
        Reloj::liberar();
    }

    // A try that cannot be counted (the disk refuses the file of tries) is not given: neither
    // a wrong secret nor the right one is checked, and the notice says why. Once the file can
    // be written again, sign-ins work as before.
    void intentoSinRegistro_data() {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("carpetaEsArchivo");  // else the file of tries is a folder
        QTest::newRow("empleado, carpeta") << false << true;
        QTest::newRow("empleado, archivo") << false << false;
        QTest::newRow("administrador, carpeta") << true << true;
        QTest::newRow("administrador, archivo") << true << false;
    }
    void intentoSinRegistro() {
        QFETCH(bool, admin);
        QFETCH(bool, carpetaEsArchivo);
        AlmacenPrueba entorno;
        guardarEmpleado(entorno, QStringLiteral("0001"), QStringLiteral("0001"),
                        QStringLiteral("2468"), true);
        guardarUsuario(entorno, QStringLiteral("u1"), QStringLiteral("maria"),
                       QStringLiteral("clave"), QStringLiteral("Admin"));
        const QString archivo =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
            QStringLiteral("/velkaro/intentos.ini");
        const QString carpeta = QFileInfo(archivo).absolutePath();
        // The path that stands in the way, kept so that the same obstacle can be removed at the
        // end.
        const QString averiado = carpetaEsArchivo ? carpeta : archivo;
        // Two removals because an earlier run may have left either a file or a folder at this
        // path. After them nothing is there.
        QFile::remove(carpeta);
        QDir(carpeta).removeRecursively();
        if (carpetaEsArchivo) {
            // With a plain file where the folder belongs, the file of tries can be neither found
            // nor created below it.
            QFile f(carpeta);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            // Makes a folder with the name of the file itself, so the parent folder is fine but
            // opening the file for writing fails.
            QVERIFY(QDir().mkpath(archivo));
        }
        // Folds the result into one text, so that a sign-in and a notice can be compared in the
        // same way.
        auto intentar = [&](const QString& secreto) {
            const auto [texto, entro] = ingresoNuevo(
                admin, admin ? QStringLiteral("maria") : QStringLiteral("0001"), secreto);
            return entro ? QStringLiteral("entro") : texto;
        };
        const QString malo = admin ? QStringLiteral("otra") : QStringLiteral("1111");
        const QString bueno = admin ? QStringLiteral("clave") : QStringLiteral("2468");
        const QString sinRegistro = QStringLiteral(
            "No se puede registrar el intento de ingreso: la carpeta de datos de este equipo no "
            "admite escritura. Avisa al administrador");
        // Goes seven tries past the free ones. The notice has to stay the same throughout and must
        // not turn into the one about too many tries, as no try could be counted.
        for (int i = 0; i < Intentos::kLibres + 7; ++i) QCOMPARE(intentar(malo), sinRegistro);
        // If the right secret passed here, the difference in the answer would tell it from a wrong
        // one while nothing is being counted.
        QCOMPARE(intentar(bueno), sinRegistro);
        QVERIFY(!empleadoActual && !adminActual);
        // A file and a folder need different calls to remove them; the test cannot go on if the
        // obstacle stays.
        QVERIFY(carpetaEsArchivo ? QFile::remove(averiado) : QDir(averiado).removeRecursively());
        // Passes at once: the tries refused before left no wait behind them.
        QCOMPARE(intentar(bueno), QStringLiteral("entro"));
    }

    void avisosEnIngles() {
        AlmacenPrueba entorno;
        guardarEmpleado(entorno, QStringLiteral("7"), QStringLiteral("7"),
                        hashClave(QStringLiteral("1111")), true);
        // Saved before the application is built, so the language comes from the stored preference,
        // although init() has set the global to Spanish.
        guardarPreferencia(QLatin1String(pref::idiomaEs), false);
        VelkaroApp app;
        Login l(loginListo(app));
        l.numero()->setText(QStringLiteral("7"));
        l.pin()->setText(QStringLiteral("1112"));
        QCoro::waitFor(l.p->_entrarEmpleado());
        QCOMPARE(app.avisos()->textoActual(), QStringLiteral("Wrong PIN"));
    }

    // `quien` is the name expected in the access log, with "Admin " before it. Where it is empty
    // the sign-in must be refused, and `rol` is not looked at.
    void admin_data() {
        QTest::addColumn<bool>("conSuper");  // a "Super Admin" document exists
        QTest::addColumn<QString>("usuario");
        QTest::addColumn<QString>("contrasena");
        QTest::addColumn<QString>("quien");  // empty: refused
        QTest::addColumn<QString>("rol");
        QTest::newRow("mismo caso") << false << "Maria"
                                    << "clave 1"
                                    << "Admin Maria"
                                    << "Admin";
        // The name is found whatever its case, and the log still shows "Maria" as stored.
        QTest::newRow("minusculas") << false << "maria"
                                    << "clave 1"
                                    << "Admin Maria"
                                    << "Admin";
        QTest::newRow("mayusculas y espacios") << false << "  MARIA  "
                                               << "clave 1"
                                               << "Admin Maria"
                                               << "Admin";
        // Unlike a PIN, a password is taken with its spaces, so this one differs from "clave 1"
        // and is refused.
        QTest::newRow("contrasena con espacios") << false << "maria"
                                                 << " clave 1 " << QString() << QString();
        QTest::newRow("contrasena mala") << false << "maria"
                                         << "clave 2" << QString() << QString();
        QTest::newRow("desconocido") << false << "pedro"
                                     << "clave 1" << QString() << QString();
        // No document has the name "admin". The fallback password from init() opens the account
        // with the highest role as long as no "Super Admin" document exists.
        QTest::newRow("respaldo") << false << "admin"
                                  << "4821"
                                  << "Admin admin"
                                  << "Super Admin";
        // The fallback name is also matched without regard to case or outer spaces, and the log
        // has it in lower case.
        QTest::newRow("respaldo mezcla") << false << " AdMiN"
                                         << "4821"
                                         << "Admin admin"
                                         << "Super Admin";
        QTest::newRow("respaldo malo") << false << "admin"
                                       << "4822" << QString() << QString();
        // The password is right, but a stored "Super Admin" closes the fallback.
        QTest::newRow("respaldo con super") << true << "admin"
                                            << "4821" << QString() << QString();
        // This account is stored with its password in clear, so the row also covers the unhashed
        // form for administrators.
        QTest::newRow("super entra") << true << "jefa"
                                     << "fuerte"
                                     << "Admin Jefa"
                                     << "Super Admin";
    }
    void admin() {
        QFETCH(bool, conSuper);
        QFETCH(QString, usuario);
        QFETCH(QString, contrasena);
        QFETCH(QString, quien);
        QFETCH(QString, rol);
        AlmacenPrueba entorno;
        // Present in every row with the role "Admin", which does not close the fallback;
        // `conSuper` alone decides that.
        guardarUsuario(entorno, QStringLiteral("maria"), QStringLiteral("Maria"),
                       hashClave(QStringLiteral("clave 1")), QStringLiteral("Admin"));
        if (conSuper)
            guardarUsuario(entorno, QStringLiteral("jefa"), QStringLiteral("Jefa"),
                           QStringLiteral("fuerte"), QStringLiteral("Super Admin"));
        VelkaroApp app;
        Login l(loginListo(app));
        l.chipAdmin()->click();
        l.usuario()->setText(usuario);
        l.contrasena()->setText(contrasena);
        QCoro::waitFor(l.p->_entrarAdmin());
        if (quien.isEmpty()) {
            // One notice serves an unknown name, a wrong password and a closed fallback, so the
            // answer does not tell which it was.
            QCOMPARE(app.avisos()->textoActual(),
                     QStringLiteral("Usuario o contrasena incorrectos"));
            QVERIFY(!adminActual);
            QCOMPARE(app.pantallaActual(), l.p);
            QVERIFY(!l.p->cargando());
            QVERIFY(accesos(entorno).isEmpty());
            return;
        }
        QVERIFY2(app.avisos()->textoActual().isEmpty(), qPrintable(app.avisos()->textoActual()));
        QVERIFY(adminActual);
        QCOMPARE(adminActual->rol, rol);
        auto* sesion = qobject_cast<PantallaSesion*>(app.pantallaActual());
        QVERIFY(sesion);
        QCOMPARE(sesion->tipo(), PantallaSesion::Tipo::Admin);
        // The name as typed (trimmed, same case) is remembered; the log has it as stored.
        QCOMPARE(abrirPreferencias()->value(QLatin1String(pref::ultimoAdmin)).toString(),
                 usuario.trimmed());
        // The entry must carry the role that was granted, which for the fallback account comes
        // from no document.
        const auto log = accesos(entorno);
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().first, quien);
        QCOMPARE(log.first().second, QStringLiteral("Ingreso (") + rol + QStringLiteral(")"));
    }

    // A document named "admin" with a wrong password: the fallback is not tried.
    void documentoAdminNoPruebaRespaldo() {
        AlmacenPrueba entorno;
        // The role is "RH", so no "Super Admin" closes the fallback here. The typed 4821 is the
        // right fallback password, and what refuses it is that a document with this name exists.
        guardarUsuario(entorno, QStringLiteral("admin"), QStringLiteral("Admin"),
                       hashClave(QStringLiteral("otra")), QStringLiteral("RH"));
        VelkaroApp app;
        Login l(loginListo(app));
        l.chipAdmin()->click();
        l.usuario()->setText(QStringLiteral("admin"));
        l.contrasena()->setText(QStringLiteral("4821"));
        QCoro::waitFor(l.p->_entrarAdmin());
        QCOMPARE(app.avisos()->textoActual(), QStringLiteral("Usuario o contrasena incorrectos"));
        QVERIFY(!adminActual);
    }

    // Without an installation setting there is no fallback account at all.
    void sinContrasenaRespaldo() {
        AlmacenPrueba entorno;
        // Undoes the password set in init().
        Instalacion::actual().contrasenaRespaldo.clear();
        VelkaroApp app;
        Login l(loginListo(app));
        l.chipAdmin()->click();
        l.usuario()->setText(QStringLiteral("admin"));
        // A single space, because an empty field would be stopped earlier by the notice that asks
        // for both fields. As passwords are not trimmed, the space reaches the check.
        l.contrasena()->setText(QStringLiteral(" "));
        QCoro::waitFor(l.p->_entrarAdmin());
        QCOMPARE(app.avisos()->textoActual(), QStringLiteral("Usuario o contrasena incorrectos"));
    }

    // The installation file keeps the fallback password as its hash: the typed password is
    // verified against it, and the hash itself is no password.
    void respaldoGuardadoComoHash_data() {
        QTest::addColumn<QString>("contrasena");
        QTest::addColumn<bool>("entra");
        QTest::newRow("la contrasena") << "4821" << true;
        QTest::newRow("otra") << "4822" << false;
        // Empty stands for the hash, which the test body computes and types in itself.
        QTest::newRow("el hash mismo") << QString() << false;
    }
    void respaldoGuardadoComoHash() {
        QFETCH(QString, contrasena);
        QFETCH(bool, entra);
        AlmacenPrueba entorno;
        const QString hash = hashClave(QStringLiteral("4821"));
        // Replaces the clear password from init(), so the typed one has to be verified against a
        // hash.
        Instalacion::actual().contrasenaRespaldo = hash;
        VelkaroApp app;
        Login l(loginListo(app));
        l.chipAdmin()->click();
        l.usuario()->setText(QStringLiteral("admin"));
        // Typing the stored form must fail; otherwise whoever can read the installation file could
        // sign in with it.
        l.contrasena()->setText(contrasena.isEmpty() ? hash : contrasena);
        QCoro::waitFor(l.p->_entrarAdmin());
        QCOMPARE(bool(adminActual), entra);
        if (entra) QCOMPARE(adminActual->rol, QStringLiteral("Super Admin"));
    }

    void camposVaciosAdmin() {
        AlmacenPrueba entorno;
        VelkaroApp app;
        Login l(loginListo(app));
        l.chipAdmin()->click();
        // Spaces alone count as no name. The password is filled in, so the name is what triggers
        // the notice.
        l.usuario()->setText(QStringLiteral("   "));
        l.contrasena()->setText(QStringLiteral("x"));
        QCoro::waitFor(l.p->_entrarAdmin());
        QCOMPARE(app.avisos()->textoActual(), QStringLiteral("Escribe usuario y contrasena"));
        QVERIFY(!l.p->cargando());
    }

    void mayusculasRecordadas() {
        AlmacenPrueba entorno;
        guardarUsuario(entorno, QStringLiteral("luis"), QStringLiteral("luis"),
                       hashClave(QStringLiteral("k")), QStringLiteral("RH"));
        VelkaroApp app;
        {
            // The block ends the first Login before signing out replaces the screen it refers to.
            Login l(loginListo(app));
            l.chipAdmin()->click();
            l.usuario()->setText(QStringLiteral("LUIS "));
            l.contrasena()->setText(QStringLiteral("k"));
            QCoro::waitFor(l.p->_entrarAdmin());
        }
        // The signed-in person has the name as stored, while the field on the next login screen
        // shows it as typed.
        QCOMPARE(adminActual->usuario, QStringLiteral("luis"));
        // Signing out clears the person and leads back to a login screen, which is then picked up
        // as `nuevo`.
        app.pantallaActual()->findChild<QPushButton*>(QStringLiteral("salirButton"))->click();
        QVERIFY(!adminActual);
        Login nuevo(loginListo(app));
        QVERIFY(nuevo.p);
        // "LUIS " was typed: the outer space is dropped and the capitals stay.
        QCOMPARE(nuevo.usuario()->text(), QStringLiteral("LUIS"));
    }

    void fallaDeLaTiendaEsErrorDeConexion() {
        AlmacenPrueba entorno;
        VelkaroApp app;
        Login l(loginListo(app));
        // An employee document that cannot be read as an employee.
        entorno.escribir(QStringLiteral("empleados/0005"),
                         {{QStringLiteral("dias"), QStringLiteral("todos")}});
        // The document exists, but its "dias" holds a text that cannot be read as an employee. The
        // failure must end in a notice and free the screen, not leave it busy.
        l.numero()->setText(QStringLiteral("0005"));
        l.pin()->setText(QStringLiteral("1"));
        QCoro::waitFor(l.p->_entrarEmpleado());
        QCOMPARE(app.avisos()->textoActual(), QStringLiteral("Error de conexion"));
        QVERIFY(!l.p->cargando());
        QCOMPARE(app.pantallaActual(), l.p);
    }

    // The login screen goes away while the read is under way: no notice, no new screen.
    void pantallaRetiradaDuranteLaLectura_data() {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("borrar");  // deleted outright rather than replaced
        QTest::newRow("empleado reemplazada") << false << false;
        QTest::newRow("empleado borrada") << false << true;
        QTest::newRow("admin reemplazada") << true << false;
        QTest::newRow("admin borrada") << true << true;
    }
    void pantallaRetiradaDuranteLaLectura() {
        QFETCH(bool, admin);
        QFETCH(bool, borrar);
        AlmacenPrueba entorno;
        guardarEmpleado(entorno, QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("9"),
                        true);
        VelkaroApp app;
        Login l(loginListo(app));
        // Both forms are filled, so the same lines serve either coroutine; it is called directly
        // and needs no switch of form.
        l.numero()->setText(QStringLiteral("3"));
        l.pin()->setText(QStringLiteral("8"));  // wrong: would give a notice
        l.usuario()->setText(QStringLiteral("nadie"));
        l.contrasena()->setText(QStringLiteral("x"));
        // Started without waiting, so it runs to its first suspension and control returns here.
        // The busy state checked next proves that the sign-in is still under way.
        auto tarea = admin ? l.p->_entrarAdmin() : l.p->_entrarEmpleado();
        QVERIFY(l.p->cargando());
        auto* otra = new QWidget;
        if (borrar) {
            // The coroutine still belongs to this screen when it is destroyed, and `l.p` must not
            // be used from here on.
            delete l.p;
            app.reemplazar(otra);
        } else {
            app.reemplazar(otra);
        }
        // Lets the sign-in finish after its screen has gone. It must end on its own without
        // touching the screen, and waiting for it must not hang.
        QCoro::waitFor(std::move(tarea));
        // Runs what is still queued, so a notice or a change of screen that came late would be
        // seen by the checks.
        QCoreApplication::processEvents();
        QVERIFY2(app.avisos()->textoActual().isEmpty(), qPrintable(app.avisos()->textoActual()));
        QCOMPARE(app.avisos()->enEspera(), 0);
        // The replacement is still current, so the finished sign-in did not put another screen
        // over it.
        QCOMPARE(app.pantallaActual(), otra);
    }
};

// The test class is declared in this source file, so its generated moc code has to be included
// after it.
VELKARO_TEST_MAIN(TstEntrar)
#include "tst_entrar.moc"
