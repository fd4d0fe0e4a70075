// The balances page and the leave record dialog, on the real store: the two cards by the policy,
// the used hours of the year, the worked hours read once, the live leave records with their
// delete, the defaults while the store fails, and what the dialog stores.
#include "consola_prueba.h"
#include "controles.h"
#include "controles_consola.h"
#include "tema.h"
#include "dialogo_permiso.h"
#include "ficha_empleado.h"
#include "formulario.h"
#include "pantalla_saldos.h"
#include "principal.h"
#include "reloj.h"
#include "tab_empleados.h"

namespace {

// The page as the employees tab pushes it, for `e`.
struct SaldosEnPantalla {
    VelkaroApp app;
    AvisosVistos avisos{app};
    PantallaSaldos* p = nullptr;
    // Returns false when the window does not show, the login does not get ready, or the hours of
    // the year are not read within 5 seconds. A plain widget takes the place of the current screen
    // first, so the page lies above a neutral one. The wait covers the hours but not the leave
    // records, so tests that look at records wait for those themselves.
    bool abrir(const Empleado& e) {
        if (!enPantalla(app) || !loginListo(app)) return false;
        app.reemplazar(new QWidget);
        apilarPantalla(app.pantallaActual(), p = new PantallaSaldos(e));
        return QTest::qWaitFor([&] { return p->horasLeidas(); }, 5000);
    }
    // The texts of the labels of that name on display, top to bottom.
    QStringList textos(const char* nombre, const char* tarjeta = nullptr) const {
        // With `tarjeta` given, a label counts when its direct parent is the widget of that name;
        // this tells apart the two cards, whose labels share their names. Hidden labels are
        // dropped, so an empty list means that no such label is on display.
        QStringList r;
        for (auto* l : p->findChildren<QLabel*>(QString::fromLatin1(nombre))) {
            if (!l->isVisibleTo(p)) continue;
            if (tarjeta && l->parentWidget()->objectName() != QLatin1String(tarjeta)) continue;
            r.append(l->text());
        }
        return r;
    }
    QString disponible(const char* tarjeta) const {
        return textos("disponibleLabel", tarjeta).value(0);
    }
    QString acreditado(const char* tarjeta) const {
        return textos("acreditadoLabel", tarjeta).value(0);
    }
    QColor color(const char* tarjeta) const {
        return p->findChild<QWidget*>(QString::fromLatin1(tarjeta))
            ->findChild<TextoColor*>(QStringLiteral("disponibleLabel"))
            ->color();
    }
};

// `horas` must hold at least one date, as the range of the record is taken from the first and last
// key. QMap sorts its keys, and year-month-day dates sort as text in calendar order: {2026-12-01:
// 8, 2026-12-02: 8} gives desde 2026-12-01 and hasta 2026-12-02.
Permiso permiso(const char* tipo, QMap<QString, double> horas, bool pagado = true,
                const char* nota = "") {
    Permiso p;
    p.numero = QStringLiteral("0001");
    p.nombre = QStringLiteral("Ana");
    p.tipo = QString::fromLatin1(tipo);
    p.horasPorFecha = std::move(horas);
    p.desde = p.horasPorFecha.firstKey();
    p.hasta = p.horasPorFecha.lastKey();
    p.pagado = pagado;
    p.nota = QString::fromLatin1(nota);
    return p;
}

// Three days of 8 hours fall in 2026 (24 h) and two in 2027 (16 h), so the used hours show which
// year the page counts.
QMap<QString, double> navidad() {
    return {{"2026-12-29", 8}, {"2026-12-30", 8}, {"2026-12-31", 8}, {"2027-01-01", 8},
            {"2027-01-04", 8}};
}

Empleado ana() {
    Empleado e = empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana"));
    e.fechaIngreso = QStringLiteral("2020-01-06");
    return e;
}

// A workday of 06:00 to 14:30 with half an hour of lunch: 8 worked hours.
void jornada(const QString& numero, const QDate& dia) {
    const QString f = fechaStr(dia);
    marcar(numero, f, QStringLiteral("entrada"), QDateTime(dia, QTime(6, 0)));
    marcar(numero, f, QStringLiteral("loncheSalida"), QDateTime(dia, QTime(10, 0)));
    marcar(numero, f, QStringLiteral("loncheRegreso"), QDateTime(dia, QTime(10, 30)));
    marcar(numero, f, QStringLiteral("salida"), QDateTime(dia, QTime(14, 30)));
}

// Makes every add to the leave records fail while it is set.
class ClientePermisosFalla : public ClienteReenvio {
public:
    using ClienteReenvio::ClienteReenvio;
    // The error is delivered by a zero timer, after add() has returned, so the caller sees it
    // arrive later, as from an asynchronous write. `e` is captured by value because the argument
    // is gone by then. Collections other than the leave records go on to the real client.
    void add(const QString& c, const docstore::Map& m, docstore::Callback<QString> ok,
             docstore::ErrorCallback e) override {
        if (c.endsWith(QLatin1String("/permisos")))
            QTimer::singleShot(0, [e] { e(docstore::Error(docstore::Error::Code::Io, "disk full")); });
        else
            _real.add(c, m, ok, e);
    }
};

}  // namespace

