/*
 * Shows the payroll one week at a time, with an EstadoNomina holding the week's start, the loading
 * flag and the rows. A change of week writes the new start and launches a computation without
 * waiting for it; the state's cambio signal then drives the redraw, which sets the week label, the
 * export buttons and the visible page from that state. The CSV dialog and the PDF are both built
 * from the same rows. The tab may be destroyed while a coroutine waits, so the coroutines keep a
 * QPointer to it.
 */
#include "tab_nomina.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "ayudas.h"
#include "controles.h"
#include "controles_consola.h"
#include "dialogo.h"
#include "estado.h"
#include "impresion.h"
#include "nomina_salida.h"
#include "reloj.h"
#include "tema.h"
#include "velkaro_app.h"

namespace {

QString parte(const QString& etiqueta, const QString& valor) {
    return etiqueta + QStringLiteral(": ") + valor;
}

const QString kSep = QStringLiteral(" · ");

// The sums come from totalesNomina, so this card does no arithmetic of its own beyond asking for
// the grand total. It is built even when there are no rows.
QWidget* tarjetaTotales(const QList<FilaNomina>& filas) {
    const FilaNomina suma = totalesNomina(filas);
    auto* t = new QWidget;
    t->setObjectName(QStringLiteral("totalesNomina"));
    t->setAttribute(Qt::WA_StyledBackground);
    tema::rol(t, "tarjetaTotales");
    auto* caja = new QVBoxLayout(t);
    caja->setContentsMargins(16, 14, 16, 14);
    const QStringList partes{
        txt(QStringLiteral("TOTALES"), QStringLiteral("TOTALS")),
        parte(QStringLiteral("Regular"), fmtH(suma.regulares)),
        parte(txt(QStringLiteral("Extra"), QStringLiteral("Overtime")), fmtH(suma.extra)),
        parte(txt(QStringLiteral("Doble"), QStringLiteral("Double")), fmtH(suma.doble)),
        parte(QStringLiteral("Total"), fmtH(suma.total())) + QStringLiteral(" h")};
    caja->addWidget(etiqueta(partes.join(kSep), "textoTotales", QStringLiteral("totalesTexto")));
    return t;
}

QWidget* tarjetaFila(const FilaNomina& f) {
    auto* t = tarjeta(QStringLiteral("filaNomina"));
    auto* caja = new QVBoxLayout(t);
    caja->setContentsMargins(16, 12, 16, 12);
    caja->setSpacing(4);
    auto* arriba = new QHBoxLayout;
    auto* nombre = etiqueta(f.nombre, "nombreFila", QStringLiteral("nombreFila"));
    auto* total =
        etiqueta(fmtH(f.total()) + QStringLiteral(" h"), "totalFila", QStringLiteral("totalFila"));
    // Without wrapping, the hours stay on one line; the name holds the row's stretch and takes the
    // width left over.
    total->setWordWrap(false);
    arriba->addWidget(nombre, 1);
    arriba->addWidget(total);
    caja->addLayout(arriba);

    QStringList dias;
    // The amounts keep the order of horasDia, and the fixed "(L-D)" label is right only if that
    // list starts on Monday. Values 8 and 7.5 come out as "8.00 · 7.50".
    for (double h : f.horasDia) dias.append(fmtH(h));
    caja->addWidget(etiqueta(txt(QStringLiteral("Dias"), QStringLiteral("Days")) +
                                 QStringLiteral(" (L-D): ") + dias.join(kSep),
                             "textoSecundario", QStringLiteral("diasFila")));

    // These parts appear even at zero, so the rows can be compared at a glance. Holidays, vacation
    // and sick hours are appended below only when there are some, which keeps the usual line
    // short.
    QStringList partes{
        parte(QStringLiteral("Regular"), fmtH(f.regulares)),
        parte(txt(QStringLiteral("Extra"), QStringLiteral("Overtime")), fmtH(f.extra)),
        parte(txt(QStringLiteral("Doble"), QStringLiteral("Double")), fmtH(f.doble)),
        parte(txt(QStringLiteral("Tardanzas"), QStringLiteral("Late")),
              QString::number(f.tardanzas)),
        parte(txt(QStringLiteral("Faltas"), QStringLiteral("Absent")), QString::number(f.faltas))};
    if (f.festivos >= 1)
        partes.append(parte(txt(QStringLiteral("Festivos"), QStringLiteral("Holidays")),
                            QString::number(f.festivos)));
    if (f.vacacionesH > 0)
        partes.append(parte(txt(QStringLiteral("Vacaciones"), QStringLiteral("Vacation")),
                            fmtH(f.vacacionesH)) +
                      QStringLiteral(" h"));
    if (f.enfermedadH > 0)
        partes.append(
            parte(txt(QStringLiteral("Enfermedad"), QStringLiteral("Sick")), fmtH(f.enfermedadH)) +
            QStringLiteral(" h"));
    caja->addWidget(etiqueta(partes.join(kSep), "texto", QStringLiteral("partesFila")));
    return t;
}

}  // namespace

