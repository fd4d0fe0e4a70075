// A small application module for the engine tests. Its behaviour follows its first argument.
#include <QLabel>
#include <QTimer>
#include <stdexcept>

#include "engine/codec.h"
#include "engine/module.h"

namespace {

// Painting is reported through the messenger, which is held by reference and so must outlive the
// label.
class Root : public QLabel {
public:
    explicit Root(engine::BinaryMessenger& m) : QLabel(QStringLiteral("root")), messenger_(m) {
        setObjectName(QStringLiteral("testRoot"));
    }

protected:
    // The base class draws first, so the message goes out once the label's own painting is done.
    // No reply is asked for.
    void paintEvent(QPaintEvent* e) override {
        QLabel::paintEvent(e);
        messenger_.send(QStringLiteral("test/painted"), QByteArray(), {});
    }

private:
    engine::BinaryMessenger& messenger_;
};

}  // namespace

extern "C" Q_DECL_EXPORT int engine_module_main(engine::ModuleContext* context,
                                                const QStringList& arguments) {
    // With no arguments, value(0) gives an empty string. It matches no mode below and leads to the
    // plain successful start at the end.
    const QString mode = arguments.value(0);
    engine::EncodableList args;
    for (const QString& a : arguments) args.append(a);
    // Both messages go out ahead of the mode checks, so runs that return 1, throw or refuse send
    // them too.
    context->messenger().send(QStringLiteral("test/arguments"), engine::encode(args), {});
    context->messenger().send(QStringLiteral("test/assets"), context->assetsPath().toUtf8(), {});

    if (mode == QLatin1String("return-1")) return 1;
    if (mode == QLatin1String("throw")) throw std::runtime_error("entry exploded");
    if (mode == QLatin1String("fail-sync")) {
        context->reportStartFinished(false, QStringLiteral("refused at once"));
        return 0;
    }
    context->setRootWidget(new Root(context->messenger()));
    if (mode == QLatin1String("ok-then-fail")) {
        // Started, then cannot go on.
        context->reportStartFinished(true, QString());
        // The timer fires after this function has returned, so the lambda holds the context
        // pointer by value. A failure then follows the earlier success, and one more success
        // follows the failure.
        QTimer::singleShot(20, [context] {
            context->reportStartFinished(false, QStringLiteral("store refused"));
            context->reportStartFinished(true, QString());
        });
        return 0;
    }
    if (mode == QLatin1String("async-ok") || mode == QLatin1String("async-fail")) {
        const bool ok = mode == QLatin1String("async-ok");
        // The outcome is copied into the lambda: async-ok reports true with no text, async-fail
        // reports false with "store refused".
        QTimer::singleShot(20, [context, ok] {
            context->reportStartFinished(ok, ok ? QString() : QStringLiteral("store refused"));
        });
        return 0;
    }
    context->reportStartFinished(true, QString());
    return 0;
}

// Exported under another name: a module whose default entry is missing.
extern "C" Q_DECL_EXPORT int other_entry(engine::ModuleContext* context, const QStringList&) {
    context->setRootWidget(new QLabel(QStringLiteral("other")));
    context->reportStartFinished(true, QString());
    return 0;
}
