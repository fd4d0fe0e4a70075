// The shared pieces: avatar, company name and logo over a real store, and the help guides.
#include <QBuffer>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "almacen_prueba.h"
#include "pantallas.h"
#include "principal.h"
#include "piezas.h"
#include "tema.h"

namespace {

// Encodes a plain image as JPEG in memory and returns it as base64 text, the form the tests put in
// the "datos" field of a photo document. JPEG is lossy, so a colour read back from such a photo
// has to be compared with a tolerance.
QString fotoBase64(const QColor& color, QSize tam = {40, 20}) {
    QImage img(tam, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPG");
    return QString::fromLatin1(bytes.toBase64());
}

}  // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test it is named after. The tests that need a store build their own AlmacenPrueba as the first
// local, so locals declared later, such as widgets and windows, are destroyed before it.
class TstPiezas : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and each data row. Some tests switch to English
    // and leave it so, and without the reset the ones after them would inherit that language.
    void init() { idiomaEs = true; }

    void avatarSinFoto_data() {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<bool>("activo");
        QTest::addColumn<QString>("inicial");
        QTest::addColumn<QColor>("fondo");
        // An empty name still has to give something to draw, so a question mark stands in for the
        // initial.
        QTest::newRow("sin nombre") << QString() << true << "?" << tema::azul;
        QTest::newRow("minuscula") << "ana lopez" << true << "A" << tema::azul;
        // The capital must keep its accent, which an ASCII-only conversion would lose.
        QTest::newRow("acento") << "élida" << true << "É" << tema::azul;
        // The background depends on the active flag alone: an inactive employee gets grey, with
        // the initial chosen as for an active one.
        QTest::newRow("inactivo") << "Beto" << false << "B" << tema::gris;
    }
    void avatarSinFoto() {
        QFETCH(QString, nombre);
        QFETCH(bool, activo);
        QFETCH(QString, inicial);
        QFETCH(QColor, fondo);
        AlmacenPrueba entorno;
        Empleado e;
        e.nombre = nombre;
        e.activo = activo;
        // The avatar is made without a parent here, so the test owns it.
        std::unique_ptr<AvatarEmpleado> a(avatarEmpleado(e));
        QCOMPARE(a->size(), QSize(40, 40));
        QCOMPARE(a->inicial(), inicial);
        QCOMPARE(a->colorFondo(), fondo);
        QImage img(a->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps render() from filling the widget's
        // background first. The image starts transparent, so what the avatar does not paint stays
        // transparent and the corner check below means something.
        a->render(&img, {}, {}, QWidget::DrawChildren);
        // The centre is (20, 20). This point is 14 pixels to its left, inside a circle of radius
        // 20 but clear of the letter, while the corner (0, 0) is about 28 pixels away and so
        // outside it.
        QCOMPARE(img.pixelColor(6, 20), fondo);
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0);  // round, not square
    }

    void avatarFotoFaltanteMuestraInicial() {
        AlmacenPrueba entorno;
        Empleado e;
        e.nombre = QStringLiteral("Zoe");
        e.fotoId = QStringLiteral("perfil_7");  // no such photo document
        // The second argument is half the side: 30 must give the 60 by 60 widget checked below.
        std::unique_ptr<AvatarEmpleado> a(avatarEmpleado(e, 30));
        QSignalSpy leida(a.get(), &AvatarEmpleado::fotoLeida);
        // The signal has to come even when the photo document does not exist. Waiting for it makes
        // the next check prove that the initial stays after the read, not merely that the read is
        // still pending.
        QVERIFY(leida.wait(5000));
        QVERIFY(!a->muestraFoto());
        QCOMPARE(a->size(), QSize(60, 60));
        QCOMPARE(a->grab().toImage().pixelColor(10, 30), tema::azul);
    }

