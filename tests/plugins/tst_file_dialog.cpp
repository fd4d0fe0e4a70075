// The file dialog plug-in over its channel, through the module's image picker: the real dialog
// is answered as a user would, with prepared files in a temporary folder.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <unistd.h>

#include "engine/channels.h"
#include "plugin_fixture.h"
#include "plugins/names.h"
#include "selector_imagen.h"

namespace {

// Answers the next file dialog once it is shown: picks `ruta`, or cancels when it is empty.
void responderDialogo(const QString& ruta, QString* filtro = nullptr) {
    auto* espera = new QTimer;
    espera->setInterval(10);
    QObject::connect(espera, &QTimer::timeout, [espera, ruta, filtro] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) return;
        espera->stop();
        espera->deleteLater();
        if (filtro) *filtro = d->nameFilters().join(QLatin1Char(';'));
        if (ruta.isEmpty()) {
            d->reject();
            return;
        }
        // As a person types the path into the file name field and presses Open.
        auto* nombre = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(nombre);
        nombre->setText(ruta);
        QMetaObject::invokeMethod(d, "accept");
    });
    espera->start();
}

QByteArray codificar(const QImage& imagen, const char* formato, int calidad = -1) {
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    QImageWriter w(&b, formato);
    if (calidad > 0) w.setQuality(calidad);
    w.write(imagen);
    return bytes;
}

QString escribir(const QTemporaryDir& dir, const QString& nombre, const QByteArray& bytes) {
    const QString ruta = dir.filePath(nombre);
    QFile f(ruta);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return ruta;
}

// A picture with a left half red and a right half blue, so that a scaled copy still tells
// left from right.
QImage mitades(int ancho, int alto, QImage::Format formato = QImage::Format_RGB32) {
    QImage im(ancho, alto, formato);
    im.fill(Qt::blue);
    QPainter(&im).fillRect(0, 0, ancho / 2, alto, Qt::red);
    return im;
}

std::optional<QByteArray> elegir(PluginEngine& e, const QString& ruta, int ancho = 512,
                                 int calidad = 70) {
    responderDialogo(ruta);
    return awaitTask(elegirImagen(e.messenger(), ancho, calidad));
}

QString codigoDeError(const std::function<void()>& accion) {
    try {
        accion();
    } catch (const ErrorSelectorImagen& e) {
        return e.codigo();
    }
    return {};
}

}  // namespace

class TstFileDialog : public QObject {
    Q_OBJECT
private slots:
    void cancelarNoDaNada();
    void filtraArchivosDeImagen();
    void imagenReducida_data();
    void imagenReducida();
    void laCalidadPedidaCuenta();
    void transparenteSobreBlanco();
    void noImagenTalCual_data();
    void noImagenTalCual();
    void archivoIlegible_data();
    void archivoIlegible();
    void argumentosInvalidos_data();
    void argumentosInvalidos();
    void unDialogoALaVez();
    void sinMensajero();

private:
    QTemporaryDir _dir;
};

void TstFileDialog::cancelarNoDaNada() {
    PluginEngine e;
    QVERIFY(!elegir(e, QString()).has_value());
}

void TstFileDialog::filtraArchivosDeImagen() {
    PluginEngine e;
    QString filtro;
    responderDialogo(QString(), &filtro);
    QVERIFY(!awaitTask(elegirImagen(e.messenger(), 512, 70)).has_value());
    QVERIFY2(filtro.startsWith(QStringLiteral("Images (")), qPrintable(filtro));
    for (const char* patron : {"*.jpg", "*.jpeg", "*.png"})
        QVERIFY2(filtro.contains(QLatin1String(patron)), qPrintable(filtro));
    QVERIFY(!filtro.contains(QStringLiteral("(*)")));
}

void TstFileDialog::imagenReducida_data() {
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("esperado");
    QTest::newRow("6000 px JPEG to 512") << "grande.jpg" << codificar(mitades(6000, 4000), "jpeg", 90)
                                         << QSize(512, 341);
    QTest::newRow("narrow PNG keeps its size") << "pequena.png" << codificar(mitades(300, 200), "png")
                                               << QSize(300, 200);
    QTest::newRow("exactly 512 wide") << "justa.bmp" << codificar(mitades(512, 100), "bmp")
                                      << QSize(512, 100);
    QTest::newRow("tall image by its width") << "alta.png" << codificar(mitades(1024, 4096), "png")
                                             << QSize(512, 2048);
    // The name says nothing: the content decides.
    QTest::newRow("PNG named .txt") << "imagen.txt" << codificar(mitades(1000, 10), "png")
                                    << QSize(512, 5);
}

void TstFileDialog::imagenReducida() {
    QFETCH(QString, nombre);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, esperado);
    PluginEngine e;
    const std::optional<QByteArray> r = elegir(e, escribir(_dir, nombre, bytes));
    QVERIFY(r.has_value());
    QBuffer b(const_cast<QByteArray*>(&*r));
    QImageReader lector(&b);
    QCOMPARE(lector.format(), QByteArray("jpeg"));
    const QImage im = lector.read();
    QCOMPARE(im.size(), esperado);
    // Still red at the left and blue at the right.
    const QColor izquierda = im.pixelColor(esperado.width() / 8, esperado.height() / 2);
    const QColor derecha = im.pixelColor(esperado.width() * 7 / 8, esperado.height() / 2);
    QVERIFY2(izquierda.red() > 200 && izquierda.blue() < 60, qPrintable(izquierda.name()));
    QVERIFY2(derecha.blue() > 200 && derecha.red() < 60, qPrintable(derecha.name()));
}

