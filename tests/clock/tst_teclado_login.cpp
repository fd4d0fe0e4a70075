// The login screen from the keyboard: what the number and PIN fields take, Enter on a focused
// control, a visible focus on every Tab stop, and notices that stay clear of the card and go
// when the language switches.
#include <QApplication>

#include "almacen_prueba.h"
#include "pantallas.h"
#include "formulario.h"
#include "principal.h"

class TstTecladoLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<AlmacenPrueba> _entorno;
    std::unique_ptr<VelkaroApp> _app;
    PantallaLogin* _login = nullptr;

private slots:
    void initTestCase() { HostAvisos::fijarDuracion(60000); }
    void init() {
        borrarPreferencias();
        _entorno = std::make_unique<AlmacenPrueba>();
        _app = std::make_unique<VelkaroApp>();
        QVERIFY(enPantalla(*_app));
        _app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_app.get()));
        _login = loginListo(*_app);
        QVERIFY(_login);
        QTRY_VERIFY(Login(_login).numero()->hasFocus() || QApplication::focusWidget());
    }
    void cleanup() {
        _app.reset();
        _entorno.reset();
    }

    void campos_data() {
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("tecleado");
        QTest::addColumn<QString>("queda");
        QTest::newRow("number: digits") << "numero" << "0042" << "0042";
        QTest::newRow("number: a stored number with a letter") << "numero" << "A-3" << "A-3";
        QTest::newRow("number: no emoji") << "numero" << "12\U0001F600" << "12";
        QTest::newRow("number: no direction override") << "numero" << "1\u202e2" << "12";
        QTest::newRow("number: no control characters") << "numero" << "1\t2\u00073" << "123";
        QTest::newRow("PIN: digits") << "pin" << "4821" << "4821";
        QTest::newRow("PIN: no letters or signs") << "pin" << "48a-2 1" << "4821";
    }
    void campos() {
        QFETCH(QString, campo);
        QFETCH(QString, tecleado);
        QFETCH(QString, queda);
        Login l(_login);
        QLineEdit* f = campo == QLatin1String("pin") ? l.pin() : l.numero();
        f->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), f);
        f->clear();
        teclear(tecleado);
        QCOMPARE(f->text(), queda);
    }

    // A long paste is cut to a sensible length; one with a character the field refuses is
    // refused whole.
    void pegadoLargo_data() {
        QTest::addColumn<QString>("campo");
        QTest::addColumn<int>("largo");
        QTest::newRow("number") << "numero" << kLargoNumeroEmpleado;
        QTest::newRow("PIN") << "pin" << kLargoPin;
    }
    void pegadoLargo() {
        QFETCH(QString, campo);
        QFETCH(int, largo);
        Login l(_login);
        QLineEdit* f = campo == QLatin1String("pin") ? l.pin() : l.numero();
        f->clear();
        f->insert(QString(5000, QLatin1Char('7')));
        QCOMPARE(f->text(), QString(largo, QLatin1Char('7')));
        f->clear();
        f->insert(QStringLiteral("12\U0001F600"));
        QCOMPARE(f->text(), QString());
        QVERIFY(f->inputMethodHints() & (Qt::ImhDigitsOnly | Qt::ImhPreferNumbers));
    }

    // Enter presses the focused chip and the focused language button, as Space does.
    void enterPulsaElControlEnfocado() {
        Login l(_login);
        l.chipAdmin()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(l.chipAdmin(), Qt::Key_Return);
        QTRY_VERIFY(l.usuario()->isVisible());
        l.chipEmpleado()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(l.chipEmpleado(), Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_VERIFY(l.numero()->isVisible());
        const bool antes = idiomaEs;
        l.idioma()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(l.idioma(), Qt::Key_Return);
        QCOMPARE(idiomaEs, !antes);
    }

    void cadaParadaDeTabSeVe() {
        Login l(_login);
        int paradas = 0;
        const QStringList sinFoco = paradasSinFocoVisible(l.chipEmpleado(), 20, &paradas);
        QVERIFY2(paradas >= 7, qPrintable(QString::number(paradas)));
        QVERIFY2(sinFoco.isEmpty(), qPrintable(sinFoco.join(QStringLiteral(", "))));
    }

    // The notice stands above the card: the fields, the button and the row below stay clear.
    void avisoSobreLaTarjeta_data() {
        QTest::addColumn<QSize>("tamano");
        QTest::newRow("1280 x 720") << QSize(1280, 720);
        QTest::newRow("smallest window") << QSize(kAnchoMinimo, kAltoMinimo);
    }
    void avisoSobreLaTarjeta() {
        QFETCH(QSize, tamano);
        _app->resize(tamano);
        QTRY_COMPARE(_app->size(), tamano);
        Login(_login).entrar()->click();  // no number or PIN: a notice
        QTRY_VERIFY(_app->avisos()->isVisible());
        auto* tarjeta = _login->findChild<QWidget*>(QStringLiteral("loginTarjeta"));
        const QRect enApp(tarjeta->mapTo(_app.get(), QPoint(0, 0)), tarjeta->size());
        QVERIFY(_app->rect().contains(_app->avisos()->geometry()));
        QVERIFY2(!_app->avisos()->geometry().intersects(enApp),
                 qPrintable(QDebug::toString(_app->avisos()->geometry()) + QDebug::toString(enApp)));
    }

    // Switching the language takes away the notice of the other language, shown or waiting;
    // a notice written after the switch shows.
    void elIdiomaQuitaLosAvisosDelOtro() {
        Login l(_login);
        idiomaEs = true;
        aviso(_login, QStringLiteral("Escribe numero y PIN"), true);
        aviso(_login, QStringLiteral("Otro aviso en español"));
        QTRY_COMPARE(_app->avisos()->textoActual(), QStringLiteral("Escribe numero y PIN"));
        QCOMPARE(_app->avisos()->enEspera(), 1);
        l.idioma()->click();
        QVERIFY(!idiomaEs);
        QVERIFY(_app->avisos()->textoActual().isEmpty());
        QCOMPARE(_app->avisos()->enEspera(), 0);
        QTest::qWait(400);
        QVERIFY(!_app->avisos()->isVisible());
        aviso(_login, QStringLiteral("Enter number and PIN"), true);
        QTRY_COMPARE(_app->avisos()->textoActual(), QStringLiteral("Enter number and PIN"));
        l.idioma()->click();
        QVERIFY(_app->avisos()->textoActual().isEmpty());
    }
};

VELKARO_TEST_MAIN(TstTecladoLogin)
#include "tst_teclado_login.moc"