// dayOfWeek runs from 1 for Monday to 7 for Sunday, so Monday moves 0 days, Wednesday 1 - 3 = -2
// and Sunday 1 - 7 = -6. An invalid date stays invalid.
QDate lunesDe(const QDate& dia) {
    return dia.addDays(1 - dia.dayOfWeek());
}

TabNomina::TabNomina(QWidget* padre) : QWidget(padre), _estado(new EstadoNomina(this)) {
    setObjectName(QStringLiteral("tabNomina"));
    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(12, 8, 12, 0);
    caja->setSpacing(8);

    auto* barra = new QHBoxLayout;
    _anterior = botonIcono(QStringLiteral("semanaAnteriorButton"), IconoConsola::Anterior,
                           txt(QStringLiteral("Semana anterior"), QStringLiteral("Previous week")));
    _siguiente = botonIcono(QStringLiteral("semanaSiguienteButton"), IconoConsola::Siguiente,
                            txt(QStringLiteral("Semana siguiente"), QStringLiteral("Next week")));
    _pdfBoton =
        botonIcono(QStringLiteral("pdfButton"), IconoConsola::Imprimir, QStringLiteral("PDF"));
    _csvBoton = botonIcono(QStringLiteral("csvButton"), IconoConsola::Tabla, QStringLiteral("CSV"));
    _semana = etiqueta(QString(), "textoDestacado", QStringLiteral("semanaLabel"));
    _semana->setAlignment(Qt::AlignCenter);
    barra->addWidget(_anterior);
    barra->addWidget(_semana, 1);
    barra->addWidget(_siguiente);
    barra->addWidget(_pdfBoton);
    barra->addWidget(_csvBoton);
    caja->addLayout(barra);

    auto* pila = new QWidget;
    _cuerpo = new QStackedLayout(pila);
    auto* cargando = new QWidget;
    auto* centro = new QVBoxLayout(cargando);
    _giro = new Giro(tema::navy, 36);
    _giro->setObjectName(QStringLiteral("nominaCargando"));
    centro->addStretch();
    centro->addWidget(_giro, 0, Qt::AlignCenter);
    centro->addStretch();
    _area = new QScrollArea;
    _area->setObjectName(QStringLiteral("nominaScroll"));
    _area->setWidgetResizable(true);
    _area->setFrameShape(QFrame::NoFrame);
    // The order of these two calls fixes the page numbers _redibujar uses: 0 is the loading page,
    // 1 the scroll area with the cards.
    _cuerpo->addWidget(cargando);
    _cuerpo->addWidget(_area);
    caja->addWidget(pila, 1);

    connect(_anterior, &QPushButton::clicked, this, [this] { moverSemana(-1); });
    connect(_siguiente, &QPushButton::clicked, this, [this] { moverSemana(1); });
    connect(_pdfBoton, &QPushButton::clicked, this, [this] { _pdf(); });
    connect(_csvBoton, &QPushButton::clicked, this, [this] { abrirCsv(); });
    connect(_estado, &EstadoNomina::cambio, this, &TabNomina::_redibujar);
    // Comes last because the computation it launches can trigger a redraw at once, and that needs
    // the widgets and the cambio connection above to be in place.
    initState();
}

TabNomina::~TabNomina() = default;

void TabNomina::initState() {
    // The computation redraws as it starts (loading) and as it ends.
    _estado->inicio = lunesDe(Reloj::ahora().date()).startOfDay();
    _calcularSinEsperar();
}

// A negative count goes back: -1 adds -7 days. The move starts from the stored date, so a Monday
// stays a Monday however often it is repeated. Where a clock change skips midnight, startOfDay
// gives the first moment that exists on that day.
void TabNomina::moverSemana(int semanas) {
    // Calendar days from local midnight: a change of the clocks moves no Monday.
    _estado->inicio = _estado->inicio.date().addDays(7 * semanas).startOfDay();
    _calcularSinEsperar();
}

void TabNomina::_calcularSinEsperar() {
    // The returned task is dropped on purpose: a QCoro task starts running when called and carries
    // on after its handle is gone.
    _calcular();
}

