// velkaro: the Linux launcher of the application module.
#include <QApplication>
#include <QFileInfo>
#include <QStringDecoder>
#include <cstdio>

#include "engine_window.h"

namespace {

// An argument as UTF-8 text; one that is not valid UTF-8 becomes the empty text.
std::string argumentUtf8(const char* bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(QByteArrayView(bytes));
    return decoder.hasError() ? std::string() : text.toStdString();
}

}  // namespace

int main(int argc, char* argv[]) {
    // With TZ unset, the C library looks at /etc/localtime again on every conversion to local
    // time, which makes reading a month of punches several times slower. Naming the same file
    // explicitly keeps the machine's zone and lets the library read it once. Set before any
    // thread starts.
    if (qEnvironmentVariableIsEmpty("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");

    // The module's arguments, taken before Qt reads its own options out of argv.
    LauncherProject project;
    for (int i = 1; i < argc; ++i) project.entryArguments.push_back(argumentUtf8(argv[i]));

    QApplication app(argc, argv);

    // Relative to the executable's folder, where the installation puts "data".
    const std::string data = "data";
    project.assetsPath = data + "/engine_assets";
    project.icuDataPath = data + "/icudtl.dat";
    project.appModulePath = data + "/app.so";

    EngineWindow window(std::move(project));
    const bool benchMarker = qEnvironmentVariableIntValue("VELKARO_BENCH_FIRST_FRAME") == 1;
    QObject::connect(&window, &EngineWindow::firstFrameShown, [benchMarker] {
        if (benchMarker) {
            std::fputs("velkaro: first frame\n", stdout);
            std::fflush(stdout);
        }
    });
    QObject::connect(&window, &EngineWindow::engineFailed, [&window] {
        std::fprintf(stderr, "velkaro: the engine failed to start: %s\n",
                     qPrintable(window.error()));
        QCoreApplication::exit(1);
    });
    if (!window.open(QStringLiteral("velkaro"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "velkaro: the engine could not be created: %s\n",
                     qPrintable(window.error()));
        return 1;
    }
    return app.exec();
}
