// The live day panel: who shows, how each card reads, and redraws on every change of either list.
#include "consola_prueba.h"
#include "piezas.h"
#include "principal.h"
#include "reloj.h"
#include "tab_panel_dia.h"

namespace {

const QString kHoy = QStringLiteral("2024-05-08");
const QString kAyer = QStringLiteral("2024-05-07");

// A client that serves everything from the store except the punch watches, which fail.
class SinRegistros : public ClienteReenvio {
public:
    using ClienteReenvio::ClienteReenvio;
    docstore::Subscription watchQuery(const docstore::Query& q,
                                      docstore::Callback<docstore::QuerySnapshot> ok,
                                      docstore::ErrorCallback e) override {
        if (!q.collection.endsWith(QLatin1String("/registros"))) return _real.watchQuery(q, ok, e);
        auto vivo = std::make_shared<bool>(true);
        QTimer::singleShot(0, [e, vivo] {
            if (*vivo) e(docstore::Error(docstore::Error::Code::Unavailable, "store unreachable"));
        });
        return docstore::Subscription([vivo] { *vivo = false; });
    }
};

QStringList nombres(const TabPanelDia& t) {
    QStringList n;
    for (auto* c : t.tarjetas()) n.append(c->nombre());
    return n;
}

// The panel once it has drawn both lists (its first redraws come from the store).
bool listo(TabPanelDia& t, int redibujos = 2) {
    QSignalSpy spy(&t, &TabPanelDia::redibujado);
    return QTest::qWaitFor([&] { return spy.count() >= redibujos; }, 5000);
}

struct Marca {
    QString tipo;
    QString hora;  // "hh:mm", or empty: no time yet
    int tarde = 0;
};

}  // namespace

Q_DECLARE_METATYPE(QList<Marca>)

class TstPanelDia : public QObject {
    Q_OBJECT
private slots:
    void init() {
        idiomaEs = false;
        Reloj::fijar(a(kHoy, QStringLiteral("10:00")));
    }
    void cleanup() { Reloj::liberar(); }

    // One employee's card: status by the last punch, lateness by the first clock-in, and the
    // first time of each type.
    void tarjeta_data() {
        QTest::addColumn<bool>("es");
        QTest::addColumn<QList<Marca>>("marcas");
        QTest::addColumn<QString>("estado");
        QTest::addColumn<QString>("tarde");
        QTest::addColumn<QString>("linea");
        const QString vacia = QStringLiteral("In: — · Lunch: —-— · Out: —");
        QTest::newRow("sin marcas") << false << QList<Marca>{} << "Not in yet"
                                    << "" << vacia;
        QTest::newRow("entrada tarde")
            << false << QList<Marca>{{"entrada", "08:07", 7}} << "Working"
            << "Late 7 min"
            << "In: 08:07 AM · Lunch: —-— · Out: —";
        QTest::newRow("en lonche")
            << false << QList<Marca>{{"entrada", "07:58"}, {"loncheSalida", "12:01"}} << "At lunch"
            << ""
            << "In: 07:58 AM · Lunch: 12:01 PM-— · Out: —";
        QTest::newRow("salio") << false
                               << QList<Marca>{{"entrada", "07:58"},
                                               {"loncheSalida", "12:01"},
                                               {"loncheRegreso", "12:59"},
                                               {"salida", "16:30"}}
                               << "Out"
                               << ""
                               << "In: 07:58 AM · Lunch: 12:01 PM-12:59 PM · Out: 04:30 PM";
        QTest::newRow("regreso sin salida a lonche")
            << false << QList<Marca>{{"entrada", "07:58"}, {"loncheRegreso", "12:59"}} << "Working"
            << ""
            << "In: 07:58 AM · Lunch: —-12:59 PM · Out: —";
        QTest::newRow("dos entradas: la primera decide")
            << false << QList<Marca>{{"entrada", "07:58", 0}, {"entrada", "08:20", 20}} << "Working"
            << ""
            << "In: 07:58 AM · Lunch: —-— · Out: —";
        QTest::newRow("tipo desconocido al final")
            << false << QList<Marca>{{"entrada", "07:58"}, {"salida", "09:00"}, {"pausa", "09:30"}}
            << "Working"
            << ""
            << "In: 07:58 AM · Lunch: —-— · Out: 09:00 AM";
        QTest::newRow("sin hora cuenta como la primera")
            << false << QList<Marca>{{"entrada", "08:00", 4}, {"entrada", "", 9}} << "Working"
            << "Late 9 min" << vacia;
        QTest::newRow("es salio tarde")
            << true << QList<Marca>{{"entrada", "08:10", 10}, {"salida", "16:30"}} << "Ya salio"
            << "Tarde 10 min"
            << "Entrada: 08:10 AM · Lonche: —-— · Salida: 04:30 PM";
        QTest::newRow("es en lonche")
            << true << QList<Marca>{{"loncheSalida", "12:00"}} << "En lonche"
            << ""
            << "Entrada: — · Lonche: 12:00 PM-— · Salida: —";
        QTest::newRow("es no llego") << true << QList<Marca>{} << "No llego"
                                     << ""
                                     << "Entrada: — · Lonche: —-— · Salida: —";
        QTest::newRow("es trabajando") << true << QList<Marca>{{"entrada", "07:00"}} << "Trabajando"
                                       << ""
                                       << "Entrada: 07:00 AM · Lonche: —-— · Salida: —";
    }
    void tarjeta() {
        QFETCH(bool, es);
        QFETCH(QList<Marca>, marcas);
        QFETCH(QString, estado);
        QFETCH(QString, tarde);
        QFETCH(QString, linea);
        idiomaEs = es;
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        for (const Marca& m : marcas)
            marcar(QStringLiteral("0001"), kHoy, m.tipo,
                   m.hora.isEmpty() ? std::nullopt : std::optional(a(kHoy, m.hora)), m.tarde);
        TabPanelDia t;
        QVERIFY(listo(t));
        QCOMPARE(t.tarjetas().size(), 1);
        TarjetaDia* c = t.tarjetas().first();
        QCOMPARE(c->nombre(), QStringLiteral("Ana"));
        QCOMPARE(c->estado(), estado);
        QCOMPARE(c->tarde(), tarde);
        QCOMPARE(c->linea(), linea);
        QCOMPARE(t.encabezado(),
                 (es ? QStringLiteral("Hoy · ") : QStringLiteral("Today · ")) + kHoy);
        QVERIFY(!t.muestraVacio());
    }

