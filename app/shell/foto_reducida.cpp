#include "foto_reducida.h"

#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kAnchoMaximo = 512;
constexpr int kCalidad = 72;
// Largest source accepted, in pixels: beyond any camera, and a bound on what hostile headers
// can make the decoder walk through.
constexpr qint64 kPixelesMaximos = qint64(1) << 28;
// Largest side of a JPEG.
constexpr int kLadoJpegMaximo = 65535;
// Largest payload of one JPEG marker segment.
constexpr qsizetype kSegmentoMaximo = 65533;

const char kCabeceraExif[] = {'E', 'x', 'i', 'f', 0, 0};

// Pixels in RGB order, 3 bytes each, rows `paso` bytes apart.
struct Pixeles {
    std::vector<uint8_t> datos;
    int ancho = 0;
    int alto = 0;
    qsizetype paso = 0;
};

// What the decoders give: the pixels, the size of the image as stored (before any scaled
// decode), its EXIF orientation and its EXIF segment.
struct Decodificada {
    Pixeles pixeles;
    int anchoOriginal = 0;
    int altoOriginal = 0;
};

struct Exif {
    QByteArray segmento;  // the APP1 payload, "Exif\0\0" first
    int orientacion = 1;
};

quint16 be16(const uchar* p) {
    return quint16((p[0] << 8) | p[1]);
}

bool esJpeg(const QByteArray& b) {
    return b.size() >= 3 && uchar(b[0]) == 0xFF && uchar(b[1]) == 0xD8 && uchar(b[2]) == 0xFF;
}

qint64 limiteMemoria() {
    const int mb = QImageReader::allocationLimit();
    return mb > 0 ? qint64(mb) * 1024 * 1024 : qint64(256) * 1024 * 1024;
}

// The payload of the first EXIF APP1 segment of a JPEG, found among the segments before the
// image data; empty when there is none. Every length is checked against the bytes.
QByteArray segmentoExif(const QByteArray& jpeg) {
    const auto* d = reinterpret_cast<const uchar*>(jpeg.constData());
    const qsizetype n = jpeg.size();
    qsizetype i = 2;
    while (i + 4 <= n) {
        if (d[i] != 0xFF) return {};
        const uchar marca = d[i + 1];
        if (marca == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marca == 0xD9 || marca == 0xDA) return {};  // end of image, start of scan
        if (marca == 0x01 || (marca >= 0xD0 && marca <= 0xD7)) {
            i += 2;
            continue;
        }
        const qsizetype largo = be16(d + i + 2);
        if (largo < 2 || i + 2 + largo > n) return {};
        const qsizetype carga = largo - 2;
        if (marca == 0xE1 && carga >= qsizetype(sizeof kCabeceraExif) &&
            std::memcmp(d + i + 4, kCabeceraExif, sizeof kCabeceraExif) == 0)
            return jpeg.mid(i + 4, carga);
        i += 2 + largo;
    }
    return {};
}

struct BorrarExif {
    void operator()(ExifData* e) const { exif_data_unref(e); }
};
using ExifPtr = std::unique_ptr<ExifData, BorrarExif>;

