#include "plugins/printing_plugin.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFutureWatcher>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <vector>
#ifdef VELKARO_CUPS
#include <cups/cups.h>
#endif

#include "engine/channels.h"
#include "engine/engine.h"
#include "plugins/names.h"
#include "plugins/registration.h"

namespace plugins {

namespace {

// Pages are rendered no finer than this, whatever the printer's resolution: sharp text on
// paper, and a landscape Letter page stays near 34 MB of pixels.
constexpr int kMaxRenderDpi = 300;

// A file name made of the job name: letters, digits, blanks, '-' and '_' only.
QString fileNameFor(const QString& jobName) {
    QString name;
    for (const QChar c : jobName.trimmed())
        name += c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') ||
                        c == QLatin1Char('_')
                    ? c
                    : QLatin1Char('_');
    return (name.isEmpty() ? QStringLiteral("Document") : name) + QStringLiteral(".pdf");
}

// The file the dialog proposes; empty to let it propose the system's printer.
QString proposedOutputFile(const QString& jobName) {
    const QString forced = qEnvironmentVariable("VELKARO_PRINT_FILE");
    if (!forced.isEmpty()) return forced;
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) return {};
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    return QDir(folder).filePath(fileNameFor(jobName));
}

// One print request, from the call to the dialog's end.
struct PrintJob {
    explicit PrintJob(engine::MethodResult r) : result(std::move(r)) {}
    ~PrintJob() { delete dialog; }

    engine::MethodResult result;
    QByteArray bytes;
    QPrinter printer{QPrinter::HighResolution};
    QPointer<QPrintDialog> dialog;
    quint64 serial = 0;
    QFuture<QString> printing;
};

// The pages to print, in printing order, from what the user chose in the dialog.
QList<int> pageSequence(const QPrinter& printer, int pageCount) {
    int first = 1, last = pageCount;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::min(printer.fromPage(), pageCount);
        last = printer.toPage() > 0 ? std::clamp(printer.toPage(), first, pageCount) : pageCount;
    }
    QList<int> pages;
    for (int p = first; p <= last; ++p) pages.append(p - 1);
    if (printer.pageOrder() == QPrinter::LastPageFirst) std::reverse(pages.begin(), pages.end());

    // Where the print system makes the copies itself, one of each page goes to it.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    QList<int> sequence;
    if (printer.collateCopies()) {
        for (int c = 0; c < copies; ++c) sequence += pages;
    } else {
        for (int p : pages)
            for (int c = 0; c < copies; ++c) sequence.append(p);
    }
    return sequence;
}

// Draws one page of the document on the whole sheet, scaled to fit and centred. The painter
// works on the full paper (QPrinter::setFullPage): the document brings its own margins.
bool drawPage(QPainter& painter, QPrinter& printer, QPdfDocument& document, int page) {
    const QSizeF sheet = printer.paperRect(QPrinter::DevicePixel).size();
    const QSizeF points = document.pagePointSize(page);
    if (points.isEmpty()) return false;
    const double scale = std::min(sheet.width() / points.width(), sheet.height() / points.height());
    const QSizeF target = points * scale;
    const QRectF where(
        QPointF((sheet.width() - target.width()) / 2, (sheet.height() - target.height()) / 2),
        target);
    const double finer = std::min(1.0, double(kMaxRenderDpi) / printer.resolution());
    const QSize pixels = (target * finer).toSize();
    const QImage rendered = document.render(page, pixels);
    if (rendered.isNull()) return false;
    QImage paper(rendered.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter(&paper).drawImage(0, 0, rendered);
    painter.drawImage(where, paper);
    return true;
}

// The document's own pages in printing order, each placed on a sheet of `sheet` points, scaled
// to fit and centred: its text and lines stay as they are. Empty, with `error` set, when the
// document cannot be read or written.
QByteArray placeOnSheets(const QByteArray& pdf, const QList<int>& sequence, const QSizeF& sheet,
                         QString* error) {
    try {
        QPDF in;
        in.processMemoryFile("document", pdf.constData(), size_t(pdf.size()));
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(in).getAllPages();
        QPDF out;
        out.emptyPDF();
        QPDFPageDocumentHelper outPages(out);
        // One drawing of each page, shared by its copies.
        std::vector<QPDFObjectHandle> drawings(pages.size());
        const QPDFObjectHandle::Rectangle whole(0, 0, sheet.width(), sheet.height());
        for (const int p : sequence) {
            if (p < 0 || size_t(p) >= pages.size()) continue;
            QPDFObjectHandle& drawing = drawings[size_t(p)];
            if (!drawing.isInitialized())
                drawing = out.copyForeignObject(
                    QPDFPageObjectHelper(pages[size_t(p)]).getFormXObjectForPage());
            QPDFObjectHandle page = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
            page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(whole));
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            xobjects.replaceKey("/Page", drawing);
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            page.replaceKey("/Resources", resources);
            QPDFPageObjectHelper sheetPage(page);
            const std::string placement =
                sheetPage.placeFormXObject(drawing, "/Page", whole, true, true, true);
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&out, placement));
            outPages.addPage(sheetPage, false);
        }
        QPDFWriter writer(out);
        writer.setOutputMemory();
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()),
                          qsizetype(buffer->getSize()));
    } catch (const std::exception& e) {
        *error = QStringLiteral("cannot place the document's pages: %1")
                     .arg(QString::fromUtf8(e.what()));
        return {};
    }
}

