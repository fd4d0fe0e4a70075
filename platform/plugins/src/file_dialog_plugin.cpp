/*
 * Lets the user choose an image file and answers the call with its bytes, reduced to a maximum
 * width and encoded as JPEG. pickImage checks the arguments and opens a dialog without blocking;
 * finish takes its outcome and starts readAndReduce on a worker, and a future watcher brings the
 * result back for the answer. One Job carries the pick from the dialog to the answer, and while it
 * exists another call gets "busy". A file that cannot be decoded is returned as it was read.
 */
#include "plugins/file_dialog_plugin.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

#include "engine/channels.h"
#include "engine/engine.h"
#include "plugins/names.h"
#include "plugins/registration.h"

namespace plugins {

namespace {

// What a worker makes of the chosen file.
struct Picked {
    // Empty whenever error is set; otherwise the new JPEG or the file's own bytes.
    QByteArray bytes;
    QString error;  // "read-failed" or "encode-failed" with `message`
    QString message;
};

QString nameFilter() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format).toLower());
    // Format names that differ only in case become equal once lowered.
    patterns.removeDuplicates();
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// Runs on a worker thread.
Picked readAndReduce(const QString& path, int maxWidth, int quality) {
    Picked out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("read-failed");
        out.message = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return out;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        out.error = QStringLiteral("read-failed");
        out.message = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return out;
    }

    // The buffer reads from bytes in place, so bytes may be moved out only when the reader is no
    // longer used.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    QSize size = reader.size();
    if (!reader.canRead() || !size.isValid()) {
        out.bytes = std::move(bytes);
        return out;
    }
    // The width after the EXIF turn: a quarter turn swaps the sides.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) size.transpose();
    // Example: a stored 4000x3000 picture with a quarter turn has size 3000x4000 here. With
    // maxWidth 1000 the target is 1000x1333 and the size asked of the decoder 1333x1000. The
    // height is computed in 64 bits, as the product can exceed an int, and is at least 1: 5000x2
    // would otherwise give 2*1000/5000 = 0. A picture that is narrow enough keeps its size but is
    // still encoded again.
    const bool reduce = size.width() > maxWidth;
    QSize target = size;
    if (reduce)
        target = QSize(maxWidth, std::max(1, int(qint64(size.height()) * maxWidth / size.width())));
    // Decoded at the reduced size where the format can (JPEG scales while it decodes); the
    // scaled size is of the stored, unturned picture.
    if (reduce) {
        QSize stored = target;
        // Rotate90 is a single bit that is also set in the 270 degree turn, so this test covers
        // both.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) stored.transpose();
        if (reader.supportsOption(QImageIOHandler::ScaledSize)) reader.setScaledSize(stored);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        out.bytes = std::move(bytes);
        return out;
    }
    // Reached at full size when the format cannot scale while decoding. The target already has the
    // right proportions, so the aspect ratio need not be kept again.
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // JPEG has no transparency, so the picture is laid on white first.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        // The temporary painter ends with this statement, so the drawing is complete before flat
        // is used.
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    QBuffer jpeg(&out.bytes);
    jpeg.open(QIODevice::WriteOnly);
    QImageWriter writer(&jpeg, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        // A failed write may have left part of a JPEG behind.
        out.bytes.clear();
        out.error = QStringLiteral("encode-failed");
        out.message = writer.errorString();
    }
    return out;
}

class FileDialogPlugin : public QObject {
public:
    explicit FileDialogPlugin(engine::PluginRegistrar* registrar) : QObject(registrar) {
        engine::MethodChannel(registrar->messenger(), kFileDialogChannel)
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, engine::MethodResult result) {
                    if (call.method == QLatin1String("pickImage"))
                        pickImage(call.arguments, std::move(result));
                    else
                        result.notImplemented();
                });
    }
    // A file being read is waited for; an open dialog goes. The call is answered "abandoned".
    ~FileDialogPlugin() override {
        if (job_) {
            // A default QFuture counts as finished, so this returns at once while the dialog is
            // still open.
            job_->reading.waitForFinished();
            delete job_->dialog;
        }
        // Deleting an open dialog fires its destroyed handler, which may have emptied job_
        // already; a second reset does nothing.
        job_.reset();
    }

