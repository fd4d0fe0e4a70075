// What the printing tests share: a document whose pages tell each other apart, reading a PDF
// back, comparing pages, and answering the print dialog as a user would.
#pragma once

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QTimer>
#include <functional>

inline constexpr int kPaginas = 3;

// A Letter landscape document whose pages tell each other apart: a block in a different place
// on each, and the page's number.
inline QByteArray documentoDePrueba(int paginas = kPaginas) {
    QByteArray bytes;
    QBuffer salida(&bytes);
    salida.open(QIODevice::WriteOnly);
    QPdfWriter escritor(&salida);
    escritor.setResolution(72);
    escritor.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape,
                                       QMarginsF(72, 72, 72, 72), QPageLayout::Point));
    QPainter p(&escritor);
    for (int i = 0; i < paginas; ++i) {
        if (i > 0) escritor.newPage();
        p.fillRect(QRectF(i % kPaginas * 200, 100 + i % kPaginas * 80, 240, 150), Qt::black);
        QFont f;
        f.setPointSize(60);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 648, 100), Qt::AlignRight, QString::number(i + 1));
    }
    p.end();
    return bytes;
}

struct Pdf {
    explicit Pdf(QByteArray datos) : bytes(std::move(datos)), buffer(&bytes) {
        buffer.open(QIODevice::ReadOnly);
        documento.load(&buffer);
    }
    QByteArray bytes;
    QBuffer buffer;
    QPdfDocument documento;
};

inline QByteArray leerArchivo(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A page as grey levels on white paper.
inline QImage gris(QPdfDocument& d, int pagina, QSize tam) {
    QImage papel(tam, QImage::Format_RGB32);
    papel.fill(Qt::white);
    QPainter(&papel).drawImage(0, 0, d.render(pagina, tam));
    return papel.convertToFormat(QImage::Format_Grayscale8);
}

// Mean difference of grey levels, 0 for equal images and 255 for black against white.
inline double diferencia(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 255;
    double suma = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* la = a.constScanLine(y);
        const uchar* lb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) suma += std::abs(int(la[x]) - int(lb[x]));
    }
    return suma / (double(a.width()) * a.height());
}

// Answers the next print dialog from the event loop once it is shown (it is modal).
inline void alAbrirseElDialogo(std::function<void(QPrintDialog*)> respuesta) {
    auto* espera = new QTimer;
    espera->setInterval(10);
    QObject::connect(espera, &QTimer::timeout, [espera, respuesta] {
        auto* d = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) return;
        espera->stop();
        espera->deleteLater();
        respuesta(d);
    });
    espera->start();
}
