// An application module for the launcher tests. It writes what it saw to the file named by
// VELKARO_TEST_REPORT (one "key=value" a line), then closes the window. VELKARO_TEST_MODE:
// "ok" (default), "fail-sync" (the entry returns 1), "fail-async" (the start fails later).
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "engine/channels.h"
#include "engine/module.h"

namespace {

// Shared by the entry, Root's paint event and the timers, which append in the order things happen.
// Nothing reaches the disk before writeReport().
QStringList report;

// Null when no top-level widget has that object name; the callers count null as "not visible".
QWidget* launcherWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("engineWindow")) return w;
    return nullptr;
}

// Writes the whole list over any earlier content. A file that cannot be opened is passed over
// silently, so the reader then finds no report.
void writeReport() {
    QFile f(qEnvironmentVariable("VELKARO_TEST_REPORT"));
    if (f.open(QIODevice::WriteOnly)) f.write(report.join(QLatin1Char('\n')).toUtf8() + '\n');
}

class Root : public QLabel {
public:
    Root() : QLabel(QStringLiteral("launcher test")) { setObjectName(QStringLiteral("launcherRoot")); }

protected:
    void paintEvent(QPaintEvent* e) override {
        QLabel::paintEvent(e);
        // Repaints add no line: what matters is whether the window was already on screen when the
        // content was first drawn.
        if (!painted_) {
            painted_ = true;
            QWidget* w = launcherWindow();
            report << QStringLiteral("visibleAtFirstPaint=%1").arg(w && w->isVisible());
        }
    }

private:
    bool painted_ = false;
};

}  // namespace

extern "C" Q_DECL_EXPORT int engine_module_main(engine::ModuleContext* context,
                                                const QStringList& arguments) {
    const QString mode = qEnvironmentVariable("VELKARO_TEST_MODE", QStringLiteral("ok"));
    report << QStringLiteral("argc=%1").arg(arguments.size());
    // The brackets keep an empty argument recognisable: it reads "arg2=[]".
    for (int i = 0; i < arguments.size(); ++i) report << QStringLiteral("arg%1=[%2]").arg(i).arg(arguments[i]);
    QWidget* window = launcherWindow();
    report << QStringLiteral("visibleAtEntry=%1").arg(window && window->isVisible());
    if (mode == QLatin1String("fail-sync")) {
        writeReport();
        return 1;
    }
    // Set after the fail-sync return, so an entry that fails hands over no widget.
    context->setRootWidget(new Root);
    if (mode == QLatin1String("fail-async")) {
        // The entry returns 0 first; the failure follows from the event loop 10 ms later, and only
        // then is the report written.
        QTimer::singleShot(10, [context] {
            context->reportStartFinished(false, QStringLiteral("the store is gone"));
            writeReport();
        });
        return 0;
    }
    // The plug-ins are registered by the time the start finishes: ask the cloud core.
    QTimer::singleShot(10, [context] {
        // The one handler that records anything takes an error, so a call that succeeded would
        // leave no locationReply line.
        engine::MethodChannel(context->messenger(), QStringLiteral("velkaro/location"))
            .invokeMethod(QStringLiteral("x"), {}, {}, [](const engine::MethodError& e) {
                report << QStringLiteral("locationReply=%1").arg(e.code);
            });
        context->reportStartFinished(true, QString());
    });
    auto* poll = new QTimer;
    // Looks every 5 ms until the window is visible, then stops itself, so the geometry is recorded
    // once.
    QObject::connect(poll, &QTimer::timeout, [poll] {
        QWidget* w = launcherWindow();
        if (!w || !w->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        report << QStringLiteral("title=%1").arg(w->windowTitle())
               << QStringLiteral("pos=%1,%2").arg(w->x()).arg(w->y())
               << QStringLiteral("size=%1x%2").arg(w->width()).arg(w->height())
               << QStringLiteral("state=%1").arg(int(w->windowState()));
        // Leaves 20 ms for late lines such as locationReply. With `w` as context the shot is
        // dropped if the window dies first. The report is written before close(), since closing
        // the last window can end the event loop.
        QTimer::singleShot(20, w, [w] {
            writeReport();
            w->close();
        });
    });
    poll->start(5);
    return 0;
}
