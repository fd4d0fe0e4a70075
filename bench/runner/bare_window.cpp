// The baseline: a bare Qt program that shows an empty 1280 × 720 window and prints a marker
// once it has been painted.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

class Bare : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        if (done_) return;
        done_ = true;
        std::puts("velkaro: first frame");
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    bool done_ = false;
};

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Bare w;
    w.setWindowTitle(QStringLiteral("bare"));
    w.move(10, 10);
    w.resize(1280, 720);
    w.show();
    return app.exec();
}
