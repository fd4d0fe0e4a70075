// The printing plug-in through a real CUPS queue: a private scheduler in a temporary folder,
// one queue whose device keeps what it is sent. The job arrives named as the document, on the
// sheet chosen in the dialog, with the document's own text.
#include <QDir>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "impresion.h"
#include "impresion_prueba.h"
#include "plugin_fixture.h"

namespace {

// Used to create the queue, to make it the default and to recognise it in Qt's printer list.
constexpr const char* kCola = "velkaro";

// True only if the file opens and takes the whole text. The length is compared in UTF-8 bytes,
// which is what write returns, not in characters.
bool escribir(const QString& ruta, const QString& texto) {
    QFile f(ruta);
    return f.open(QIODevice::WriteOnly) && f.write(texto.toUtf8()) == texto.toUtf8().size();
}

}  // namespace

class TstPrintingCups : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;
    // Declared after _dir and therefore destroyed before it, so the scheduler's process object
    // goes while its folder still exists.
    QProcess _cupsd;
    QString _salida;

    // Runs a tool to its end, for at most 20 seconds. A timeout, a failed start or a non-zero exit
    // code gives false, with the tool's error text in the test log.
    bool ejecutar(const QString& programa, const QStringList& argumentos) {
        QProcess p;
        p.start(programa, argumentos);
        if (!p.waitForFinished(20000) || p.exitCode() != 0) {
            qWarning("%s: %s", qPrintable(programa), p.readAllStandardError().constData());
            return false;
        }
        return true;
    }