// A failed computation leaves the loading indicator on until a later one completes.
QCoro::Task<> TabNomina::_calcular() {
    // Becomes null if the tab is destroyed during the wait. Code added after the co_await must go
    // through this check before it touches a member.
    QPointer self(this);
    QCoro::Task<> calculo = _estado->_calcular();
    try {
        // An exception thrown inside the computation is kept in its task and comes out here, so
        // this block is what stops it from leaving the coroutine.
        co_await calculo;
    } catch (...) {
    }
    if (!sigueMostrada(self)) co_return;
}

void TabNomina::_redibujar() {
    const QDate lunes = _estado->inicio.date();
    // The label runs from Monday to Monday plus 6 days, the Sunday that closes the same week.
    _semana->setText(txt(QStringLiteral("Semana"), QStringLiteral("Week")) + QLatin1Char(' ') +
                     fechaStr(lunes) + QStringLiteral(" → ") + fechaStr(lunes.addDays(6)));
    // While a week loads, the rows held are another week's: nothing is exported under the
    // dates of the week shown until its own rows are in.
    const bool exportable = !_estado->filas.isEmpty() && !_estado->cargando;
    _pdfBoton->setEnabled(exportable);
    _csvBoton->setEnabled(exportable);
    _giro->setVisible(_estado->cargando);
    if (_estado->cargando) {
        _cuerpo->setCurrentIndex(0);
    } else {
        // The rows change only when a computation completes: the cards are built then.
        auto* lista = new QWidget;
        auto* caja = new QVBoxLayout(lista);
        caja->setContentsMargins(4, 4, 4, 0);
        caja->setSpacing(10);
        caja->addWidget(tarjetaTotales(_estado->filas));
        for (const FilaNomina& f : std::as_const(_estado->filas)) caja->addWidget(tarjetaFila(f));
        caja->addSpacing(32);
        // The stretch takes the spare height, so a short list stays at the top instead of
        // spreading its cards over the page.
        caja->addStretch();
        // The scroll area takes ownership of the new list and deletes the one it held, cards
        // included. Pointers to cards must therefore not be kept across redraws.
        _area->setWidget(lista);
        _cuerpo->setCurrentIndex(1);
    }
    // Emitted on both paths and after the page is switched, so a listener finds the widgets
    // already matching the state.
    emit redibujado();
}

QString TabNomina::_csv() const {
    return csvNomina(_estado->filas);
}

Dialogo* TabNomina::abrirCsv() {
    // Taken once, when the dialog opens. The view and the copy button share this string, so what
    // is copied is what is on display even if the tab's rows change meanwhile.
    const QString texto = _csv();
    auto* d = new Dialogo(this, QStringLiteral("csvDialog"), QStringLiteral("CSV"), true);
    auto* vista = new QPlainTextEdit;
    vista->setObjectName(QStringLiteral("csvTexto"));
    tema::rol(vista, "textoPlano");
    vista->setReadOnly(true);
    // Each CSV record stays on its own line and long ones scroll sideways; wrapped, they would
    // look like extra records.
    vista->setLineWrapMode(QPlainTextEdit::NoWrap);
    vista->setPlainText(texto);
    vista->setMinimumHeight(320);
    d->cuerpo()->addWidget(vista);
    auto* copiar = d->agregarBotonSinCerrar(txt(QStringLiteral("Copiar"), QStringLiteral("Copy")),
                                            QStringLiteral("copiarButton"), "tonal");
    d->agregarBoton(txt(QStringLiteral("Cerrar"), QStringLiteral("Close")),
                    QStringLiteral("cerrarButton"), "relleno", true);
    connect(copiar, &QPushButton::clicked, this, [this, texto] { _copiar(texto); });
    d->fijarAncho(860);
    d->abrir();
    return d;
}

void TabNomina::_copiar(const QString& texto) {
    QClipboard* portapapeles = QGuiApplication::clipboard();
    if (!portapapeles) return;
    portapapeles->setText(texto, QClipboard::Clipboard);
    if (sigueMostrada(this)) aviso(this, txt(QStringLiteral("Copiado"), QStringLiteral("Copied")));
}

QCoro::Task<> TabNomina::_pdf() {
    QPointer self(this);
    try {
        // The PDF is built before the first wait, so it holds the rows and the week of the moment
        // of the call. Being a local of the coroutine, the byte array lives until printing has
        // ended. The build stands inside the try because it can fail too.
        const QByteArray pdf = pdfNomina(_estado->filas, _estado->inicio);
        QCoro::Task<bool> impresion = imprimirPdf(pdf, QStringLiteral("Document"));
        // The bool is not read: false ends as quietly as true.
        co_await impresion;
    } catch (...) {
        // Neither a failed build nor a failed print dialog is reported.
    }
    if (!sigueMostrada(self)) co_return;
}