    void avatarConFoto() {
        AlmacenPrueba entorno;
        // The photo is stored before the avatar is built, so its first read already finds it.
        entorno.escribir(QStringLiteral("fotos/perfil_8"),
                         {{QStringLiteral("datos"), fotoBase64(Qt::red)}});
        Empleado e;
        e.nombre = QStringLiteral("Ivan");
        e.fotoId = QStringLiteral("perfil_8");
        std::unique_ptr<AvatarEmpleado> a(avatarEmpleado(e));
        QSignalSpy leida(a.get(), &AvatarEmpleado::fotoLeida);
        QVERIFY(leida.wait(5000));
        QVERIFY(a->muestraFoto());
        // The middle of the avatar would show the initial if the photo had not replaced it. The
        // limits on red and green allow for the JPEG loss, where an exact match with pure red
        // could fail.
        const QColor centro = a->grab().toImage().pixelColor(20, 20);
        QVERIFY2(centro.red() > 200 && centro.green() < 60, qPrintable(centro.name()));
    }

    // The company name is the raw field: no ConfigVelk default when the field is missing.
    void nombreEmpresaCampoCrudo_data() {
        QTest::addColumn<bool>("documento");
        QTest::addColumn<docstore::Map>("datos");
        QTest::addColumn<QString>("esperado");
        // This row and the next both expect an empty text, once for a missing document and once
        // for a document that lacks the field.
        QTest::newRow("sin documento") << false << docstore::Map{} << QString();
        QTest::newRow("sin campo")
            << true << docstore::Map{{QStringLiteral("radioMetros"), 150.0}} << QString();
        QTest::newRow("texto") << true
                               << docstore::Map{{QStringLiteral("empresa"),
                                                 QStringLiteral("Aceros del Norte")}}
                               << QStringLiteral("Aceros del Norte");
        // A value that is not text is shown converted: the integer 42 becomes "42".
        QTest::newRow("numero") << true << docstore::Map{{QStringLiteral("empresa"), qint64(42)}}
                                << QStringLiteral("42");
    }
    void nombreEmpresaCampoCrudo() {
        QFETCH(bool, documento);
        QFETCH(docstore::Map, datos);
        QFETCH(QString, esperado);
        AlmacenPrueba entorno;
        if (documento) entorno.escribir(QStringLiteral("config/general"), datos);
        std::unique_ptr<NombreEmpresa> n(nombreEmpresa(16));
        QSignalSpy cambio(n.get(), &NombreEmpresa::cambiado);
        // An empty text looks the same before and after the read, so the test waits for the
        // signal. It must therefore be emitted even when the text does not change.
        QVERIFY(cambio.wait(5000));
        QCOMPARE(n->texto(), esperado);
        QCOMPARE(n->font().pixelSize(), 16);
    }

    void nombreEmpresaEnVivo() {
        AlmacenPrueba entorno;
        entorno.escribir(QStringLiteral("config/general"),
                         {{QStringLiteral("empresa"), QStringLiteral("Uno")}});
        std::unique_ptr<NombreEmpresa> n(nombreEmpresa(15));
        // The first value has to be on display before the second is written. Otherwise the widget
        // might read only "Dos", and the test would pass without any live update.
        QTRY_COMPARE(n->texto(), QStringLiteral("Uno"));
        entorno.escribir(QStringLiteral("config/general"),
                         {{QStringLiteral("empresa"), QStringLiteral("Dos")}});
        QTRY_COMPARE(n->texto(), QStringLiteral("Dos"));
    }

    void logoVacioNoOcupaEspacio() {
        AlmacenPrueba entorno;
        entorno.escribir(QStringLiteral("config/general"),
                         {{QStringLiteral("empresa"), QStringLiteral("Acme")},
                          {QStringLiteral("logoId"), QString()}});
        QWidget fila;
        auto* caja = new QHBoxLayout(&fila);
        // With no margins and no spacing, the x position of the name is exactly the room taken by
        // what stands before it.
        caja->setContentsMargins(0, 0, 0, 0);
        caja->setSpacing(0);
        auto* logo = imagenLogoEmpresa(40);
        auto* nombre = nombreEmpresa(16);
        // Adding the widgets to the layout makes them children of the row, which then deletes
        // them.
        caja->addWidget(logo);
        caja->addWidget(nombre);
        caja->addStretch();
        fila.resize(400, 60);
        // A child of a window that is not shown is never visible, so without this the check that
        // the logo is hidden would pass for the wrong reason.
        fila.show();
        QSignalSpy cambio(logo, &LogoEmpresa::cambiado);
        QVERIFY(cambio.wait(5000));
        QTRY_COMPARE(nombre->texto(), QStringLiteral("Acme"));
        QVERIFY(!logo->isVisible());
        QVERIFY(!logo->tieneImagen());
        // Hiding a widget only schedules a new layout. This applies it at once, so that the
        // position read next is the final one.
        caja->activate();
        QCOMPARE(nombre->x(), 0);  // the name stands alone
    }