void TstFileDialog::laCalidadPedidaCuenta() {
    // Noise, so that the quality shows in the size.
    QImage ruido(800, 600, QImage::Format_RGB32);
    quint32 x = 12345;
    for (int y = 0; y < ruido.height(); ++y)
        for (int c = 0; c < ruido.width(); ++c) {
            x = x * 1664525u + 1013904223u;
            ruido.setPixel(c, y, x >> 8);
        }
    const QString ruta = escribir(_dir, QStringLiteral("ruido.png"), codificar(ruido, "png"));
    PluginEngine e;
    const QByteArray baja = *elegir(e, ruta, 512, 20);
    const QByteArray alta = *elegir(e, ruta, 512, 95);
    QCOMPARE(QImage::fromData(baja).width(), 512);
    QCOMPARE(QImage::fromData(alta).width(), 512);
    QVERIFY2(alta.size() > baja.size() * 2,
             qPrintable(QStringLiteral("%1 / %2").arg(alta.size()).arg(baja.size())));
}

void TstFileDialog::transparenteSobreBlanco() {
    QImage im = mitades(200, 100, QImage::Format_ARGB32);
    QPainter p(&im);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(100, 0, 100, 100, Qt::transparent);
    p.end();
    PluginEngine e;
    const std::optional<QByteArray> r =
        elegir(e, escribir(_dir, QStringLiteral("logo.png"), codificar(im, "png")));
    QVERIFY(r.has_value());
    const QImage jpeg = QImage::fromData(*r, "JPEG");
    QCOMPARE(jpeg.size(), QSize(200, 100));
    const QColor derecha = jpeg.pixelColor(170, 50);
    QVERIFY2(derecha.lightness() > 240, qPrintable(derecha.name()));
    QVERIFY(jpeg.pixelColor(30, 50).red() > 200);
}

void TstFileDialog::noImagenTalCual_data() {
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("text named .jpg") << "roto.jpg" << QByteArray("esto no es una imagen\n");
    QTest::newRow("JPEG cut after its header")
        << "cortada.jpg" << codificar(mitades(64, 64), "jpeg").left(20);
    QTest::newRow("empty file") << "vacia.png" << QByteArray();
}

void TstFileDialog::noImagenTalCual() {
    QFETCH(QString, nombre);
    QFETCH(QByteArray, bytes);
    PluginEngine e;
    const std::optional<QByteArray> r = elegir(e, escribir(_dir, nombre, bytes));
    QVERIFY(r.has_value());
    QCOMPARE(*r, bytes);
}

void TstFileDialog::archivoIlegible_data() {
    QTest::addColumn<QString>("caso");
    QTest::newRow("no read permission") << "chmod";
    // Opens, and every read fails, for root as well.
    QTest::newRow("read fails after open") << "procmem";
}

void TstFileDialog::archivoIlegible() {
    QFETCH(QString, caso);
    QString ruta;
    if (caso == QLatin1String("chmod")) {
        if (geteuid() == 0) QSKIP("root reads a file without read permission");
        ruta = escribir(_dir, QStringLiteral("cerrada.png"), codificar(mitades(10, 10), "png"));
        QVERIFY(QFile::setPermissions(ruta, QFileDevice::Permissions()));
    } else {
        ruta = QStringLiteral("/proc/self/mem");
    }
    PluginEngine e;
    responderDialogo(ruta);
    QCOMPARE(codigoDeError([&] { awaitTask(elegirImagen(e.messenger(), 512, 70)); }),
             QStringLiteral("read-failed"));
}

void TstFileDialog::argumentosInvalidos_data() {
    QTest::addColumn<int>("ancho");
    QTest::addColumn<int>("calidad");
    QTest::newRow("width 0") << 0 << 70;
    QTest::newRow("quality 0") << 512 << 0;
    QTest::newRow("quality 101") << 512 << 101;
}

void TstFileDialog::argumentosInvalidos() {
    QFETCH(int, ancho);
    QFETCH(int, calidad);
    PluginEngine e;
    QCOMPARE(codigoDeError([&] { awaitTask(elegirImagen(e.messenger(), ancho, calidad)); }),
             QStringLiteral("invalid-argument"));
    QVERIFY(!QApplication::activeModalWidget());
}

void TstFileDialog::unDialogoALaVez() {
    PluginEngine e;
    std::optional<engine::MethodError> segundo;
    bool primeroRespondido = false;
    engine::MethodChannel canal(e.messenger(), plugins::kFileDialogChannel);
    const engine::Encodable args = engine::makeMap(
        {{QStringLiteral("maxWidth"), 512}, {QStringLiteral("quality"), 70}});
    canal.invokeMethod(
        "pickImage", args, [&](const engine::Encodable&) { primeroRespondido = true; }, {});
    QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
    canal.invokeMethod("pickImage", args, {}, [&](const engine::MethodError& err) { segundo = err; });
    QTRY_VERIFY(segundo);
    QCOMPARE(segundo->code, QStringLiteral("busy"));
    qobject_cast<QFileDialog*>(QApplication::activeModalWidget())->reject();
    QTRY_VERIFY(primeroRespondido);
}

void TstFileDialog::sinMensajero() {
    usarMensajeroSelectorImagen(nullptr);
    QCOMPARE(codigoDeError([] { awaitTask(elegirImagen(static_cast<QWidget*>(nullptr), 512, 70)); }),
             QStringLiteral("no-handler"));
}

QTEST_MAIN(TstFileDialog)
#include "tst_file_dialog.moc"
