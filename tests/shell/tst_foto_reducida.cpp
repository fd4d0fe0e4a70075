// Photo reduction: sizes, orientation, EXIF, encoding settings, and hostile input.
#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtEndian>
#include <QtTest>
#include <cstdlib>

#include "foto_reducida.h"

namespace {

// Little-endian TIFF builder for EXIF fixtures: IFD0 at offset 8, entries as given, values
// that do not fit four bytes in a data area after the IFD.
struct Entrada {
    quint16 etiqueta;
    quint16 tipo;
    quint32 cuenta;
    QByteArray valor;            // the value bytes (placed inline when 4 bytes or fewer)
    qint64 desplazamiento = -1;  // forces this offset instead of the real one
};

QByteArray tiff(const QList<Entrada>& entradas, quint32 ifd0 = 8, int cuentaForzada = -1) {
    QByteArray t("II*\0", 4);
    auto u16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](QByteArray& b, quint32 v) {
        u16(b, quint16(v & 0xFFFF));
        u16(b, quint16(v >> 16));
    };
    u32(t, ifd0);
    const quint32 inicioDatos = 8 + 2 + 12 * quint32(entradas.size()) + 4;
    QByteArray datos;
    u16(t, quint16(cuentaForzada >= 0 ? cuentaForzada : entradas.size()));
    for (const Entrada& e : entradas) {
        u16(t, e.etiqueta);
        u16(t, e.tipo);
        u32(t, e.cuenta);
        if (e.desplazamiento >= 0) {
            u32(t, quint32(e.desplazamiento));
        } else if (e.valor.size() <= 4) {
            t.append(e.valor.leftJustified(4, '\0'));
        } else {
            u32(t, inicioDatos + quint32(datos.size()));
            datos.append(e.valor);
        }
    }
    u32(t, 0);
    return QByteArray("Exif\0\0", 6) + t + datos;
}

QByteArray corto(quint16 v) {
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8));
}

const QByteArray kMarca("VelkaroCam\0", 11);

QByteArray exifCon(int orientacion) {
    return tiff({{0x010F, 2, 11, kMarca}, {0x0112, 3, 1, corto(quint16(orientacion))}});
}

// A JPEG of `imagen` (quality 95, 4:4:4) with `exif` as its APP1 segment after the SOI.
QByteArray jpeg(const QImage& imagen, const QByteArray& exif = {}) {
    const QImage fuente = imagen.convertToFormat(QImage::Format_RGB888);
    tjhandle tj = tjInitCompress();
    uchar* buf = nullptr;
    unsigned long largo = 0;
    tjCompress2(tj, fuente.constBits(), fuente.width(), int(fuente.bytesPerLine()), fuente.height(),
                TJPF_RGB, &buf, &largo, TJSAMP_444, 95, 0);
    QByteArray salida(reinterpret_cast<char*>(buf), qsizetype(largo));
    tjFree(buf);
    tjDestroy(tj);
    if (!exif.isEmpty()) {
        QByteArray app1("\xFF\xE1", 2);
        app1.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xFF));
        salida.insert(2, app1 + exif);
    }
    return salida;
}

QByteArray png(const QImage& imagen) {
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    imagen.save(&buf, "PNG");
    return b;
}

// Red top-left quadrant on blue, to see where the pixels went.
QImage cuadrante(int ancho, int alto) {
    QImage i(ancho, alto, QImage::Format_RGB32);
    i.fill(Qt::blue);
    QPainter(&i).fillRect(0, 0, ancho / 2, alto / 2, Qt::red);
    return i;
}

QByteArray bytesDe(const QString& texto) {
    return QByteArray::fromBase64(texto.toLatin1());
}

// The marker segments of a JPEG before its image data, by marker.
QMultiMap<int, QByteArray> segmentos(const QByteArray& j) {
    QMultiMap<int, QByteArray> m;
    qsizetype i = 2;
    while (i + 4 <= j.size() && uchar(j[i]) == 0xFF) {
        const int marca = uchar(j[i + 1]);
        if (marca == 0xDA) break;
        const int largo = (uchar(j[i + 2]) << 8) | uchar(j[i + 3]);
        m.insert(marca, j.mid(i + 4, largo - 2));
        i += 2 + largo;
    }
    return m;
}

