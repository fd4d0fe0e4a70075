// The engine behind its C interface, started by a launcher without a Qt application (the plain
// X11 host, as the Windows host starts it): the real application module draws the login screen
// inside the launcher's own window, on a virtual display of the test's own.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// After Qt's headers: Xlib's macros would change them. Its names that clash with Qt's go.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#undef None
#undef Bool
#undef Status
#undef Unsorted

namespace {

constexpr QRgb kHostBackground = 0xff00ff;

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

QImage windowImage(Display* display, Window window, int width, int height) {
    XImage* x =
        XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!x) return QImage();
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int c = 0; c < width; ++c) image.setPixel(c, y, QRgb(XGetPixel(x, c, y)) & 0xffffff);
    XDestroyImage(x);
    return image;
}

}  // namespace

class TestX11Host : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loginScreenInsideTheWindow();
    void noModule();

private:
    // An installation in a folder of its own: the launcher and the module's assets; with
    // `withModule`, data/app.so too and what set-up writes (installation file, company).
    bool install(const QTemporaryDir& dir, bool withModule);
    QProcessEnvironment environment(const QTemporaryDir& dir) const;

    QProcess xvfb_;
    QString display_;
};

void TestX11Host::initTestCase() {
    // The display's number comes back on standard output once it is ready.
    xvfb_.start(QStringLiteral("Xvfb"),
                {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    QVERIFY2(xvfb_.waitForStarted(10000), "Xvfb cannot start");
    QTRY_VERIFY_WITH_TIMEOUT(xvfb_.canReadLine(), 20000);
    display_ = QLatin1Char(':') + QString::fromLatin1(xvfb_.readLine()).trimmed();
}

void TestX11Host::cleanupTestCase() {
    xvfb_.terminate();
    xvfb_.waitForFinished(5000);
}

QProcessEnvironment TestX11Host::environment(const QTemporaryDir& dir) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_DATA_HOME", dir.filePath("share"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", dir.path());
    return env;
}

bool TestX11Host::install(const QTemporaryDir& dir, bool withModule) {
    QDir().mkpath(dir.filePath("data/engine_assets/assets"));
    if (!QFile::copy(X11_HOST, dir.filePath("velkaro-x11-host"))) return false;
    for (const QString& asset : QDir(ENGINE_ASSETS "/assets").entryList(QDir::Files))
        QFile::copy(ENGINE_ASSETS "/assets/" + asset,
                    dir.filePath("data/engine_assets/assets/" + asset));
    if (!withModule) return true;
    if (!QFile::copy(APP_MODULE, dir.filePath("data/app.so"))) return false;
    QProcess setup;
    setup.setProcessEnvironment(environment(dir));
    setup.start(SETUP, {"--ini", dir.filePath("data/velkaro.ini"), "--empresa", "prueba"});
    return setup.waitForFinished(60000) && setup.exitCode() == 0;
}

void TestX11Host::loginScreenInsideTheWindow() {
    QTemporaryDir dir;
    QVERIFY(install(dir, true));
    QProcess host;
    host.setProcessEnvironment(environment(dir));
    host.start(dir.filePath("velkaro-x11-host"));
    QTRY_VERIFY_WITH_TIMEOUT(host.canReadLine() || host.state() == QProcess::NotRunning, 30000);
    const QStringList shown = QString::fromLatin1(host.readLine()).trimmed().split(' ');
    QVERIFY2(shown.size() == 3 && shown[0] == "shown",
             qPrintable(shown.join(' ') + host.readAllStandardError()));
    const Window window = shown[1].toULong(nullptr, 16), view = shown[2].toULong(nullptr, 16);

    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(qPrintable(display_)));
    QVERIFY(display);
    // The view is a child of the launcher's window, viewable, filling it, with the focus.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    QVERIFY(XQueryTree(display.get(), view, &root, &parent, &children, &count));
    if (children) XFree(children);
    QCOMPARE(parent, window);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display.get(), view, &attributes);
    QCOMPARE(attributes.map_state, IsViewable);
    QCOMPARE(QRect(attributes.x, attributes.y, attributes.width, attributes.height),
             QRect(0, 0, 1280, 720));
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display.get(), &focus, &revert);
    QCOMPARE(focus, view);

    // Its first frame is on screen: the login screen covers the window's own background.
    QImage image;
    auto drawn = [&] {
        image = windowImage(display.get(), window, 1280, 720);
        QSet<QRgb> colours;
        int background = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                colours.insert(image.pixel(x, y) & 0xffffff);
                background += (image.pixel(x, y) & 0xffffff) == kHostBackground;
            }
        return background == 0 && colours.size() > 100;
    };
    QTRY_VERIFY_WITH_TIMEOUT(drawn(), 10000);
    // The login card: white, in the middle of the window.
    QCOMPARE(image.pixel(640, 360) & 0xffffff, QRgb(0xffffff));
    if (!qEnvironmentVariableIsEmpty("VELKARO_X11_HOST_SHOT"))
        image.save(qEnvironmentVariable("VELKARO_X11_HOST_SHOT"));

    // The view follows the window's size.
    XResizeWindow(display.get(), window, 900, 500);
    XSync(display.get(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(XGetWindowAttributes(display.get(), view, &attributes) &&
                                 attributes.width == 900 && attributes.height == 500,
                             5000);

    // Closing the window ends the launcher, the engine with it.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", 0);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display.get(), "WM_DELETE_WINDOW", 0));
    XSendEvent(display.get(), window, 0, NoEventMask, &close);
    XSync(display.get(), 0);
    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.exitCode() == 0, host.readAllStandardError().constData());
}

void TestX11Host::noModule() {
    QTemporaryDir dir;
    QVERIFY(install(dir, false));
    QProcess host;
    host.setProcessEnvironment(environment(dir));
    host.start(dir.filePath("velkaro-x11-host"));
    QVERIFY(host.waitForFinished(30000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 1);
    QVERIFY(host.readAllStandardOutput().isEmpty());  // never shown
    QVERIFY(host.readAllStandardError().contains("the engine could not be created"));
}

QTEST_GUILESS_MAIN(TestX11Host)
#include "tst_x11_host.moc"