#ifdef VELKARO_CUPS
// Hands the sheets to a CUPS queue as one PDF job named as the document. Empty on success.
QString submitToCups(QPrinter& printer, const QByteArray& sheets) {
    const QByteArray queue = printer.printerName().section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray title = printer.docName().toUtf8();
    cups_option_t* options = nullptr;
    int count = 0;
    const QByteArray media = printer.pageLayout().pageSize().key().toUtf8();
    if (!media.isEmpty()) count = cupsAddOption("media", media.constData(), count, &options);
    const QByteArray copies = QByteArray::number(std::max(1, printer.copyCount()));
    count = cupsAddOption("copies", copies.constData(), count, &options);
    count = cupsAddOption("collate", printer.collateCopies() ? "true" : "false", count, &options);
    QString error;
    const int job =
        cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), title.constData(), count, options);
    cupsFreeOptions(count, options);
    if (job == 0)
        return QStringLiteral("%1 refuses the job: %2")
            .arg(printer.printerName(), QString::fromUtf8(cupsLastErrorString()));
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), job, title.constData(),
                          CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(CUPS_HTTP_DEFAULT, sheets.constData(), size_t(sheets.size())) !=
            HTTP_STATUS_CONTINUE) {
        cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData());
        cupsCancelJob(queue.constData(), job);
        return QStringLiteral("cannot send the job to %1: %2")
            .arg(printer.printerName(), QString::fromUtf8(cupsLastErrorString()));
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData()) != IPP_STATUS_OK)
        return QStringLiteral("%1 did not take the job: %2")
            .arg(printer.printerName(), QString::fromUtf8(cupsLastErrorString()));
    return {};
}
#endif

// Empty on success, else what went wrong. Runs on a worker thread, with a document of its own
// read from the job's bytes; the job is not touched elsewhere meanwhile.
QString printPages(PrintJob& job) {
    QByteArray bytes = job.bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready)
        return QStringLiteral("cannot read the document again");

    QPrinter& printer = job.printer;
    const QString target =
        printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    printer.setFullPage(true);
    const QList<int> sequence = pageSequence(printer, document.pageCount());

    // A PDF file and a CUPS queue take the document's own pages on the chosen sheets.
    const bool toFile =
        printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
#ifdef VELKARO_CUPS
    const bool toCups = !toFile && printer.outputFormat() == QPrinter::NativeFormat &&
                        !printer.printerName().isEmpty();
#else
    const bool toCups = false;
#endif
    if (toFile || toCups) {
        QString error;
        const QByteArray sheets = placeOnSheets(
            job.bytes, sequence, printer.pageLayout().fullRect(QPageLayout::Point).size(), &error);
        if (sheets.isEmpty()) return error;
#ifdef VELKARO_CUPS
        if (toCups) return submitToCups(printer, sheets);
#endif
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(sheets) != sheets.size() ||
            !file.commit())
            return QStringLiteral("cannot write %1: %2").arg(target, file.errorString());
        return {};
    }

    QPainter painter;
    if (!painter.begin(&printer)) return QStringLiteral("cannot print to %1").arg(target);
    for (qsizetype i = 0; i < sequence.size(); ++i) {
        if (i > 0 && !printer.newPage())
            return QStringLiteral("cannot start a page on %1").arg(target);
        if (!drawPage(painter, printer, document, sequence[i]))
            return QStringLiteral("cannot render page %1 of the document").arg(sequence[i] + 1);
    }
    if (!painter.end()) return QStringLiteral("cannot finish printing to %1").arg(target);
    return {};
}

