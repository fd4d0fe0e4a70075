// fotoBase64Reducida on a 12-megapixel camera JPEG and on a phone-sized one, against the same
// work done with libjpeg-turbo alone in the same run: decode, nearest-neighbour resize to 512
// wide, encode at quality 72 with 4:4:4. Both decode the whole picture at full size: the
// reduction samples the stored pixels themselves.
#include <turbojpeg.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/summary.h"
#include "foto_reducida.h"

namespace {

QByteArray comprimir(const std::vector<unsigned char>& px, int ancho, int alto, int submuestreo,
                     int calidad) {
    tjhandle tj = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long largo = 0;
    tjCompress2(tj, px.data(), ancho, 0, alto, TJPF_RGB, &buf, &largo, submuestreo, calidad, 0);
    QByteArray jpeg(reinterpret_cast<char*>(buf), qsizetype(largo));
    tjFree(buf);
    tjDestroy(tj);
    return jpeg;
}

// Photo-like content: smooth light and shade with sensor noise, so that the entropy coder
// has about as much to do as on a camera picture. Encoded the way cameras do: quality 92,
// 4:2:0, with an EXIF segment.
QByteArray fotoDePrueba(int ancho, int alto) {
    std::vector<unsigned char> px(size_t(ancho) * alto * 3);
    QRandomGenerator rng(7);
    for (int y = 0; y < alto; ++y)
        for (int x = 0; x < ancho; ++x) {
            unsigned char* p = &px[(size_t(y) * ancho + x) * 3];
            const int ruido = int(rng.bounded(24)) - 12;
            p[0] = uchar(std::clamp(80 + 120 * x / ancho + ruido, 0, 255));
            p[1] = uchar(std::clamp(60 + 150 * y / alto + ruido, 0, 255));
            p[2] = uchar(std::clamp(((x / 37 + y / 53) % 7) * 30 + ruido, 0, 255));
        }
    QByteArray jpeg = comprimir(px, ancho, alto, TJSAMP_420, 92);
    // Little-endian TIFF with Make and Orientation 1.
    const QByteArray exif(
        "Exif\0\0II*\0\x08\0\0\0\x02\0"
        "\x0F\x01\x02\0\x0B\0\0\0\x26\0\0\0"
        "\x12\x01\x03\0\x01\0\0\0\x01\0\0\0"
        "\0\0\0\0VelkaroCam\0",
        6 + 8 + 2 + 24 + 4 + 11);
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xFF)).append(exif);
    jpeg.insert(2, app1);
    return jpeg;
}

// The baseline: libjpeg-turbo alone.
QByteArray baseline(const QByteArray& jpeg) {
    tjhandle d = tjInitDecompress();
    const auto* datos = reinterpret_cast<const unsigned char*>(jpeg.constData());
    int w = 0, h = 0, sub = 0, cs = 0;
    tjDecompressHeader3(d, datos, jpeg.size(), &w, &h, &sub, &cs);
    const int sw = w, sh = h;
    std::vector<unsigned char> src(size_t(sw) * sh * 3);
    tjDecompress2(d, datos, jpeg.size(), src.data(), sw, 0, sh, TJPF_RGB, TJFLAG_LIMITSCANS);
    tjDestroy(d);

    const int dw = 512, dh = int((qint64(h) * 2 * dw + w) / (2 * w));
    std::vector<unsigned char> dst(size_t(dw) * dh * 3);
    std::vector<int> cols(dw);
    for (int x = 0; x < dw; ++x) cols[x] = int(qint64(2 * x + 1) * sw / (2 * dw)) * 3;
    for (int y = 0; y < dh; ++y) {
        const unsigned char* fila = &src[size_t(qint64(2 * y + 1) * sh / (2 * dh)) * sw * 3];
        unsigned char* out = &dst[size_t(y) * dw * 3];
        for (int x = 0; x < dw; ++x, out += 3) std::copy_n(fila + cols[x], 3, out);
    }
    return comprimir(dst, dw, dh, TJSAMP_444, 72);
}

double ms(QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

void medir(const char* nombre, int ancho, int alto, int vueltas) {
    const QByteArray jpeg = fotoDePrueba(ancho, alto);
    std::vector<double> nuestro, base, ratio;
    qsizetype control = 0;
    fotoBase64Reducida(jpeg);  // warm-up
    baseline(jpeg);
    for (int i = 0; i < vueltas; ++i) {
        QElapsedTimer t;
        t.start();
        control += fotoBase64Reducida(jpeg).size();
        nuestro.push_back(ms(t));
        t.start();
        control += baseline(jpeg).size();
        base.push_back(ms(t));
        ratio.push_back(nuestro.back() / base.back());
    }
    const Summary n = summarize(nuestro), b = summarize(base), r = summarize(ratio);
    std::printf("%s: %dx%d, %.1f MB JPEG, %d runs (min / median / max)\n", nombre, ancho, alto,
                jpeg.size() / 1e6, vueltas);
    std::printf("  fotoBase64Reducida               %8.2f %8.2f %8.2f ms\n", n.min, n.median,
                n.max);
    std::printf("  libjpeg-turbo baseline           %8.2f %8.2f %8.2f ms\n", b.min, b.median,
                b.max);
    std::printf("  ratio to the baseline            %8.3f %8.3f %8.3f   (target <= 1.3)\n", r.min,
                r.median, r.max);
    if (control == 0) std::printf("  (no output)\n");
}

}  // namespace

int main() {
    medir("12-megapixel camera photo", 4000, 3000, 15);
    medir("phone-sized photo", 1280, 960, 41);
    return 0;
}