    void logoSigueAlDocumento() {
        AlmacenPrueba entorno;
        // The photo is stored before the settings that name it, so the logo can be read as soon as
        // its id is known.
        entorno.escribir(QStringLiteral("fotos/logo_empresa"),
                         {{QStringLiteral("datos"), fotoBase64(Qt::blue, {80, 40})}});
        entorno.escribir(QStringLiteral("config/general"),
                         {{QStringLiteral("logoId"), QStringLiteral("logo_empresa")}});
        QWidget fila;
        auto* caja = new QHBoxLayout(&fila);
        caja->setContentsMargins(0, 0, 0, 0);
        auto* logo = imagenLogoEmpresa(40);
        caja->addWidget(logo);
        fila.show();
        QTRY_VERIFY(logo->tieneImagen());
        QVERIFY(logo->isVisible());
        // Height 40 plus the frame; width by the aspect ratio, plus the frame and the gap.
        QCOMPARE(logo->size(), QSize(80 + 4 + 8, 44));
        // A logo replaced under the same id, which leaves the settings as they were, shows.
        entorno.escribir(QStringLiteral("fotos/logo_empresa"),
                         {{QStringLiteral("datos"), fotoBase64(Qt::red, {40, 40})}});
        // The new photo is square, so the width falls from 92 to 52 while the height stays 44. The
        // change of size shows that the second photo was read.
        QTRY_COMPARE(logo->size(), QSize(40 + 4 + 8, 44));
        // Removing the logo field hides it again.
        entorno.escribir(QStringLiteral("config/general"),
                         {{QStringLiteral("empresa"), QStringLiteral("X")}});
        // The settings just written have no logoId. The photo document is still in the store, so
        // the logo goes because of the settings alone.
        QTRY_VERIFY(!logo->tieneImagen());
        QVERIFY(!logo->isVisible());
    }

    void ayudaPorAudiencia_data() {
        QTest::addColumn<QString>("audiencia");
        QTest::addColumn<bool>("espanol");
        QTest::addColumn<QString>("titulo");
        QTest::newRow("Empleado") << "Empleado" << true << "COMO MARCAR";
        QTest::newRow("Employee en") << "Empleado" << false << "HOW TO CLOCK IN";
        QTest::newRow("RH") << "RH" << true << "GUIA DE RECURSOS HUMANOS";
        QTest::newRow("Admin") << "Admin" << true << "GUIA DE ADMINISTRADOR";
        // Both administrator audiences share one guide, here under its English title.
        QTest::newRow("Super Admin") << "Super Admin" << false << "ADMIN GUIDE";
        // Audience names are matched with their case: "empleado" is not "Empleado", and like any
        // unknown name it gets the administrator guide.
        QTest::newRow("minusculas") << "empleado" << true << "GUIA DE ADMINISTRADOR";
        QTest::newRow("otro") << "x" << true << "GUIA DE ADMINISTRADOR";
    }
    void ayudaPorAudiencia() {
        QFETCH(QString, audiencia);
        QFETCH(bool, espanol);
        QFETCH(QString, titulo);
        // The language must be set before the call, because the text is chosen when textoAyuda
        // runs.
        idiomaEs = espanol;
        const QString texto = textoAyuda(audiencia);
        QVERIFY2(texto.startsWith(titulo + QStringLiteral("\n\n")), qPrintable(texto.left(40)));
    }