class PrintingPlugin : public QObject {
public:
    explicit PrintingPlugin(engine::PluginRegistrar* registrar) : QObject(registrar) {
        engine::MethodChannel(registrar->messenger(), kPrintingChannel)
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, engine::MethodResult result) {
                    if (call.method == QLatin1String("printPdf"))
                        printPdf(call.arguments, std::move(result));
                    else
                        result.notImplemented();
                });
    }
    // Printing under way ends first; an open dialog goes. The call is answered "abandoned".
    ~PrintingPlugin() override {
        if (job_) job_->printing.waitForFinished();
        job_.reset();
    }

private:
    void printPdf(const engine::Encodable& arguments, engine::MethodResult result) {
        const engine::Encodable name = arguments.value(QStringLiteral("name"));
        const engine::Encodable pdf = arguments.value(QStringLiteral("pdf"));
        if (name.kind() != engine::Encodable::Kind::String || name.toString().trimmed().isEmpty() ||
            pdf.kind() != engine::Encodable::Kind::Bytes) {
            result.error(QStringLiteral("invalid-argument"),
                         QStringLiteral("printPdf needs a job name and the PDF bytes"));
            return;
        }
        if (job_) {
            result.error(QStringLiteral("busy"),
                         QStringLiteral("a print job is already under way"));
            return;
        }
        auto job = std::make_unique<PrintJob>(std::move(result));
        job->bytes = pdf.toBytes();
        // Read here only for its pages' number and size: the printing reads its own copy.
        QBuffer buffer(&job->bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) {
            job->result.error(QStringLiteral("invalid-argument"),
                              QStringLiteral("the bytes are not a readable PDF"));
            return;
        }

        QPrinter& printer = job->printer;
        printer.setDocName(name.toString());
        const QSizeF first = document.pagePointSize(0);
        const bool landscape = first.width() > first.height();
        const QSizeF portrait(std::min(first.width(), first.height()),
                              std::max(first.width(), first.height()));
        printer.setPageSize(
            QPageSize(portrait, QPageSize::Point, QString(), QPageSize::FuzzyMatch));
        printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        const QString file = proposedOutputFile(name.toString());
        if (!file.isEmpty()) printer.setOutputFileName(file);

        auto* dialog = new QPrintDialog(&printer, QApplication::activeWindow());
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setOptions(
            QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
            QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
        dialog->setMinMax(1, document.pageCount());
        job->dialog = dialog;
        job->serial = ++serial_;
        const quint64 serial = job->serial;
        connect(dialog, &QDialog::finished, this, [this, serial](int code) {
            if (job_ && job_->serial == serial) finish(code);
        });
        // A dialog closed with its window: the call is answered "abandoned". The dialog is
        // being destroyed already (a widget says so before its guards are cleared): the job
        // lets go of it before it goes.
        connect(dialog, &QObject::destroyed, this, [this, serial] {
            if (!job_ || job_->serial != serial) return;
            job_->dialog.clear();
            job_.reset();
        });
        job_ = std::move(job);
        dialog->open();
    }

    // The pages are rendered and printed on a worker thread, so that the window stays live
    // through a long document; the plug-in answers "busy" until they are done.
    void finish(int code) {
        job_->dialog->disconnect(this);
        job_->dialog->deleteLater();
        job_->dialog.clear();
        if (code != QDialog::Accepted) {
            std::unique_ptr<PrintJob> job = std::move(job_);
            job->result.success(false);
            return;
        }
        auto* watcher = new QFutureWatcher<QString>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            std::unique_ptr<PrintJob> job = std::move(job_);
            const QString error = job->printing.result();
            if (error.isEmpty())
                job->result.success(true);
            else
                job->result.error(QStringLiteral("print-failed"), error);
        });
        PrintJob* job = job_.get();
        job->printing = QtConcurrent::run([job] { return printPages(*job); });
        watcher->setFuture(job->printing);
    }

    std::unique_ptr<PrintJob> job_;
    quint64 serial_ = 0;
};

}  // namespace

void registerPrintingPlugin(engine::PluginRegistrar* registrar) {
    new PrintingPlugin(registrar);
}

}  // namespace plugins

// The plug-in's entry point (plugins/registration.h).
extern "C" PLUGIN_REGISTRATION_EXPORT void PrintingPluginRegisterWithRegistrar(
    EnginePluginRegistrarRef registrar) {
    plugins::registerPrintingPlugin(engine::registrarOf(registrar));
}