// Qt Test runs the private slots as tests: init() and cleanup() surround each test function and
// each row of its table, and a slot named like a test with _data added fills that table.
class TstSaldos : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { HostAvisos::fijarDuracion(20); }
    // Every test starts in Spanish, as ana.rh with the role RH, at 10:00 on 2026-12-31. A test
    // that needs another language or moment sets it before it opens the page.
    void init() {
        fijarIdioma(true);
        UsuarioAdmin u;
        u.usuario = QStringLiteral("ana.rh");
        u.rol = QStringLiteral("RH");
        adminActual = u;
        Reloj::fijar(QDateTime(QDate(2026, 12, 31), QTime(10, 0)));
    }
    void cleanup() {
        Reloj::liberar();
        adminActual.reset();
        QCoreApplication::processEvents();
    }

    // The two cards by the policy: accrued, used, the balance in hours and in days of today's
    // shift, its colour.
    void tarjetas_data() {
        QTest::addColumn<QDateTime>("ahora");
        QTest::addColumn<QString>("ingreso");
        QTest::addColumn<QString>("turno");
        QTest::addColumn<QString>("disponible");
        QTest::addColumn<QString>("acreditado");
        QTest::addColumn<bool>("rojo");
        const QDateTime fin(QDate(2026, 12, 31), QTime(10, 0));
        // Used: the three days of 2026 in navidad(), 3 x 8 = 24. Balance: 40 - 24 = 16 hours, and
        // 16 / 8 hours of shift 1 gives 2.0 days.
        QTest::newRow("sin politica, diciembre: 40 - 24")
            << fin << "2020-01-06" << "1" << "Disponible: 16.00 h (2.0 dias)"
            << "Acreditado este ano: 40.00 h · Usado: 24.00 h" << false;
        // By January the year has changed: the two days of 2027 count, 2 x 8 = 16, against a new
        // accrual of 40, which leaves 24 hours or 3.0 days.
        QTest::newRow("enero del anio nuevo: 40 - 16")
            << QDateTime(QDate(2027, 1, 5), QTime(9, 0)) << "2020-01-06" << "1"
            << "Disponible: 24.00 h (3.0 dias)" << "Acreditado este ano: 40.00 h · Usado: 16.00 h"
            << false;
        // Hired the day after the fixed today, so nothing has accrued. 0 - 24 would be negative;
        // the card shows 0.00 and turns red instead.
        QTest::newRow("contratado manana: usado sobre acreditado")
            << fin << "2027-01-01" << "1" << "Disponible: 0.00 h (0.0 dias)"
            << "Acreditado este ano: 0.00 h · Usado: 24.00 h" << true;
        // With a workday of zero hours there is nothing to divide by, so the part in brackets is
        // left out.
        QTest::newRow("turno de 0 horas: sin dias")
            << fin << "2020-01-06" << "0h" << "Disponible: 16.00 h"
            << "Acreditado este ano: 40.00 h · Usado: 24.00 h" << false;
        QTest::newRow("turno 3: 7.5 horas el dia")
            << fin << "2020-01-06" << "3" << "Disponible: 16.00 h (2.1 dias)"
            << "Acreditado este ano: 40.00 h · Usado: 24.00 h" << false;
    }
    void tarjetas() {
        QFETCH(QDateTime, ahora);
        QFETCH(QString, ingreso);
        QFETCH(QString, turno);
        QFETCH(QString, disponible);
        QFETCH(QString, acreditado);
        QFETCH(bool, rojo);
        Reloj::fijar(ahora);
        AlmacenPrueba entorno;
        Empleado e = ana();
        e.fechaIngreso = ingreso;
        // "0h" is a mark of this table and no shift code. It becomes the custom shift C from 08:00
        // to 08:20, which the row expects to count as a day of 0 hours.
        if (turno == QLatin1String("0h")) {
            e.turno = QStringLiteral("C");
            e.entradaCustom = QStringLiteral("08:00");
            e.salidaCustom = QStringLiteral("08:20");
        } else {
            e.turno = turno;
        }
        // Paid vacation over New Year; unpaid and "permiso" records count nowhere; sick leave
        // counts on its own card.
        esperar(Nube::guardarPermiso(permiso("vacaciones", navidad())));
        esperar(Nube::guardarPermiso(permiso("vacaciones", navidad(), false)));
        esperar(Nube::guardarPermiso(permiso("permiso", navidad())));
        esperar(Nube::guardarPermiso(permiso("enfermedad", {{"2026-03-02", 4.5}})));
        SaldosEnPantalla s;
        QVERIFY(s.abrir(e));
        // The records arrive apart from the hours that abrir() waited for. Without this wait the
        // cards could still show no used hours.
        QTRY_COMPARE(s.p->permisos().size(), 4);
        QCOMPARE(s.disponible("saldoVacaciones"), disponible);
        QCOMPARE(s.acreditado("saldoVacaciones"), acreditado);
        QCOMPARE(s.color("saldoVacaciones"), rojo ? tema::rojo : tema::verdeEntrada);
        const bool anioNuevo = ahora.date().year() == 2027;
        // The sick card accrues by the same hire date, so it is 0.00 in the row hired in 2027. The
        // 4.5 hours of 2026-03-02 count while the clock is in 2026 and are gone once it stands in
        // 2027.
        QCOMPARE(s.acreditado("saldoEnfermedad"),
                 QStringLiteral("Acreditado este ano: %1 h · Usado: %2 h")
                     .arg(ingreso == QLatin1String("2027-01-01") ? "0.00" : "40.00",
                          anioNuevo ? "0.00" : "4.50"));
        QCOMPARE(s.p->findChild<BarraTitulo*>()->textoTitulo(), QStringLiteral("Ana · Saldos"));
    }

    // The leave records, newest first, with their texts; the red delete removes one at once.
    void registros() {
        fijarIdioma(false);
        AlmacenPrueba entorno;
        // Stored in the order 1 December, 10 December, 3 November, so the newest-first list below
        // cannot come from the order of storing.
        esperar(Nube::guardarPermiso(permiso("vacaciones", {{"2026-12-01", 8}, {"2026-12-02", 8}})));
        esperar(Nube::guardarPermiso(permiso("enfermedad", {{"2026-12-10", 4.5}}, false, "dentista")));
        esperar(Nube::guardarPermiso(permiso("otro", {{"2026-11-03", 8}})));
        Permiso ajeno = permiso("vacaciones", {{"2026-12-05", 8}});
        // Another employee's record: it must stay off this page but remains in the store, where
        // the count at the end includes it.
        ajeno.numero = QStringLiteral("0002");
        esperar(Nube::guardarPermiso(ajeno));
        SaldosEnPantalla s;
        QVERIFY(s.abrir(ana()));
        QTRY_COMPARE(s.textos("tituloPermiso"),
                     (QStringList{"Sick · 2026-12-10", "Vacation · 2026-12-01 → 2026-12-02",
                                  "Other · 2026-11-03"}));
        QCOMPARE(s.textos("detallePermiso"),
                 (QStringList{"4.50 h · Unpaid · dentista", "16.00 h · Paid", "8.00 h · Paid"}));
        // The sick leave is unpaid, so it is listed with its 4.50 h but uses none of the accrued
        // hours.
        QCOMPARE(s.acreditado("saldoEnfermedad"), QStringLiteral("Accrued this year: 40.00 h · Used: 0.00 h"));
        QCOMPARE(s.acreditado("saldoVacaciones"), QStringLiteral("Accrued this year: 40.00 h · Used: 16.00 h"));
        QVERIFY(s.textos("sinPermisosLabel").isEmpty());
        QList<QPushButton*> borrar;
        // Hidden buttons are skipped as textos() skips hidden labels, so both lists line up and
        // borrar[1] belongs to the second title, the vacation.
        for (auto* b : s.p->findChildren<QPushButton*>(QStringLiteral("borrarPermisoButton")))
            if (b->isVisibleTo(s.p)) borrar.append(b);
        QCOMPARE(borrar.size(), 3);
        borrar[1]->click();
        QTRY_COMPARE(s.textos("tituloPermiso"), (QStringList{"Sick · 2026-12-10", "Other · 2026-11-03"}));
        QCOMPARE(s.acreditado("saldoVacaciones"), QStringLiteral("Accrued this year: 40.00 h · Used: 0.00 h"));
        // Four records were stored and one deleted. The three left include the one of employee
        // 0002, which shows that the delete took a single document.
        QCOMPARE(entorno.leerColeccion(QStringLiteral("permisos")).size(), 3);
        QVERIFY(s.avisos.textos.isEmpty());
    }

    // What arrives while the page is open: a new policy moves the cards and their colour, records
    // stored or deleted elsewhere show in the list and in the used hours, and with the last one
    // gone the "none yet" line is back.
    void enVivo() {
        fijarIdioma(false);
        AlmacenPrueba entorno;
        esperar(Nube::guardarPermiso(permiso("vacaciones", {{"2026-12-01", 8}, {"2026-12-02", 8}})));
        SaldosEnPantalla s;
        QVERIFY(s.abrir(ana()));
        QTRY_COMPARE(s.textos("tituloPermiso"), QStringList{"Vacation · 2026-12-01 → 2026-12-02"});
        QCOMPARE(s.disponible("saldoVacaciones"), QStringLiteral("Available: 24.00 h (3.0 days)"));
        QCOMPARE(s.color("saldoVacaciones"), tema::verdeEntrada);

        // All of it used, then more used than accrued: the same text, another colour.
        ConfigSaldos politica;
        // With 16 hours accrued and 16 used the balance is exactly 0 and the card stays green;
        // with 10 accrued it is -6, shown as 0.00 in red. The colour therefore cannot be told from
        // the text and is checked apart.
        for (const auto& [horas, rojo] : {std::pair{16.0, false}, std::pair{10.0, true}}) {
            politica.vacHorasAnio = horas;
            esperar(Nube::guardarConfigSaldos(politica));
            // Waits on the accrued text because it changes in both rounds. The available text
            // reads 0.00 h in both, so in the second round it could pass before the new policy had
            // arrived.
            QTRY_COMPARE(s.acreditado("saldoVacaciones"),
                         QStringLiteral("Accrued this year: %1 h · Used: 16.00 h").arg(fmtH(horas)));
            QCOMPARE(s.disponible("saldoVacaciones"), QStringLiteral("Available: 0.00 h (0.0 days)"));
            QCOMPARE(s.color("saldoVacaciones"), rojo ? tema::rojo : tema::verdeEntrada);
        }
        QCOMPARE(s.acreditado("saldoEnfermedad"), QStringLiteral("Accrued this year: 40.00 h · Used: 0.00 h"));

        esperar(Nube::guardarPermiso(permiso("enfermedad", {{"2026-12-10", 4.5}})));
        QTRY_COMPARE(s.textos("tituloPermiso"),
                     (QStringList{"Sick · 2026-12-10", "Vacation · 2026-12-01 → 2026-12-02"}));
        QCOMPARE(s.acreditado("saldoEnfermedad"), QStringLiteral("Accrued this year: 40.00 h · Used: 4.50 h"));
        QVERIFY(s.textos("sinPermisosLabel").isEmpty());

        for (const auto& d : entorno.leerColeccion(QStringLiteral("permisos")))
            esperar(Nube::borrarPermiso(d.id));
        QTRY_COMPARE(s.textos("sinPermisosLabel"), QStringList{"No leave recorded yet"});
        QVERIFY(s.textos("tituloPermiso").isEmpty());
        QCOMPARE(s.acreditado("saldoVacaciones"), QStringLiteral("Accrued this year: 10.00 h · Used: 0.00 h"));
        QCOMPARE(s.color("saldoVacaciones"), tema::verdeEntrada);
        QCOMPARE(s.acreditado("saldoEnfermedad"), QStringLiteral("Accrued this year: 40.00 h · Used: 0.00 h"));
    }

    // The "horas" method accrues by the worked hours of this year, read once per opening: the
    // employee's own workdays of this year only, the same hours as the company-wide read.
    void horasDelAnio() {
        AlmacenPrueba entorno;
        ConfigSaldos politica;
        politica.vacMetodo = QStringLiteral("horas");
        esperar(Nube::guardarConfigSaldos(politica));
        int dias = 0;
        // Starts on 1 January and steps a week at a time to 31 December, which makes 53 workdays
        // of 8 hours, 424 in all. `dias` keeps the count for the comparisons.
        for (QDate d(2026, 1, 1); d <= QDate(2026, 12, 31); d = d.addDays(7), ++dias)
            jornada(QStringLiteral("0001"), d);
        // These two workdays must not count: one is another employee's, the other lies on the last
        // day of the year before. Either would raise the sum by 8.
        jornada(QStringLiteral("0002"), QDate(2026, 6, 2));
        jornada(QStringLiteral("0001"), QDate(2025, 12, 31));
        // A workday without its exit adds nothing.
        marcar(QStringLiteral("0001"), QStringLiteral("2026-12-30"), QStringLiteral("entrada"),
               QDateTime(QDate(2026, 12, 30), QTime(6, 0)));
        SaldosEnPantalla s;
        QVERIFY(s.abrir(ana()));
        QCOMPARE(s.p->horasAnio(), std::optional<double>(8.0 * dias));
        const QList<Registro> todos = esperar(Nube::registrosRango(
            QDate(2026, 1, 1).startOfDay(), Reloj::ahora()));
        QCOMPARE(s.p->horasAnio(), std::optional<double>(horasTrabajadas(todos, QStringLiteral("0001"))));
        // One hour of leave accrues for 30 worked: 424 / 30 = 14.13 h.
        QCOMPARE(s.acreditado("saldoVacaciones"),
                 QStringLiteral("Acreditado este ano: %1 h · Usado: 0.00 h").arg(fmtH(8.0 * dias / 30)));
        // A punch recorded while the page is open counts from the next opening.
        jornada(QStringLiteral("0001"), QDate(2026, 12, 31));
        QTest::qWait(50);
        QCOMPARE(s.p->horasAnio(), std::optional<double>(8.0 * dias));
    }

    // A store that cannot be reached: the default policy, no records, no hours, no error text.
    void almacenCaido() {
        ClienteCaido caido;
        Nube::usarCliente(&caido);
        empresaIdActual = QStringLiteral("acme");
        {
            // The inner block destroys the page and the application while the client still exists;
            // closed later, they could call a client that is gone.
            SaldosEnPantalla s;
            QVERIFY(s.abrir(ana()));
            // abrir() succeeds although the read failed: a failed read also counts as done and
            // leaves the hours empty, not 0.
            QCOMPARE(s.p->horasAnio(), std::nullopt);
            QCOMPARE(s.acreditado("saldoEnfermedad"), QStringLiteral("Acreditado este ano: 40.00 h · Usado: 0.00 h"));
            QCOMPARE(s.textos("sinPermisosLabel"), QStringList{"Todavia no hay permisos registrados"});
            QVERIFY(s.avisos.textos.isEmpty());
        }
        Nube::usarCliente(nullptr);
    }

    // The leave dialog: the dates, the partial-day hours, the full-day range over work days, the
    // notice for an empty range; the record it stores.
    void dialogo_data() {
        QTest::addColumn<QDate>("hoy");
        QTest::addColumn<int>("desde");  // days from today picked for From
        QTest::addColumn<int>("hasta");  // then for To
        QTest::addColumn<QString>("horas");
        QTest::addColumn<QStringList>("fechas");
        QTest::addColumn<double>("total");
        // A single day takes the typed hours, with a decimal comma and blanks around them, and may
        // be a Sunday.
        QTest::newRow("4,5 horas un domingo") << QDate(2026, 5, 10) << 0 << 0 << " 4,5 "
                                              << QStringList{"2026-05-10"} << 4.5;
        // From Friday 8 to Monday 11 May the weekend is left out, and over several days the typed
        // 3 is ignored: 2 x 8 = 16.
        QTest::newRow("viernes a lunes") << QDate(2026, 5, 8) << 0 << 3 << "3"
                                         << QStringList{"2026-05-08", "2026-05-11"} << 16.0;
        // From moves to the 11th while To is still on the 8th, so To is pulled along. The empty
        // hours field then means a full day of 8.
        QTest::newRow("desde tras hasta mueve hasta") << QDate(2026, 5, 8) << 3 << 0 << ""
                                                      << QStringList{"2026-05-11"} << 8.0;
        // To falls one day before From, so the range holds no day and Save must refuse it.
        QTest::newRow("hasta antes de desde") << QDate(2026, 5, 8) << 0 << -1 << ""
                                              << QStringList{} << 0.0;
        // Friday to Monday with the end of US daylight saving, 1 November 2026, in between.
        // Stepping by 24 hours instead of by calendar day would slip by an hour there.
        QTest::newRow("sobre el cambio de hora")
            << QDate(2026, 10, 30) << 0 << 3 << "" << QStringList{"2026-10-30", "2026-11-02"} << 16.0;
    }
    void dialogo() {
        QFETCH(QDate, hoy);
        QFETCH(int, desde);
        QFETCH(int, hasta);
        QFETCH(QString, horas);
        QFETCH(QStringList, fechas);
        QFETCH(double, total);
        Reloj::fijar(QDateTime(hoy, QTime(9, 0)));
        AlmacenPrueba entorno;
        SaldosEnPantalla s;
        QVERIFY(s.abrir(ana()));
        s.p->findChild<QPushButton*>(QStringLiteral("registrarButton"))->click();
        // A QPointer, since the dialog may be deleted once it has closed; the wait after Save
        // accepts either a null pointer or a closed dialog.
        QPointer<DialogoPermiso> d;
        QTRY_VERIFY((d = qobject_cast<DialogoPermiso*>(dialogoAbierto(s.app, QStringLiteral("permisoDialog")))));
        QCOMPARE(d->findChild<QPushButton*>(QStringLiteral("desdeButton"))->text(), fechaStr(hoy));
        // 0 leaves a date as the dialog set it. From goes first because it can move To, and the
        // days for To are counted from wherever To then stands.
        if (desde) d->elegirDesde(hoy.addDays(desde));
        if (hasta) d->elegirHasta(d->estado().hasta.date().addDays(hasta));
        if (desde > 0) QCOMPARE(d->estado().hasta.date(), hoy.addDays(desde));
        QTest::keyClicks(d->findChild<CampoTexto*>(QStringLiteral("horasCampo"))->campo(), horas);
        QTest::keyClicks(d->findChild<CampoTexto*>(QStringLiteral("notaCampo"))->campo(), QStringLiteral(" boda "));
        d->findChild<QPushButton*>(QStringLiteral("guardarButton"))->click();
        if (fechas.isEmpty()) {
            QTRY_COMPARE(s.avisos.textos, QStringList{"No hay dias de trabajo en ese rango"});
            QVERIFY(d->abierto());
            QVERIFY(entorno.leerColeccion(QStringLiteral("permisos")).isEmpty());
            return;
        }
        QTRY_VERIFY(!d || !d->abierto());
        const auto docs = entorno.leerColeccion(QStringLiteral("permisos"));
        QCOMPARE(docs.size(), 1);
        const Permiso p = Permiso::fromDoc(docs[0]);
        QCOMPARE(p.horasPorFecha.keys(), fechas);
        QCOMPARE(p.totalHoras(), total);
        QCOMPARE(p.tipo, QStringLiteral("vacaciones"));
        QCOMPARE(p.numero, QStringLiteral("0001"));
        QCOMPARE(p.nombre, QStringLiteral("Ana"));
        QCOMPARE(p.nota, QStringLiteral("boda"));
        QVERIFY(p.pagado);
        QCOMPARE(p.registradoPor, QStringLiteral("ana.rh"));
        QTRY_COMPARE(s.textos("tituloPermiso").size(), 1);
    }

    // The type and the switch reach the record; a second press of Save stores nothing twice; a
    // failing write gives a notice and leaves the dialog open.
    void tipoOcupadoYFallo() {
        Reloj::fijar(QDateTime(QDate(2026, 5, 11), QTime(9, 0)));
        AlmacenPrueba entorno;
        // Wraps the real client but is put in place just before the first Save, so opening the
        // page and the dialog goes through undisturbed.
        ClientePermisosFalla falla(*entorno.cliente);
        SaldosEnPantalla s;
        QVERIFY(s.abrir(ana()));
        QPointer<DialogoPermiso> d = new DialogoPermiso(s.p, ana());
        d->abrir();
        auto* tipo = d->findChild<Desplegable*>(QStringLiteral("tipoDesplegable"));
        tipo->boton()->click();
        QPushButton* enfermedad = nullptr;
        // The menu may appear some time after the click, so each poll looks it up afresh and
        // yields null while it is absent. opcion1 is the second item, counted from 0.
        QTRY_VERIFY((enfermedad = dialogoAbierto(s.app, QStringLiteral("menuDialog"))
                                      ? dialogoAbierto(s.app, QStringLiteral("menuDialog"))
                                            ->findChild<QPushButton*>(QStringLiteral("opcion1"))
                                      : nullptr));
        enfermedad->click();
        QTRY_COMPARE(d->estado().tipo, QStringLiteral("enfermedad"));
        d->findChild<Interruptor*>(QStringLiteral("pagadoSwitch"))->click();
        QVERIFY(!d->estado().pagado);
        Nube::usarCliente(&falla);
        auto* guardar = d->findChild<QPushButton*>(QStringLiteral("guardarButton"));
        guardar->click();
        QTRY_COMPARE(s.avisos.textos, QStringList{"No se pudo guardar el permiso; intenta de nuevo"});
        QVERIFY(d->abierto() && guardar->isEnabled());
        Nube::usarCliente(entorno.cliente.get());
        guardar->click();
        QVERIFY(d->ocupado() && !guardar->isEnabled());
        // A disabled button ignores click(), so this press must add no second record; the pause
        // below gives one time to show up.
        guardar->click();
        QTRY_VERIFY(!d || !d->abierto());
        QTest::qWait(50);
        const auto docs = entorno.leerColeccion(QStringLiteral("permisos"));
        QCOMPARE(docs.size(), 1);
        const Permiso p = Permiso::fromDoc(docs[0]);
        QCOMPARE(p.tipo, QStringLiteral("enfermedad"));
        QVERIFY(!p.pagado);
        QCOMPARE(p.horasPorFecha, (QMap<QString, double>{{"2026-05-11", 8.0}}));
    }

    // The wallet button of a card pushes the page above the tab; its back control returns.
    void desdeLaPestana() {
        AlmacenPrueba entorno;
        guardar(ana());
        VelkaroApp app;
        QVERIFY(enPantalla(app) && loginListo(app));
        auto* tab = new TabEmpleados;
        app.reemplazar(tab);
        QTRY_COMPARE(tab->tarjetas().size(), 1);
        tab->tarjetas()[0]->botonSaldos()->click();
        PantallaSaldos* p = nullptr;
        QTRY_VERIFY((p = qobject_cast<PantallaSaldos*>(app.pantallaActual())));
        QCOMPARE(p->e().numero, QStringLiteral("0001"));
        p->findChild<BarraTitulo*>()->atras()->click();
        // The back control must return to the very tab object that was left, not to a new one.
        QTRY_COMPARE(app.pantallaActual(), tab);
    }
};

VELKARO_TEST_MAIN(TstSaldos)
#include "tst_saldos.moc"