    void guiaEmpleadoPuntosEnUnParrafo() {
        idiomaEs = false;
        const QStringList parrafos =
            textoAyuda(QStringLiteral("Empleado")).split(QStringLiteral("\n\n"));
        // Blank lines separate the title, the numbered points and the closing advice. The points
        // are joined by single line breaks, so the five of them count as one paragraph.
        QCOMPARE(parrafos.size(), 3);
        QCOMPARE(parrafos.at(1).split(QLatin1Char('\n')).size(), 5);
        QVERIFY(parrafos.at(1).startsWith(
            QStringLiteral("1. Enter your employee number and PIN.\n2. ")));
        QVERIFY(parrafos.at(2).startsWith(QStringLiteral("If a punch fails")));
    }

    // Help and credits are drawn inside the window, titled once, and close by their button, a
    // tap outside or Esc.
    void dialogosDentroDeLaVentana_data() {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("como");
        // Two dialogs by three ways of closing give six rows, with names such as
        // "ayudaDialog-boton".
        for (const char* nombre : {"ayudaDialog", "creditosDialog"}) {
            for (const char* como : {"boton", "fuera", "esc"})
                QTest::newRow((QByteArray(nombre) + '-' + como).constData()) << nombre << como;
        }
    }
    void dialogosDentroDeLaVentana() {
        QFETCH(QString, nombre);
        QFETCH(QString, como);
        AlmacenPrueba entorno;
        VelkaroApp raiz;
        QVERIFY(enPantalla(raiz, QSize(1000, 700)));
        // The login screen has to be ready before the dialog opens, since the end of the test
        // checks that it is still the current screen.
        QVERIFY(loginListo(raiz));
        idiomaEs = false;
        Dialogo* d = nombre == QLatin1String("ayudaDialog") ? mostrarAyuda(&raiz, QStringLiteral("RH"))
                                                            : mostrarCreditos(&raiz);
        QCOMPARE(d, dialogoAbierto(raiz, nombre));
        QVERIFY(!d->isWindow());
        QCOMPARE(d->parentWidget(), &raiz);
        // The dialog covers the whole window and not just its card, which is what lets it receive
        // a tap outside the card.
        QCOMPARE(d->geometry(), raiz.rect());
        QVERIFY(d->isVisible());
        const QString titulo = nombre == QLatin1String("ayudaDialog") ? QStringLiteral("Help")
                                                                      : QStringLiteral("Credits");
        // Exactly one label may carry the title, and the window title stays empty, so the heading
        // appears once.
        int titulos = 0;
        for (auto* l : d->findChildren<QLabel*>()) titulos += l->text() == titulo ? 1 : 0;
        QCOMPARE(titulos, 1);
        QVERIFY(d->windowTitle().isEmpty());
        const QString carpeta = qEnvironmentVariable("VELKARO_CAPTURAS");
        // Pictures are saved only when the environment variable names a folder, and only in the
        // "boton" row, so each dialog is captured once instead of three times.
        if (!carpeta.isEmpty() && como == QLatin1String("boton")) {
            QDir().mkpath(carpeta);
            QVERIFY(raiz.grab().save(carpeta + QLatin1Char('/') + nombre + QStringLiteral(".png")));
        }
        // The keyboard is inside the dialog, and Tab does not leave it.
        QVERIFY(d->isAncestorOf(QApplication::focusWidget()));
        // The focused widget is asked for again on each turn because Tab moves it. Four presses
        // give the focus several chances to escape from the dialog.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(d->isAncestorOf(QApplication::focusWidget()));
        }
        // The guarded pointer becomes null when the dialog is deleted, which a plain pointer could
        // not show.
        QPointer<Dialogo> guardia(d);
        auto* cerrar = d->findChild<QPushButton*>(QStringLiteral("cerrarButton"));
        QCOMPARE(cerrar->text(), QStringLiteral("Close"));
        if (como == QLatin1String("boton")) {
            cerrar->click();
        } else if (como == QLatin1String("fuera")) {
            // The point is in the dialog's coordinates, close to the window's corner and so away
            // from the card.
            QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        // Closing takes effect at once, but the object is deleted later from the event loop. This
        // check has to come before the QTRY below, which runs that loop and after which d no
        // longer points to anything.
        QVERIFY(!d->abierto());
        QTRY_VERIFY(guardia.isNull());
        // The login screen below is untouched and still the screen on display.
        QVERIFY(qobject_cast<PantallaLogin*>(raiz.pantallaActual()));
    }