private:
    struct Job {
        explicit Job(engine::MethodResult r) : result(std::move(r)) {}
        engine::MethodResult result;
        int maxWidth = 0;
        int quality = 0;
        QPointer<QFileDialog> dialog;
        // Valid only once finish has started the worker; the destroyed handler uses that to tell
        // whether an answer is still to come.
        QFuture<Picked> reading;
        quint64 serial = 0;
    };

    void pickImage(const engine::Encodable& arguments, engine::MethodResult result) {
        const engine::Encodable width = arguments.value(QStringLiteral("maxWidth"));
        const engine::Encodable quality = arguments.value(QStringLiteral("quality"));
        if (width.kind() != engine::Encodable::Kind::Int || width.toInt() < 1 ||
            quality.kind() != engine::Encodable::Kind::Int || quality.toInt() < 1 ||
            quality.toInt() > 100) {
            result.error(QStringLiteral("invalid-argument"),
                         QStringLiteral("pickImage needs a maxWidth of 1 or more and a quality "
                                        "from 1 to 100"));
            return;
        }
        if (job_) {
            result.error(QStringLiteral("busy"), QStringLiteral("an image pick is under way"));
            return;
        }
        auto job = std::make_unique<Job>(std::move(result));
        // The cap of 65536 makes the value fit an int: a maxWidth of 100000 becomes 65536.
        job->maxWidth = int(std::min<qint64>(width.toInt(), 1 << 16));
        job->quality = int(quality.toInt());
        auto* dialog = new QFileDialog(QApplication::activeWindow());
        dialog->setObjectName(QStringLiteral("imageFileDialog"));
        dialog->setWindowTitle(QStringLiteral("Open image"));
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setNameFilter(nameFilter());
        dialog->setWindowModality(Qt::ApplicationModal);
        job->dialog = dialog;
        job->serial = ++serial_;
        const quint64 serial = job->serial;
        // The serial ties the handler to its own pick, so a late signal from an older dialog
        // leaves a newer job alone.
        connect(dialog, &QDialog::finished, this, [this, serial](int code) {
            if (job_ && job_->serial == serial) finish(code);
        });
        // A dialog can vanish without finishing, for instance with its parent window. The job is
        // dropped then, or later calls would stay "busy".
        connect(dialog, &QObject::destroyed, this, [this, serial] {
            if (job_ && job_->serial == serial && !job_->reading.isValid()) job_.reset();
        });
        job_ = std::move(job);
        dialog->open();
    }

    void finish(int code) {
        QFileDialog* dialog = job_->dialog;
        const QStringList files = dialog->selectedFiles();
        // Disconnected first, so the coming deletion does not reach the destroyed handler. The
        // deletion is deferred because this runs inside the dialog's own finished signal.
        dialog->disconnect(this);
        dialog->deleteLater();
        job_->dialog.clear();
        if (code != QDialog::Accepted || files.isEmpty()) {
            // Taken out of job_ before the answer, so a new pick can start at once. A cancelled
            // dialog is a success without a value.
            std::unique_ptr<Job> job = std::move(job_);
            job->result.success();
            return;
        }
        auto* watcher = new QFutureWatcher<Picked>(this);
        // Connected before setFuture below, so a worker that finishes quickly is not missed.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            std::unique_ptr<Job> job = std::move(job_);
            const Picked picked = job->reading.result();
            if (picked.error.isEmpty())
                job->result.success(picked.bytes);
            else
                job->result.error(picked.error, picked.message);
        });
        // The worker gets copies and touches neither the job nor the plug-in.
        const QString path = files.first();
        const int maxWidth = job_->maxWidth;
        const int quality = job_->quality;
        job_->reading = QtConcurrent::run(
            [path, maxWidth, quality] { return readAndReduce(path, maxWidth, quality); });
        watcher->setFuture(job_->reading);
    }

    // Null when no pick is under way.
    std::unique_ptr<Job> job_;
    quint64 serial_ = 0;
};

}  // namespace

void registerFileDialogPlugin(engine::PluginRegistrar* registrar) {
    new FileDialogPlugin(registrar);
}

}  // namespace plugins

// The plug-in's entry point (plugins/registration.h).
extern "C" PLUGIN_REGISTRATION_EXPORT void FileDialogPluginRegisterWithRegistrar(
    EnginePluginRegistrarRef registrar) {
    plugins::registerFileDialogPlugin(engine::registrarOf(registrar));
}