    // Active employees in the gateway's order; an inactive one, a number without employee and a
    // punch of yesterday's workday show nowhere.
    void quienSeMuestra() {
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0003"), QStringLiteral("Carla")));
        guardar(empleadoPrueba(QStringLiteral("0002"), QStringLiteral("Beto"), false));
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        marcar(QStringLiteral("0002"), kHoy, QStringLiteral("entrada"), a(kHoy, "08:00"));
        marcar(QStringLiteral("9999"), kHoy, QStringLiteral("entrada"), a(kHoy, "08:00"));
        // A night shift's exit after midnight belongs to yesterday's workday.
        marcar(QStringLiteral("0001"), kAyer, QStringLiteral("salida"), a(kHoy, "06:30"));
        TabPanelDia t;
        QVERIFY(listo(t));
        QCOMPARE(nombres(t), (QStringList{"Ana", "Carla"}));
        for (auto* c : t.tarjetas()) QCOMPARE(c->estado(), QStringLiteral("Not in yet"));
        QCOMPARE(t.tarjetas()[0]->linea(), QStringLiteral("In: — · Lunch: —-— · Out: —"));
    }

    // The text for no employees: while the list loads, when everyone is inactive, and when
    // the employee stream fails.
    void sinEmpleados_data() {
        QTest::addColumn<QString>("caso");
        QTest::newRow("registro vacio") << "vacio";
        QTest::newRow("todos inactivos") << "inactivos";
        QTest::newRow("la lista falla") << "falla";
    }
    void sinEmpleados() {
        QFETCH(QString, caso);
        AlmacenPrueba entorno;
        ClienteCaido caido;
        if (caso == QLatin1String("inactivos")) {
            guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana"), false));
            marcar(QStringLiteral("0001"), kHoy, QStringLiteral("entrada"), a(kHoy, "08:00"));
        }
        if (caso == QLatin1String("falla")) Nube::usarCliente(&caido);
        TabPanelDia t;
        t.show();
        // Nothing has arrived yet: the text for no employees, no progress of any kind.
        QVERIFY(t.tarjetas().isEmpty());
        QVERIFY(t.muestraVacio());
        QVERIFY(listo(t));
        QVERIFY(t.tarjetas().isEmpty());
        QVERIFY(t.muestraVacio());
        QCOMPARE(t.findChild<QLabel*>(QStringLiteral("sinEmpleadosLabel"))->text(),
                 QStringLiteral("No employees yet. Add them in the Employees tab."));
    }