    // A tap on the card itself keeps the dialog open; a notice shows above it.
    void avisoSobreElDialogo() {
        AlmacenPrueba entorno;
        VelkaroApp raiz;
        QVERIFY(enPantalla(raiz, QSize(1000, 700)));
        Dialogo* d = mostrarCreditos(&raiz);
        auto* tarjeta = d->findChild<QWidget*>(QStringLiteral("creditosDialogTarjeta"));
        // The click is sent to the dialog itself at the place of the card's centre, so the dialog
        // has to tell inside from outside by position.
        QTest::mouseClick(d, Qt::LeftButton, {}, tarjeta->geometry().center());
        QVERIFY(d->abierto());
        aviso(d, QStringLiteral("Falta el motivo"), true);
        QVERIFY(raiz.avisos()->isVisible());
        // Among sibling widgets a later child is drawn above an earlier one, so a higher index
        // means that the notice covers the dialog.
        QVERIFY(raiz.children().indexOf(raiz.avisos()) > raiz.children().indexOf(d));
        const QRect barra = raiz.avisos()->geometry();
        const QImage img = raiz.grab().toImage();
        // The point is 4 pixels inside the left edge, clear of the text. A grabbed image is
        // measured in device pixels, hence the factor: at a ratio of 2, the logical x of 10 is
        // pixel 20.
        QCOMPARE(img.pixelColor(QPoint(barra.left() + 4, barra.center().y()) * img.devicePixelRatio()),
                 tema::rojo);
        d->cerrar();
    }

    void creditosConValoresDeInstalacion() {
        AlmacenPrueba entorno;
        idiomaEs = true;
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("velkaro.ini"));
        {
            // The inner block destroys the QSettings object, which writes its values to the file
            // before leer opens it.
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QStringLiteral("creditos/creador"), QStringLiteral("Equipo de planta"));
            s.setValue(QStringLiteral("creditos/correo"), QStringLiteral("soporte@example.com"));
        }
        // These values are shared by the whole program, so they are set before the dialog is built
        // and emptied again further down.
        DatosCreditos::actual() = DatosCreditos::leer(ini);
        VelkaroApp raiz;
        auto* d = mostrarCreditos(&raiz);
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("dialogoTitulo"))->text(),
                 QStringLiteral("Creditos"));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("creadorLabel"))->text(),
                 QStringLiteral("Equipo de planta"));
        QStringList textos;
        for (auto* l : d->findChildren<QLabel*>()) textos << l->text();
        QVERIFY(textos.contains(QStringLiteral("Sistema de Velkaro Version 2.0")));
        QVERIFY(textos.contains(QStringLiteral("Contacto del creador:")));
        QVERIFY(textos.contains(QStringLiteral("Correo: soporte@example.com")));
        // WhatsApp was not given in the file, and a missing value is shown as a dash rather than
        // leaving its line out.
        QVERIFY(textos.contains(QStringLiteral("WhatsApp: —")));
        // Without installation values the creator line is the product name.
        DatosCreditos::actual() = {};
        idiomaEs = false;
        // The first dialog is closed before the second opens. The labels are then looked up under
        // d2, so those of the old dialog cannot be mistaken for the new ones.
        d->cerrar();
        auto* d2 = mostrarCreditos(&raiz);
        QCOMPARE(d2->findChild<QLabel*>(QStringLiteral("creadorLabel"))->text(),
                 QStringLiteral("Velkaro"));
        QStringList textos2;
        for (auto* l : d2->findChildren<QLabel*>()) textos2 << l->text();
        QVERIFY(textos2.contains(QStringLiteral("Attendance System Version 2.0")));
        QVERIFY(textos2.contains(QStringLiteral("Creator contact:")));
        QVERIFY(textos2.contains(QStringLiteral("Phone: —")));
    }
};

VELKARO_TEST_MAIN(TstPiezas)
#include "tst_piezas.moc"