struct ExifLeido {
    bool hay = false;
    bool orientacion = false;
    QByteArray marca;
};

ExifLeido exifDe(const QByteArray& j) {
    ExifLeido r;
    const QByteArray seg = segmentos(j).value(0xE1);
    if (seg.isEmpty()) return r;
    ExifData* d = exif_data_new_from_data(reinterpret_cast<const uchar*>(seg.constData()),
                                          unsigned(seg.size()));
    r.hay = d != nullptr;
    if (!d) return r;
    r.orientacion = exif_data_get_entry(d, EXIF_TAG_ORIENTATION) != nullptr;
    if (ExifEntry* e = exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_MAKE))
        r.marca = QByteArray(reinterpret_cast<char*>(e->data), qsizetype(e->size));
    exif_data_unref(d);
    return r;
}

bool parecido(QRgb a, QColor b) {
    return qAbs(qRed(a) - b.red()) < 40 && qAbs(qGreen(a) - b.green()) < 40 &&
           qAbs(qBlue(a) - b.blue()) < 40;
}

// Annex K tables in natural order, and the zigzag order in which a DQT segment holds them.
const int kLuminancia[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                             14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                             18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int kCrominancia[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                              24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

QByteArray tablaIjg(const int* tabla, int id) {
    QByteArray t(1, char(id));  // 8-bit precision, table id
    for (int k = 0; k < 64; ++k)
        t.append(char(qBound(1, (tabla[kZigzag[k]] * 56 + 50) / 100, 255)));
    return t;
}

}  // namespace

class TstFotoReducida : public QObject {
    Q_OBJECT

private slots:
    void tamanos_data() {
        QTest::addColumn<QByteArray>("entrada");
        QTest::addColumn<QSize>("esperado");
        QTest::newRow("JPEG 512 wide, kept") << jpeg(cuadrante(512, 300)) << QSize(512, 300);
        QTest::newRow("JPEG 513 wide") << jpeg(cuadrante(513, 200)) << QSize(512, 200);
        QTest::newRow("JPEG 1024x768") << jpeg(cuadrante(1024, 768)) << QSize(512, 384);
        QTest::newRow("JPEG 4000x3000") << jpeg(cuadrante(4000, 3000)) << QSize(512, 384);
        QTest::newRow("JPEG 3000x4000") << jpeg(cuadrante(3000, 4000)) << QSize(512, 683);
        QTest::newRow("JPEG 100x50, kept") << jpeg(cuadrante(100, 50)) << QSize(100, 50);
        QTest::newRow("PNG 1024x768") << png(cuadrante(1024, 768)) << QSize(512, 384);
        QTest::newRow("PNG 2000x3, height rounds to 1") << png(cuadrante(2000, 3)) << QSize(512, 1);
        QTest::newRow("BMP 700x350") << [] {
            QByteArray b;
            QBuffer buf(&b);
            buf.open(QIODevice::WriteOnly);
            cuadrante(700, 350).save(&buf, "BMP");
            return b;
        }() << QSize(512, 256);
    }
    // Every reduced photo is a baseline, 4:4:4, quality 72 JPEG of the expected size, with
    // its pixels where they were.
    void tamanos() {
        QFETCH(QByteArray, entrada);
        QFETCH(QSize, esperado);
        const QByteArray salida = bytesDe(fotoBase64Reducida(entrada));
        QVERIFY(salida.startsWith("\xFF\xD8\xFF"));
        const QImage img = QImage::fromData(salida, "JPEG");
        QCOMPARE(img.size(), esperado);
        if (esperado.height() > 1) {
            QVERIFY(parecido(img.pixel(0, 0), Qt::red));
            QVERIFY(parecido(img.pixel(img.width() - 1, img.height() - 1), Qt::blue));
        }

        const QMultiMap<int, QByteArray> seg = segmentos(salida);
        QVERIFY(seg.contains(0xC0));   // baseline
        QVERIFY(!seg.contains(0xC2));  // not progressive
        const QByteArray sof = seg.value(0xC0);
        QCOMPARE(int(uchar(sof[5])), 3);
        for (int c = 0; c < 3; ++c) QCOMPARE(int(uchar(sof[6 + 3 * c + 1])), 0x11);  // 1x1 each
        QByteArray tablas;
        for (const QByteArray& t : seg.values(0xDB)) tablas += t;
        QVERIFY(tablas.contains(tablaIjg(kLuminancia, 0)));
        QVERIFY(tablas.contains(tablaIjg(kCrominancia, 1)));
    }

    // CMYK is left to Qt's reader, and comes out as an RGB JPEG like any other.
    void jpegCmyk() {
        const QImage fuente = cuadrante(1024, 768).convertToFormat(QImage::Format_RGB888);
        QByteArray cmyk;
        for (int y = 0; y < fuente.height(); ++y) {
            const uchar* fila = fuente.constScanLine(y);
            for (int x = 0; x < fuente.width() * 3; x += 3)
                cmyk.append(char(255 - fila[x]))
                    .append(char(255 - fila[x + 1]))
                    .append(char(255 - fila[x + 2]))
                    .append(char(0));
        }
        tjhandle tj = tjInitCompress();
        uchar* buf = nullptr;
        unsigned long largo = 0;
        QCOMPARE(tjCompress2(tj, reinterpret_cast<const uchar*>(cmyk.constData()), 1024, 0, 768,
                             TJPF_CMYK, &buf, &largo, TJSAMP_444, 90, 0),
                 0);
        const QByteArray entrada(reinterpret_cast<char*>(buf), qsizetype(largo));
        tjFree(buf);
        tjDestroy(tj);
        const QByteArray salida = bytesDe(fotoBase64Reducida(entrada));
        QVERIFY(salida != entrada);
        QCOMPARE(QImage::fromData(salida, "JPEG").size(), QSize(512, 384));
        QCOMPARE(int(uchar(segmentos(salida).value(0xC0)[5])), 3);
    }

    // Nearest neighbour: every other column of one-pixel stripes, not a blend of them, whatever
    // the format and however wide the picture.
    void vecinoMasCercano_data() {
        QTest::addColumn<bool>("comoJpeg");
        QTest::addColumn<int>("ancho");
        QTest::newRow("PNG 1024") << false << 1024;
        QTest::newRow("JPEG 1024") << true << 1024;
        QTest::newRow("JPEG 4096") << true << 4096;
    }
    void vecinoMasCercano() {
        QFETCH(bool, comoJpeg);
        QFETCH(int, ancho);
        QImage rayas(ancho, 64, QImage::Format_RGB32);
        for (int x = 0; x < rayas.width(); ++x)
            for (int y = 0; y < rayas.height(); ++y)
                rayas.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        const QByteArray entrada = comoJpeg ? jpeg(rayas) : png(rayas);
        const QImage img = QImage::fromData(bytesDe(fotoBase64Reducida(entrada)), "JPEG");
        QCOMPARE(img.size(), QSize(512, 64 * 512 / ancho));
        // Every column is one source column, black or white: nothing comes out grey.
        for (int x = 0; x < img.width(); x += 37)
            QVERIFY2(std::abs(qGray(img.pixel(x, img.height() / 2)) - 128) > 72,
                     qPrintable(QStringLiteral("column %1 is a blend: %2")
                                    .arg(x)
                                    .arg(qGray(img.pixel(x, img.height() / 2)))));
    }

    void orientacion_data() {
        QTest::addColumn<int>("orientacion");
        QTest::addColumn<QSize>("esperado");
        QTest::addColumn<QPointF>("rojo");  // where the red quadrant's corner ends up
        QTest::newRow("1") << 1 << QSize(512, 384) << QPointF(0, 0);
        QTest::newRow("2 mirrored") << 2 << QSize(512, 384) << QPointF(1, 0);
        QTest::newRow("3 turned 180") << 3 << QSize(512, 384) << QPointF(1, 1);
        QTest::newRow("4 flipped") << 4 << QSize(512, 384) << QPointF(0, 1);
        QTest::newRow("5 transposed") << 5 << QSize(512, 683) << QPointF(0, 0);
        QTest::newRow("6 turned 90") << 6 << QSize(512, 683) << QPointF(1, 0);
        QTest::newRow("7 transverse") << 7 << QSize(512, 683) << QPointF(1, 1);
        QTest::newRow("8 turned 270") << 8 << QSize(512, 683) << QPointF(0, 1);
        QTest::newRow("9 is no orientation") << 9 << QSize(512, 384) << QPointF(0, 0);
    }
    // A 640-wide photo is turned as its EXIF says, then scaled; the tag is dropped and the
    // rest of the EXIF kept.
    void orientacion() {
        QFETCH(int, orientacion);
        QFETCH(QSize, esperado);
        QFETCH(QPointF, rojo);
        const QByteArray salida =
            bytesDe(fotoBase64Reducida(jpeg(cuadrante(640, 480), exifCon(orientacion))));
        const QImage img = QImage::fromData(salida, "JPEG");
        QCOMPARE(img.size(), esperado);
        const int x = rojo.x() ? img.width() - 10 : 10, y = rojo.y() ? img.height() - 10 : 10;
        QVERIFY(parecido(img.pixel(x, y), Qt::red));
        QVERIFY(parecido(img.pixel(img.width() - 1 - x, img.height() - 1 - y), Qt::blue));
        const ExifLeido exif = exifDe(salida);
        QVERIFY(exif.hay);
        QCOMPARE(exif.marca, kMarca);
        // Orientation 1 (nothing to turn) and an unknown value leave the tag as it was.
        QCOMPARE(exif.orientacion, orientacion == 1 || orientacion == 9);
    }

    // At 512 wide or narrower nothing is turned: the pixels and the EXIF stay as they are.
    void estrechaConservaExif() {
        const QByteArray exif = exifCon(6);
        const QByteArray salida = bytesDe(fotoBase64Reducida(jpeg(cuadrante(512, 300), exif)));
        const QImage img = QImage::fromData(salida, "JPEG");
        QCOMPARE(img.size(), QSize(512, 300));
        QVERIFY(parecido(img.pixel(10, 10), Qt::red));
        QCOMPARE(segmentos(salida).value(0xE1), exif);
    }

    // Transparency goes; the colour under a fully transparent pixel stays.
    void pngConTransparencia() {
        QImage img(600, 400, QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, x < 300 ? qRgba(255, 0, 0, 0) : qRgba(0, 0, 255, 128));
        const QByteArray salida = bytesDe(fotoBase64Reducida(png(img)));
        const QImage r = QImage::fromData(salida, "JPEG");
        QCOMPARE(r.size(), QSize(512, 341));
        QVERIFY(!r.hasAlphaChannel());
        QVERIFY(parecido(r.pixel(50, 200), Qt::red));
        QVERIFY(parecido(r.pixel(460, 200), Qt::blue));
    }

    void sinReducir_data() {
        QTest::addColumn<QByteArray>("entrada");
        const QByteArray foto = jpeg(cuadrante(1024, 768));
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("Registro de asistencia\nlinea dos\n");
        QTest::newRow("JPEG start, then noise")
            << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF") + QByteArray(300, '\x5A');
        QTest::newRow("JPEG cut inside its header") << foto.left(120);
        QTest::newRow("PNG signature only") << QByteArray("\x89PNG\r\n\x1A\n", 8);
        // SOF0 claiming 65000 x 65000: refused before any pixel memory is taken.
        QByteArray enorme = foto;
        const int sof = int(enorme.indexOf("\xFF\xC0"));
        QVERIFY(sof > 0);
        qToBigEndian<quint16>(65000, enorme.data() + sof + 5);
        qToBigEndian<quint16>(65000, enorme.data() + sof + 7);
        QTest::newRow("SOF claiming 65000 x 65000") << enorme;
        // Turned upright, a 4000 x 8 strip would be 512 x 256000: more than a JPEG holds.
        QTest::newRow("strip turned on its side") << jpeg(cuadrante(4000, 8), exifCon(6));
    }
    // Whatever cannot be reduced is stored as the base64 of the input itself.
    void sinReducir() {
        QFETCH(QByteArray, entrada);
        QCOMPARE(fotoBase64Reducida(entrada), QString::fromLatin1(entrada.toBase64()));
    }

    // A photo whose data ends early still gives a photo of the right size.
    void jpegTruncado() {
        const QByteArray foto = jpeg(cuadrante(1024, 768));
        const QByteArray salida = bytesDe(fotoBase64Reducida(foto.left(foto.size() * 6 / 10)));
        QVERIFY(salida != foto.left(foto.size() * 6 / 10));
        const QImage img = QImage::fromData(salida, "JPEG");
        QCOMPARE(img.size(), QSize(512, 384));
        QVERIFY(parecido(img.pixel(10, 10), Qt::red));
    }

    void exifHostil_data() {
        QTest::addColumn<QByteArray>("exif");
        QTest::addColumn<int>("alto");  // 683 when the orientation 6 could still be read
        const Entrada orientacion6{0x0112, 3, 1, corto(6)};
        QTest::newRow("IFD0 beyond the end") << tiff({orientacion6}, 0xFFFFFF00) << 384;
        QTest::newRow("IFD0 at an odd place inside") << tiff({orientacion6}, 3) << 384;
        QTest::newRow("entry count larger than the data") << tiff({orientacion6}, 8, 0xFFFF) << 683;
        QTest::newRow("value offset beyond the end")
            << tiff({{0x010F, 2, 64, {}, 0x7FFFFFF0}, orientacion6}) << 683;
        QTest::newRow("component count overflowing")
            << tiff({{0x010F, 2, 0xFFFFFFFF, {}, 20}, orientacion6}) << 683;
        QTest::newRow("EXIF sub-IFD pointing at IFD0")
            << tiff({{0x8769, 4, 1, QByteArray("\x08\0\0\0", 4)}, orientacion6}) << 683;
        QTest::newRow("orientation of the wrong type")
            << tiff({{0x0112, 2, 4, QByteArray("6\0\0\0", 4)}}) << 384;
        QTest::newRow("header only") << QByteArray("Exif\0\0", 6) << 384;
        QTest::newRow("TIFF header of noise")
            << QByteArray("Exif\0\0MM\x01\x02\xFF\xFF\xFF\xFF", 14) << 384;
    }
    // Malformed EXIF never stops the photo: it is reduced, and its orientation is used only
    // when it can be read.
    void exifHostil() {
        QFETCH(QByteArray, exif);
        QFETCH(int, alto);
        const QByteArray salida = bytesDe(fotoBase64Reducida(jpeg(cuadrante(1024, 768), exif)));
        const QImage img = QImage::fromData(salida, "JPEG");
        QCOMPARE(img.size(), QSize(512, alto));
        if (alto == 683) QVERIFY(!exifDe(salida).orientacion);
    }

    // An APP1 length running past the end of the file is not followed.
    void segmentoMasLargoQueElArchivo() {
        QByteArray foto = jpeg(cuadrante(600, 8), exifCon(6));
        QVERIFY(foto.size() < 0xFFFF);
        qToBigEndian<quint16>(0xFFFF, foto.data() + 4);
        QCOMPARE(fotoBase64Reducida(foto), QString::fromLatin1(foto.toBase64()));
    }
};

QTEST_GUILESS_MAIN(TstFotoReducida)
#include "tst_foto_reducida.moc"
