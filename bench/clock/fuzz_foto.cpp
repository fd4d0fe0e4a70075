// libFuzzer target: photo reduction on any bytes. It must not crash, hang or allocate without
// bound, and its result is always either the input itself or a JPEG at most 512 pixels wide.
#include <turbojpeg.h>

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "foto_reducida.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray salida = QByteArray::fromBase64(fotoBase64Reducida(bytes).toLatin1());
    if (salida == bytes) return 0;
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    const int r =
        tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(salida.constData()),
                            static_cast<unsigned long>(salida.size()), &w, &h, &sub, &cs);
    tjDestroy(tj);
    if (r != 0 || w < 1 || w > 512 || h < 1 || sub != TJSAMP_444) std::abort();
    return 0;
}