    // A punch stream that fails counts as no punches: every active employee is not in yet.
    void registrosFallan() {
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        marcar(QStringLiteral("0001"), kHoy, QStringLiteral("entrada"), a(kHoy, "08:00"));
        SinRegistros cliente(*entorno.cliente);
        Nube::usarCliente(&cliente);
        TabPanelDia t;
        QVERIFY(listo(t));
        QCOMPARE(nombres(t), QStringList{"Ana"});
        QCOMPARE(t.tarjetas()[0]->estado(), QStringLiteral("Not in yet"));
    }

    // Each change of either list redraws; a punch changes its employee's card alone, and the
    // other cards stay the same widgets.
    void cambiosEnVivo() {
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        guardar(empleadoPrueba(QStringLiteral("0003"), QStringLiteral("Carla")));
        TabPanelDia t;
        QVERIFY(listo(t));
        QCOMPARE(nombres(t), (QStringList{"Ana", "Carla"}));
        QPointer<TarjetaDia> ana = t.tarjetas()[0], carla = t.tarjetas()[1];
        QPointer<AvatarEmpleado> avatarAna = ana->avatar();

        marcar(QStringLiteral("0003"), kHoy, QStringLiteral("entrada"), a(kHoy, "08:03"), 3);
        QTRY_COMPARE(carla->estado(), QStringLiteral("Working"));
        QCOMPARE(carla->tarde(), QStringLiteral("Late 3 min"));
        QCOMPARE(t.tarjetas()[0], ana.data());
        QCOMPARE(ana->estado(), QStringLiteral("Not in yet"));
        QCOMPARE(ana->avatar(), avatarAna.data());

        // A new employee takes its place by name; the punches shown stay through the change.
        guardar(empleadoPrueba(QStringLiteral("0002"), QStringLiteral("Bruno")));
        QTRY_COMPARE(nombres(t), (QStringList{"Ana", "Bruno", "Carla"}));
        QCOMPARE(t.tarjetas()[2], carla.data());
        QCOMPARE(carla->estado(), QStringLiteral("Working"));

        marcar(QStringLiteral("0003"), kHoy, QStringLiteral("loncheSalida"), a(kHoy, "12:00"));
        QTRY_COMPARE(carla->estado(), QStringLiteral("At lunch"));

        // A renamed employee gets a new avatar; one made inactive leaves the panel.
        Empleado renombrada = empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Zaira"));
        guardar(renombrada);
        QTRY_COMPARE(nombres(t), (QStringList{"Bruno", "Carla", "Zaira"}));
        QVERIFY(avatarAna.isNull());
        guardar(empleadoPrueba(QStringLiteral("0003"), QStringLiteral("Carla"), false));
        QTRY_COMPARE(nombres(t), (QStringList{"Bruno", "Zaira"}));
        QTRY_VERIFY(carla.isNull());
    }

    // The workday date is fixed when the tab is built; the heading shows the date of each
    // redraw; a tab built later follows the new day.
    void diaFijoAlAbrir() {
        Reloj::fijar(a(kHoy, QStringLiteral("23:58")));
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        guardar(empleadoPrueba(QStringLiteral("0002"), QStringLiteral("Beto")));
        TabPanelDia t;
        QVERIFY(listo(t));
        QCOMPARE(t.fecha(), kHoy);
        Reloj::fijar(a(QStringLiteral("2024-05-09"), QStringLiteral("00:02")));
        marcar(QStringLiteral("0001"), QStringLiteral("2024-05-09"), QStringLiteral("entrada"),
               a(QStringLiteral("2024-05-09"), "00:01"));
        marcar(QStringLiteral("0002"), kHoy, QStringLiteral("salida"),
               a(QStringLiteral("2024-05-09"), "00:01"));
        QTRY_COMPARE(t.tarjetas()[1]->estado(), QStringLiteral("Out"));
        QCOMPARE(t.tarjetas()[0]->estado(), QStringLiteral("Not in yet"));
        QCOMPARE(t.encabezado(), QStringLiteral("Today · 2024-05-09"));

        TabPanelDia manana;
        QVERIFY(listo(manana));
        QCOMPARE(manana.fecha(), QStringLiteral("2024-05-09"));
        QCOMPARE(manana.tarjetas()[0]->estado(), QStringLiteral("Working"));
        QCOMPARE(manana.tarjetas()[1]->estado(), QStringLiteral("Not in yet"));
    }
};

VELKARO_TEST_MAIN(TstPanelDia)
#include "tst_panel_dia.moc"