private slots:
    // Runs once, before the test. The order matters: folders and backend, configuration,
    // scheduler, queue, and last the variable that points this process at it. A skip in here skips
    // the whole class.
    void initTestCase() {
        // Given folders, findExecutable searches those instead of PATH, which for ordinary users
        // often lacks the sbin folders.
        const QString cupsd = QStandardPaths::findExecutable(
            QStringLiteral("cupsd"),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
        const QString lpadmin = QStandardPaths::findExecutable(QStringLiteral("lpadmin"));
        if (cupsd.isEmpty() || lpadmin.isEmpty()) QSKIP("CUPS is not installed");
        QVERIFY(_dir.isValid());
        const QDir d(_dir.path());
        // cupsd refuses folders that others may write to.
        QFile::setPermissions(_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup |
                                               QFile::ReadOther | QFile::ExeOther);
        // mkpath also creates the parents, so "bin/backend" provides the "bin" folder that the
        // links below go into.
        for (const char* c : {"etc", "spool", "tmp", "cache", "state", "log", "bin/backend", "out"})
            QVERIFY(d.mkpath(QString::fromLatin1(c)));
        // The queue's device runs as the scheduler's user: the folder it fills is open to it.
        QFile::setPermissions(d.filePath(QStringLiteral("out")), QFileDevice::Permissions(0x7777));
        // ServerBin will point at this "bin". Filters and daemons are the system's own through
        // links, while the backend folder is real and holds just the test's device.
        QVERIFY(QFile::link(QStringLiteral("/usr/lib/cups/filter"), d.filePath("bin/filter")));
        QVERIFY(QFile::link(QStringLiteral("/usr/lib/cups/daemon"), d.filePath("bin/daemon")));
        // CUPS picks the backend by the scheme of the device URI, so the file name must equal the
        // part before the colon in the "velkaro:" address given to lpadmin.
        const QString backend = d.filePath(QStringLiteral("bin/backend/velkaro"));
        QVERIFY(QFile::copy(QStringLiteral(VELKARO_CUPS_BACKEND), backend));
        QFile::setPermissions(backend, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
        const QString socket = d.filePath(QStringLiteral("cups.sock"));
        // The scheduler listens on a socket file alone and asks for no login, so lpadmin can
        // create the queue without a password.
        QVERIFY(escribir(d.filePath(QStringLiteral("cupsd.conf")),
                         QStringLiteral("Listen %1\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                        "DefaultAuthType None\n<Location />\n  Order allow,deny\n"
                                        "  Allow all\n</Location>\n")
                             .arg(socket)));
        // A single arg call replaces every %1, which keeps spool, cache, state and logs inside the
        // temporary folder and apart from a scheduler of the machine.
        QVERIFY(
            escribir(d.filePath(QStringLiteral("cups-files.conf")),
                     QStringLiteral("ServerRoot %1/etc\nServerBin %1/bin\nRequestRoot %1/spool\n"
                                    "TempDir %1/tmp\nCacheDir %1/cache\nStateDir %1/state\n"
                                    "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                                    "PageLog %1/log/page_log\nSandboxing Relaxed\n")
                         .arg(_dir.path())));
        _cupsd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // "-f" keeps cupsd in the foreground. Otherwise it would detach and _cupsd could neither
        // follow nor stop it.
        _cupsd.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"),
                             d.filePath(QStringLiteral("cupsd.conf")), QStringLiteral("-s"),
                             d.filePath(QStringLiteral("cups-files.conf"))});
        QVERIFY(_cupsd.waitForStarted());
        // A started process is not yet listening; lpadmin can connect once the socket exists.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 10000);
        _salida = d.filePath(QStringLiteral("out"));
        // "-h" is needed because CUPS_SERVER is not set yet. "-E" after "-p" enables the queue and
        // lets it accept jobs; placed before, it would ask for encryption. The "raw" model passes
        // the data on unfiltered, so the device receives what Qt sent.
        QVERIFY(ejecutar(lpadmin, {QStringLiteral("-h"), socket, QStringLiteral("-p"),
                                   QString::fromLatin1(kCola), QStringLiteral("-E"),
                                   QStringLiteral("-v"), QStringLiteral("velkaro:") + _salida,
                                   QStringLiteral("-m"), QStringLiteral("raw")}));
        // Makes it the default queue, so the dialog should open on it without the test choosing a
        // printer.
        QVERIFY(ejecutar(lpadmin, {QStringLiteral("-h"), socket, QStringLiteral("-d"),
                                   QString::fromLatin1(kCola)}));
        // Every CUPS call of this process, Qt's included, goes to the private scheduler.
        qputenv("CUPS_SERVER", socket.toUtf8());
    }

    // Also runs after a skip, when no scheduler was started. cupsd gets ten seconds to end by
    // itself before it is killed.
    void cleanupTestCase() {
        if (_cupsd.state() == QProcess::NotRunning) return;
        _cupsd.terminate();
        if (!_cupsd.waitForFinished(10000)) _cupsd.kill();
    }

    void elTrabajoLlegaALaCola() {
        QVERIFY(QPrinterInfo::availablePrinterNames().contains(QString::fromLatin1(kCola)));
        PluginEngine e;
        QString impresora;
        alAbrirseElDialogo([&](QPrintDialog* d) {
            // Read before anything is changed, to see which printer the dialog proposed.
            impresora = d->printer()->printerName();
            d->printer()->setPageSize(QPageSize(QPageSize::A4));
            d->printer()->setPageOrientation(QPageLayout::Portrait);
            d->accept();
        });
        QVERIFY(
            awaitTask(imprimirPdf(e.messenger(), documentoDePrueba(), QStringLiteral("Document"))));
        QCOMPARE(impresora, QString::fromLatin1(kCola));

        const QDir salida(_salida);
        // The call can finish before the scheduler hands the job to its device, hence the wait.
        // The document is read right after without another one, so it must be complete when the
        // .info file appears.
        QTRY_VERIFY_WITH_TIMEOUT(!salida.entryList({QStringLiteral("job-*.info")}).isEmpty(),
                                 20000);
        const QString info = salida.entryList({QStringLiteral("job-*.info")}).first();
        const QStringList lineas =
            QString::fromUtf8(leerArchivo(salida.filePath(info))).split('\n');
        QVERIFY(lineas.size() >= 2);
        QCOMPARE(lineas[0], QStringLiteral("Document"));
        // Splitting at blanks matches the whole option: a longer value that merely begins with
        // "media=A4" would not count.
        QVERIFY2(lineas[1].split(' ').contains(QStringLiteral("media=A4")), qPrintable(lineas[1]));

        // Dropping the five characters of ".info" gives the document's name: "job-7.info" belongs
        // to "job-7".
        Pdf impreso(leerArchivo(salida.filePath(info.chopped(5))));
        QCOMPARE(impreso.documento.status(), QPdfDocument::Status::Ready);
        QCOMPARE(impreso.documento.pageCount(), kPaginas);
        for (int i = 0; i < kPaginas; ++i) {
            const QSizeF a4 = impreso.documento.pagePointSize(i);
            QVERIFY2(qAbs(a4.width() - 595) < 1 && qAbs(a4.height() - 842) < 1,
                     qPrintable(QDebug::toString(a4)));
            QCOMPARE(impreso.documento.getAllText(i).text().trimmed(), QString::number(i + 1));
        }
    }
};

QTEST_MAIN(TstPrintingCups)
#include "tst_printing_cups.moc"