// Loads the segment with libexif keeping every tag as it was found.
ExifPtr cargarExif(const QByteArray& segmento) {
    ExifPtr datos(exif_data_new());
    if (!datos) return nullptr;
    exif_data_unset_option(datos.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(datos.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(datos.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(datos.get(), reinterpret_cast<const uchar*>(segmento.constData()),
                        unsigned(segmento.size()));
    return datos;
}

ExifEntry* entradaOrientacion(ExifData* datos) {
    ExifContent* ifd0 = datos->ifd[EXIF_IFD_0];
    return ifd0 ? exif_content_get_entry(ifd0, EXIF_TAG_ORIENTATION) : nullptr;
}

Exif leerExif(const QByteArray& jpeg) {
    Exif exif;
    exif.segmento = segmentoExif(jpeg);
    if (exif.segmento.isEmpty()) return exif;
    const ExifPtr datos = cargarExif(exif.segmento);
    if (!datos) return exif;
    const ExifEntry* e = entradaOrientacion(datos.get());
    if (e && e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->data && e->size >= 2) {
        const int o = exif_get_short(e->data, exif_data_get_byte_order(datos.get()));
        if (o >= 1 && o <= 8) exif.orientacion = o;
    }
    return exif;
}

// The segment without its orientation tag, written again by libexif; when it no longer fits
// one marker segment the thumbnail goes, and failing that the EXIF is left out.
QByteArray exifSinOrientacion(const QByteArray& segmento) {
    const ExifPtr datos = cargarExif(segmento);
    if (!datos) return {};
    if (ExifEntry* e = entradaOrientacion(datos.get()))
        exif_content_remove_entry(datos->ifd[EXIF_IFD_0], e);
    for (int intento = 0; intento < 2; ++intento) {
        uchar* buf = nullptr;
        unsigned int largo = 0;
        exif_data_save_data(datos.get(), &buf, &largo);
        QByteArray salida;
        if (buf && largo <= kSegmentoMaximo)
            salida = QByteArray(reinterpret_cast<char*>(buf), largo);
        std::free(buf);
        if (!salida.isEmpty()) return salida;
        if (!datos->data) break;
        std::free(datos->data);
        datos->data = nullptr;
        datos->size = 0;
    }
    return {};
}

struct BorrarTj {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjPtr = std::unique_ptr<void, BorrarTj>;

int anchoOrientado(int ancho, int alto, int orientacion) {
    return orientacion >= 5 ? alto : ancho;
}

// JPEG by libjpeg-turbo, at full size: a decoder's reduced scales average neighbouring pixels,
// and the reduction samples the stored pixels themselves.
std::optional<Decodificada> decodificarJpeg(const QByteArray& bytes, bool* paraQt) {
    *paraQt = false;
    TjPtr tj(tjInitDecompress());
    if (!tj) return std::nullopt;
    const auto* datos = reinterpret_cast<const uchar*>(bytes.constData());
    const auto largo = static_cast<unsigned long>(bytes.size());
    int ancho = 0, alto = 0, submuestreo = 0, espacio = 0;
    if (tjDecompressHeader3(tj.get(), datos, largo, &ancho, &alto, &submuestreo, &espacio) != 0)
        return std::nullopt;
    // CMYK and YCCK cannot be decoded to RGB here; Qt's reader converts them. Nothing else
    // goes on to it: it decodes with the same library, without the limit on progressive scans.
    *paraQt = espacio == TJCS_CMYK || espacio == TJCS_YCCK;
    if (*paraQt || ancho <= 0 || alto <= 0 || qint64(ancho) * alto > kPixelesMaximos)
        return std::nullopt;

    Decodificada d;
    d.anchoOriginal = ancho;
    d.altoOriginal = alto;
    Pixeles& p = d.pixeles;
    p.ancho = ancho;
    p.alto = alto;
    p.paso = qsizetype(p.ancho) * 3;
    if (qint64(p.paso) * p.alto > limiteMemoria()) return std::nullopt;
    p.datos.resize(size_t(p.paso) * size_t(p.alto));
    // Warnings (extra bytes, a truncated end) leave a usable image, as other readers take it.
    if (tjDecompress2(tj.get(), datos, largo, p.datos.data(), p.ancho, int(p.paso), p.alto,
                      TJPF_RGB, TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(tj.get()) != TJERR_WARNING)
        return std::nullopt;
    return d;
}

// Every other format, and CMYK or YCCK JPEG, by Qt's readers.
std::optional<Decodificada> decodificarConQt(const QByteArray& bytes) {
    QByteArray copia = bytes;
    QBuffer buffer(&copia);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader lector(&buffer);
    lector.setAutoTransform(false);
    lector.setDecideFormatFromContent(true);
    const QImage leida = lector.read();
    if (leida.isNull()) return std::nullopt;
    // Colour channels as stored, alpha dropped: non-premultiplied ARGB first.
    const QImage argb = leida.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull()) return std::nullopt;
    Decodificada d;
    d.anchoOriginal = argb.width();
    d.altoOriginal = argb.height();
    Pixeles& p = d.pixeles;
    p.ancho = argb.width();
    p.alto = argb.height();
    p.paso = qsizetype(p.ancho) * 3;
    if (qint64(p.paso) * p.alto > limiteMemoria()) return std::nullopt;
    p.datos.resize(size_t(p.paso) * size_t(p.alto));
    for (int y = 0; y < p.alto; ++y) {
        const auto* origen = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uint8_t* destino = p.datos.data() + qsizetype(y) * p.paso;
        for (int x = 0; x < p.ancho; ++x) {
            *destino++ = uint8_t(qRed(origen[x]));
            *destino++ = uint8_t(qGreen(origen[x]));
            *destino++ = uint8_t(qBlue(origen[x]));
        }
    }
    return d;
}

// The image turned by `orientacion` and sampled by nearest neighbour to `ancho` × `alto`.
// Each result pixel takes the source pixel under its centre.
Pixeles orientarYEscalar(const Pixeles& src, int orientacion, int ancho, int alto) {
    const bool girada = orientacion >= 5;
    const int anchoO = girada ? src.alto : src.ancho;  // the source as shown
    const int altoO = girada ? src.ancho : src.alto;
    // Byte offset of shown pixel (X, Y) in the stored rows: c0 + ax * X + ay * Y.
    const qsizetype px = 3, fila = src.paso;
    const qsizetype ultimaX = qsizetype(src.ancho - 1) * px;
    const qsizetype ultimaY = qsizetype(src.alto - 1) * fila;
    struct Paso {
        qsizetype c0, ax, ay;
    };
    const Paso pasos[9] = {
        {0, px, fila},                    // (unused)
        {0, px, fila},                    // 1: as stored
        {ultimaX, -px, fila},             // 2: mirrored
        {ultimaX + ultimaY, -px, -fila},  // 3: turned 180
        {ultimaY, px, -fila},             // 4: flipped
        {0, fila, px},                    // 5: transposed
        {ultimaY, -fila, px},             // 6: turned 90 clockwise
        {ultimaX + ultimaY, -fila, -px},  // 7: transverse
        {ultimaX, fila, -px},             // 8: turned 90 counter-clockwise
    };
    const auto [c0, ax, ay] = pasos[orientacion >= 1 && orientacion <= 8 ? orientacion : 1];
    std::vector<qsizetype> columnas(static_cast<size_t>(ancho));
    for (int x = 0; x < ancho; ++x)
        columnas[size_t(x)] =
            ax * qMin<qint64>(anchoO - 1, (qint64(2 * x + 1) * anchoO) / (2 * ancho));
    Pixeles out;
    out.ancho = ancho;
    out.alto = alto;
    out.paso = qsizetype(ancho) * 3;
    out.datos.resize(size_t(out.paso) * size_t(alto));
    for (int y = 0; y < alto; ++y) {
        const qint64 yo = qMin<qint64>(altoO - 1, (qint64(2 * y + 1) * altoO) / (2 * alto));
        const uint8_t* base = src.datos.data() + c0 + ay * yo;
        uint8_t* destino = out.datos.data() + qsizetype(y) * out.paso;
        for (int x = 0; x < ancho; ++x) {
            const uint8_t* s = base + columnas[size_t(x)];
            destino[0] = s[0];
            destino[1] = s[1];
            destino[2] = s[2];
            destino += 3;
        }
    }
    return out;
}

// Baseline JPEG, quality 72 (the standard tables scaled to 56 %), 4:4:4, with the EXIF
// segment after the JFIF header.
QByteArray codificarJpeg(const Pixeles& p, const QByteArray& exif) {
    TjPtr tj(tjInitCompress());
    if (!tj) return {};
    uchar* buf = nullptr;
    unsigned long largo = 0;
    const int r = tjCompress2(tj.get(), p.datos.data(), p.ancho, int(p.paso), p.alto, TJPF_RGB,
                              &buf, &largo, TJSAMP_444, kCalidad, 0);
    QByteArray jpeg;
    if (r == 0 && buf && largo >= 4)
        jpeg = QByteArray(reinterpret_cast<char*>(buf), qsizetype(largo));
    tjFree(buf);
    if (jpeg.isEmpty() || exif.isEmpty() || exif.size() > kSegmentoMaximo) return jpeg;

    const auto* d = reinterpret_cast<const uchar*>(jpeg.constData());
    qsizetype pos = 2;
    if (d[2] == 0xFF && d[3] == 0xE0 && jpeg.size() >= 6) pos = 4 + be16(d + 4);
    if (pos > jpeg.size()) return jpeg;
    QByteArray app1;
    app1.reserve(exif.size() + 4);
    app1.append(char(0xFF)).append(char(0xE1));
    app1.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xFF));
    app1.append(exif);
    jpeg.insert(pos, app1);
    return jpeg;
}

QByteArray reducir(const QByteArray& bytes) {
    Exif exif;
    std::optional<Decodificada> d;
    bool conQt = true;
    if (esJpeg(bytes)) {
        exif = leerExif(bytes);
        d = decodificarJpeg(bytes, &conQt);
    }
    if (!d && conQt) d = decodificarConQt(bytes);
    if (!d) return {};

    if (d->anchoOriginal <= kAnchoMaximo) return codificarJpeg(d->pixeles, exif.segmento);

    const int anchoO = anchoOrientado(d->anchoOriginal, d->altoOriginal, exif.orientacion);
    const int altoO = anchoOrientado(d->altoOriginal, d->anchoOriginal, exif.orientacion);
    const int alto =
        int(qMax<qint64>(1, (qint64(altoO) * 2 * kAnchoMaximo + anchoO) / (2 * anchoO)));
    // A narrow strip turned on its side grows tall: beyond what a JPEG can hold, or the memory
    // any photo needs, it is not reduced.
    if (alto > kLadoJpegMaximo || qint64(alto) * kAnchoMaximo * 3 > limiteMemoria()) return {};
    const Pixeles reducida = orientarYEscalar(d->pixeles, exif.orientacion, kAnchoMaximo, alto);
    d.reset();
    const QByteArray exifSalida =
        exif.orientacion == 1 ? exif.segmento : exifSinOrientacion(exif.segmento);
    return codificarJpeg(reducida, exifSalida);
}

}  // namespace

QString fotoBase64Reducida(const QByteArray& bytes) {
    QByteArray jpeg;
    try {
        if (!bytes.isEmpty()) jpeg = reducir(bytes);
    } catch (...) {
        jpeg.clear();
    }
    return QString::fromLatin1((jpeg.isEmpty() ? bytes : jpeg).toBase64());
}
