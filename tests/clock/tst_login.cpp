// The login screen: prefill, modes, language switch, help audience, busy state.

#include <QApplication>

#include "almacen_prueba.h"
#include "principal.h"
#include "pantalla_sesion.h"
#include "pantallas.h"
#include "piezas.h"
#include "tema.h"

// Drives a complete application window from the outside: each test makes its own data store,
// builds the app on top of it, and works the login screen through clicks, keys and the widgets'
// visible state. Two kinds of state outlive a test, the saved preferences and the globals for
// language and current person, so both are reset before each run. Preferences meant to be read by
// a screen have to be saved before that screen is created, because it picks them up shortly after
// it starts. Sign-ins finish later, through the event loop, so their results are waited for.
class TstLogin : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again for each data row. Without the reset,
    // a test that ends in English would change the texts the next one compares.
    void init() {
        borrarPreferencias();
        destinosDePrueba();
        idiomaEs = true;
        empleadoActual.reset();
        adminActual.reset();
    }

    // Leaves the first screen in the opposite state to the one expected later: administrator mode,
    // with both secrets typed. The new screen must bring back the two names from the preferences,
    // and neither the mode nor the secrets.
    void prefillTrasSalir() {
        // Declared before the app so that it is destroyed after it: the store outlasts everything
        // that uses it. The other tests keep the same order.
        AlmacenPrueba entorno;
        guardarPreferencia(QLatin1String(pref::ultimoEmpleado), QStringLiteral("12/A"));
        guardarPreferencia(QLatin1String(pref::ultimoAdmin), QStringLiteral("MARIA"));
        VelkaroApp app;
        Login primero(loginListo(app));
        QVERIFY(primero.p);
        primero.chipAdmin()->click();
        primero.pin()->setText(QStringLiteral("1234"));
        primero.contrasena()->setText(QStringLiteral("secreto"));

        // A logout comes back through a new login screen.
        app.reemplazar(new PantallaSesion(PantallaSesion::Tipo::Admin));
        app.pantallaActual()->findChild<QPushButton*>(QStringLiteral("salirButton"))->click();
        Login nuevo(loginListo(app));
        QVERIFY(nuevo.p);
        QVERIFY(nuevo.p != primero.p);
        QVERIFY(!nuevo.p->modoAdmin());
        QVERIFY(nuevo.chipEmpleado()->isChecked());
        // isVisibleTo asks whether the field would show if the screen did, so the answer does not
        // depend on the window being on display.
        QVERIFY(nuevo.numero()->isVisibleTo(nuevo.p));
        QCOMPARE(nuevo.numero()->text(), QStringLiteral("12/A"));
        // The user name is filled in although its field belongs to the mode that is not selected.
        QCOMPARE(nuevo.usuario()->text(), QStringLiteral("MARIA"));
        QVERIFY(nuevo.pin()->text().isEmpty());
        QVERIFY(nuevo.contrasena()->text().isEmpty());
        QCOMPARE(nuevo.pin()->echoMode(), QLineEdit::Password);
        QCOMPARE(nuevo.contrasena()->echoMode(), QLineEdit::Password);
        nuevo.pin()->setText(QStringLiteral("12"));
        QCOMPARE(nuevo.pin()->displayText(), QString(2, QChar(0x2022)));  // hidden as "•"
    }

    // A login screen replaced before its preferences arrive leaves the language alone.
    void retiradaAntesDeLasPreferencias() {
        AlmacenPrueba entorno;
        guardarPreferencia(QLatin1String(pref::idiomaEs), false);
        guardarPreferencia(QLatin1String(pref::ultimoEmpleado), QStringLiteral("0042"));
        VelkaroApp app;
        // A QPointer becomes null when the screen is deleted, so the last check is skipped if the
        // replacement has already destroyed it.
        QPointer<PantallaLogin> login = qobject_cast<PantallaLogin*>(app.pantallaActual());
        QVERIFY(login);
        app.reemplazar(new QWidget);
        QCoreApplication::processEvents();  // the queued read of the preferences
        // The saved value is false and init() set the global to true, so a late read that still
        // took effect would show here.
        QVERIFY(idiomaEs);
        if (login)
            QVERIFY(
                login->findChild<QLineEdit*>(QStringLiteral("numeroLineEdit"))->text().isEmpty());
    }

    void cambiarDeModoConservaLoEscrito() {
        AlmacenPrueba entorno;
        VelkaroApp app;
        Login l(loginListo(app));
        QTest::keyClicks(l.numero(), QStringLiteral("0042"));
        QTest::mouseClick(l.chipAdmin(), Qt::LeftButton);
        QVERIFY(l.p->modoAdmin());
        QVERIFY(!l.numero()->isVisibleTo(l.p));
        QVERIFY(l.usuario()->isVisibleTo(l.p));
        // Choosing the chip that is already selected keeps the mode.
        QTest::mouseClick(l.chipAdmin(), Qt::LeftButton);
        QVERIFY(l.p->modoAdmin());
        QVERIFY(l.chipAdmin()->isChecked());
        QVERIFY(!l.chipEmpleado()->isChecked());
        QTest::mouseClick(l.chipEmpleado(), Qt::LeftButton);
        QVERIFY(!l.p->modoAdmin());
        QCOMPARE(l.numero()->text(), QStringLiteral("0042"));
    }

    void ayudaSegunModo_data() {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("titulo");
        // Qt Test turns a string literal into a QString when it is streamed into a row, which is
        // why these fit the QString column. Other types must match their column exactly.
        QTest::newRow("empleado") << false << "COMO MARCAR";
        QTest::newRow("admin") << true << "GUIA DE ADMINISTRADOR";
    }
    void ayudaSegunModo() {
        QFETCH(bool, admin);
        QFETCH(QString, titulo);
        AlmacenPrueba entorno;
        VelkaroApp app;
        Login l(loginListo(app));
        (admin ? l.chipAdmin() : l.chipEmpleado())->click();
        l.ayuda()->click();
        auto* d = dialogoAbierto(app, QStringLiteral("ayudaDialog"));
        QVERIFY(d);
        // Only the beginning is compared, so the body of the help can change freely while its
        // first words stay as in the table.
        QVERIFY(d->findChild<QLabel*>(QStringLiteral("ayudaTexto"))->text().startsWith(titulo));
        d->cerrar();
    }

    void creditosSeAbren() {
        AlmacenPrueba entorno;
        VelkaroApp app;
        Login l(loginListo(app));
        l.creditos()->click();
        QVERIFY(dialogoAbierto(app, QStringLiteral("creditosDialog")));
    }

    // The button names the language it leads to, not the current one. After each press the global,
    // the texts on screen and the stored value must all agree.
    void idiomaDosVeces() {
        AlmacenPrueba entorno;
        VelkaroApp app;
        Login l(loginListo(app));
        QVERIFY(idiomaEs);  // absent preference: Spanish
        QCOMPARE(l.titulo(), QStringLiteral("VELKARO"));
        QCOMPARE(l.idioma()->text(), QStringLiteral("English"));
        l.idioma()->click();
        QVERIFY(!idiomaEs);
        QCOMPARE(l.titulo(), QStringLiteral("ATTENDANCE"));
        QCOMPARE(l.idioma()->text(), QStringLiteral("Espanol"));
        QCOMPARE(l.entrar()->text(), QStringLiteral("SIGN IN"));
        QCOMPARE(l.chipAdmin()->text(), QStringLiteral("Administration"));
        QCOMPARE(abrirPreferencias()->value(QLatin1String(pref::idiomaEs)).toBool(), false);
        // Private to the user: the file and its folder.
        const QString archivo = abrirPreferencias()->fileName();
        const auto ajenos = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Masks out the owner's bits and expects nothing to remain. Mode 0600 leaves nothing and
        // passes; 0640 leaves ReadGroup and fails. For the folder below, the execute bits count
        // too, so 0711 fails.
        QCOMPARE(QFile::permissions(archivo) & ajenos, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(QFileInfo(archivo).absolutePath()) & ajenos,
                 QFileDevice::Permissions());
        l.idioma()->click();
        QVERIFY(idiomaEs);
        QCOMPARE(l.titulo(), QStringLiteral("VELKARO"));
        QCOMPARE(l.entrar()->text(), QStringLiteral("ENTRAR"));
        // A missing key would read as false, so true shows that the second press wrote the value
        // and did not just drop it to return to the default.
        QCOMPARE(abrirPreferencias()->value(QLatin1String(pref::idiomaEs)).toBool(), true);
    }

    void idiomaGuardadoSeLeeAlEmpezar() {
        AlmacenPrueba entorno;
        guardarPreferencia(QLatin1String(pref::idiomaEs), false);
        VelkaroApp app;
        Login l(loginListo(app));
        QVERIFY(!idiomaEs);
        QCOMPARE(l.titulo(), QStringLiteral("ATTENDANCE"));
        QCOMPARE(l.p->findChild<QLabel*>(QStringLiteral("numeroEtiqueta"))->text(),
                 QStringLiteral("Employee number"));
        QCOMPARE(l.p->findChild<QLabel*>(QStringLiteral("versionLabel"))->text(),
                 QStringLiteral("Version 2.0"));
    }

    // Enter in the number or user field starts nothing; in the PIN field it signs in.
    void teclaEnter() {
        AlmacenPrueba entorno;
        VelkaroApp app;
        Login l(loginListo(app));
        l.numero()->setText(QStringLiteral("1"));
        l.pin()->setText(QStringLiteral("2"));
        QTest::keyClick(l.numero(), Qt::Key_Return);
        // cargando() turns true during the key press itself, as the PIN field shows below, so
        // reading it straight away tells whether a sign-in began.
        QVERIFY(!l.p->cargando());
        QVERIFY(app.avisos()->textoActual().isEmpty());
        QTest::keyClick(l.pin(), Qt::Key_Return);
        QVERIFY(l.p->cargando());
        QTRY_VERIFY(!l.p->cargando());
        // The store has no employee 1, so this notice shows that the sign-in ran through to its
        // lookup.
        QCOMPARE(app.avisos()->textoActual(), QStringLiteral("Empleado no encontrado"));

        l.chipAdmin()->click();
        l.usuario()->setText(QStringLiteral("nadie"));
        l.contrasena()->setText(QStringLiteral("x"));
        // Key_Enter is the keypad key and Key_Return the main one; the two halves of the test
        // cover one each.
        QTest::keyClick(l.usuario(), Qt::Key_Enter);
        QVERIFY(!l.p->cargando());
        QTest::keyClick(l.contrasena(), Qt::Key_Enter);
        QVERIFY(l.p->cargando());
        QTRY_VERIFY(!l.p->cargando());
    }

    // The screen as drawn: gradient from navy to blue, the cover, the white card. With
    // VELKARO_CAPTURAS set, the four views are saved there as PNG files.
    void dibujo_data() {
        QTest::addColumn<bool>("espanol");
        QTest::addColumn<bool>("admin");
        // The row name also becomes part of the picture's file name, for example
        // login-es-empleado.png, so it must be valid in a file name.
        QTest::newRow("es-empleado") << true << false;
        QTest::newRow("es-admin") << true << true;
        QTest::newRow("en-empleado") << false << false;
        QTest::newRow("en-admin") << false << true;
    }
    void dibujo() {
        QFETCH(bool, espanol);
        QFETCH(bool, admin);
        AlmacenPrueba entorno;
        entorno.escribir(QStringLiteral("config/general"),
                         {{QStringLiteral("empresa"), QStringLiteral("Aceros del Norte")}});
        guardarPreferencia(QLatin1String(pref::idiomaEs), espanol);
        VelkaroApp::usarCarpetaAssets(QStringLiteral(VELKARO_SOURCE_DIR));
        VelkaroApp app;
        app.resize(1280, 720);
        Login l(loginListo(app));
        if (admin) l.chipAdmin()->click();
        app.show();
        auto* nombre = l.p->findChild<NombreEmpresa*>();
        // The company name reaches the widget after the window is shown, so it is waited for
        // before the picture is taken.
        QTRY_COMPARE(nombre->texto(), QStringLiteral("Aceros del Norte"));
        QCoreApplication::processEvents();
        const QImage img = app.grab().toImage();
        const QString carpeta = qEnvironmentVariable("VELKARO_CAPTURAS");
        if (!carpeta.isEmpty()) {
            QDir().mkpath(carpeta);
            QVERIFY(img.save(carpeta + QStringLiteral("/login-") +
                             QString::fromLatin1(QTest::currentDataTag()) +
                             QStringLiteral(".png")));
        }
        QCOMPARE(img.pixelColor(2, 2), tema::navy);
        const QColor abajo = img.pixelColor(2, img.height() - 3);
        // The sample is in the third row from the bottom, where the gradient may not have quite
        // reached its last colour. A difference of 5 in blue or green passes and 6 fails.
        QVERIFY2(qAbs(abajo.blue() - tema::azul.blue()) < 6 &&
                     qAbs(abajo.green() - tema::azul.green()) < 6,
                 qPrintable(abajo.name()));
        auto* tarjeta = l.p->findChild<QWidget*>(QStringLiteral("loginTarjeta"));
        const QPoint dentro = tarjeta->mapTo(&app, QPoint(tarjeta->width() / 2, 8));
        // Widget positions are in logical pixels and the image is in device pixels. At a ratio of
        // 2, the point (640, 100) is read at (1280, 200).
        QCOMPARE(img.pixelColor(dentro * img.devicePixelRatio()), QColor(Qt::white));
        auto* portada = l.p->findChild<QWidget*>(QStringLiteral("portada"));
        QCOMPARE(portada->height(), 200);
        QVERIFY(portada->width() <= 420);
        QCOMPARE(l.entrar()->height(), 50);
        // Tied to the card's width: a card 400 wide needs a button of 360.
        QCOMPARE(l.entrar()->width(), tarjeta->width() - 40);
    }

    // The first empty field of the mode takes the keyboard; Tab visits only what is shown.
    void tecladoYFoco() {
        AlmacenPrueba entorno;
        VelkaroApp app;
        // focusWidget() is null while no window of the application is active, so this test needs
        // the window really on screen.
        QVERIFY(enPantalla(app, QSize(1280, 720)));
        Login l(loginListo(app));
        QCOMPARE(QApplication::focusWidget(), l.numero());
        QTest::keyClicks(l.numero(), QStringLiteral("0042"));
        QWidget* anterior = QApplication::focusWidget();
        QList<QWidget*> visitados;
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            // Catches a widget that swallows Tab, which would leave the focus where it was, as
            // well as focus that is lost altogether.
            QVERIFY(w && w != anterior);
            QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
            QVERIFY2(!w->objectName().isEmpty(), w->metaObject()->className());
            visitados << w;
            anterior = w;
        }
        QVERIFY(visitados.contains(l.pin()));
        QVERIFY(visitados.contains(l.entrar()));
        QVERIFY(visitados.contains(l.ayuda()));
        l.chipAdmin()->click();
        QCOMPARE(QApplication::focusWidget(), l.usuario());
        // A remembered user name sends the keyboard to the password.
        guardarPreferencia(QLatin1String(pref::ultimoEmpleado), QStringLiteral("0042"));
        // The number was saved after the first screen had read its preferences, so a new screen is
        // needed. It opens in employee mode with 0042 filled in, which makes the PIN the first
        // empty field.
        app.reemplazar(rutaLogin());
        Login otro(loginListo(app));
        QCOMPARE(QApplication::focusWidget(), otro.pin());
    }

    void ocupadoDesactivaElBoton() {
        AlmacenPrueba entorno;
        VelkaroApp app;
        Login l(loginListo(app));
        l.numero()->setText(QStringLiteral("5"));
        l.pin()->setText(QStringLiteral("5"));
        QVERIFY(!l.progreso()->isVisibleTo(l.entrar()));
        QTest::mouseClick(l.entrar(), Qt::LeftButton);
        QVERIFY(l.p->cargando());
        QVERIFY(!l.entrar()->isEnabled());
        QVERIFY(l.entrar()->text().isEmpty());
        QVERIFY(l.progreso()->isVisibleTo(l.entrar()));
        // Busy, the button stays navy and its spinner white.
        const QImage boton = l.entrar()->grab().toImage();
        QCOMPARE(boton.pixelColor(boton.width() / 4, boton.height() / 2), tema::navy);
        // A second press while busy starts nothing.
        QTest::mouseClick(l.entrar(), Qt::LeftButton);
        QTest::keyClick(l.pin(), Qt::Key_Return);
        QTRY_VERIFY(!l.p->cargando());
        // The sign-in fails, as this test puts no employee in the store, and the button must still
        // come back so that the user can try again.
        QVERIFY(l.entrar()->isEnabled());
        QCOMPARE(l.entrar()->text(), QStringLiteral("ENTRAR"));
        QVERIFY(!l.progreso()->isVisibleTo(l.entrar()));
        // One sign-in ran: one notice, none waiting.
        QCOMPARE(app.avisos()->enEspera(), 0);
    }
};

VELKARO_TEST_MAIN(TstLogin)
#include "tst_login.moc"
