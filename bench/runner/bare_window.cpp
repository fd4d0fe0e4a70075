// The baseline: a bare Qt program with an empty 1280 x 720 window. It marks its first frame as
// velkaro's launcher does: the window's content drawn once while the window is still hidden,
// on the event loop's first turn, then the window shown and the marker printed.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("bare"));
    w.move(10, 10);
    w.resize(1280, 720);
    QTimer::singleShot(0, &w, [&w] {
        const qreal dpr = w.devicePixelRatioF();
        QImage image((QSizeF(w.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        w.render(&image);
        w.showNormal();
        std::puts("velkaro: first frame");
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    return app.exec();
}
