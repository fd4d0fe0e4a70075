// The rules on administrator users: the roles each role may give, the protected rows, and who
// may remove or replace a Super Admin.
#include <QtTest>

#include "principal.h"
#include "usuarios_admin.h"

// Checks who may grant roles, remove users and overwrite users, using fixed lists and no storage.
// Each test builds an acting user with quien, passes it to a rule function, and compares the
// returned roles, flag or veto with the row. The removal and write tests also pass the full list
// of users, because the rule on the last Super Admin depends on how many there are. The
// declaration here lets a VetoUsuario be used as a test column.
Q_DECLARE_METATYPE(VetoUsuario)

namespace {

// Builds the acting user with just a name and a role; the other fields keep their defaults.
UsuarioAdmin quien(const QString& usuario, const QString& rol) {
    UsuarioAdmin u;
    u.usuario = usuario;
    u.rol = rol;
    return u;
}

// ana is Admin, rosa RH, jefe and otra Super Admin.
const QList<FilaUsuario> kDosSuper{{"ana", "ana", "Admin"},
                                   {"jefe", "jefe", "Super Admin"},
                                   {"otra", "otra", "Super Admin"},
                                   {"rosa", "rosa", "RH"}};
// The same users without otra, which leaves jefe as the only Super Admin. The dos column of the
// tests below chooses between the two lists.
const QList<FilaUsuario> kUnSuper{
    {"ana", "ana", "Admin"}, {"jefe", "jefe", "Super Admin"}, {"rosa", "rosa", "RH"}};

}  // namespace

class TstUsuariosAdmin : public QObject {
    Q_OBJECT
private slots:
    // The order of the expected list counts too, from the lowest role to the highest. RH, and any
    // text that is not exactly a known role, may give nothing.
    void roles_data() {
        QTest::addColumn<QString>("rol");
        QTest::addColumn<QStringList>("roles");
        QTest::newRow("super") << "Super Admin" << QStringList{"RH", "Admin", "Super Admin"};
        QTest::newRow("admin") << "Admin" << QStringList{"RH", "Admin"};
        QTest::newRow("rh") << "RH" << QStringList{};
        QTest::newRow("minusculas") << "admin" << QStringList{};
    }
    void roles() {
        QFETCH(QString, rol);
        QFETCH(QStringList, roles);
        QCOMPARE(rolesQuePuedeDar(quien("x", rol)), roles);
    }

    // A row is protected for either of two reasons, and they treat case differently. The user's
    // own name must match exactly, so "Ana" does not protect "ana". The name admin is protected in
    // any mix of case, but a trailing blank makes it another name.
    void protegidas_data() {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("fila");
        QTest::addColumn<bool>("protegida");
        QTest::newRow("la propia") << "Ana"
                                   << "Ana" << true;
        QTest::newRow("otro caso") << "Ana"
                                   << "ana" << false;
        QTest::newRow("admin") << "Ana"
                               << "admin" << true;
        QTest::newRow("ADMIN") << "Ana"
                               << "ADMIN" << true;
        QTest::newRow("aDmIn") << "Ana"
                               << "aDmIn" << true;
        QTest::newRow("admin con blanco") << "Ana"
                                          << "admin " << false;
        QTest::newRow("otro") << "Ana"
                              << "Beto" << false;
    }
    void protegidas() {
        QFETCH(QString, actual);
        QFETCH(QString, fila);
        QFETCH(bool, protegida);
        // The acting role and the role of the row are the same in each case, so only the names can
        // change the result.
        QCOMPARE(filaProtegida(quien(actual, "Admin"), {fila, fila, "RH"}), protegida);
    }

    // Only a Super Admin removes a Super Admin, and never the last one; a protected row, or a
    // user without the right, removes nothing.
    void borrar_data() {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("rolActual");
        QTest::addColumn<QString>("fila");
        QTest::addColumn<bool>("dos");
        QTest::addColumn<VetoUsuario>("veto");
        QTest::newRow("admin borra rh") << "ana"
                                        << "Admin"
                                        << "rosa" << true << VetoUsuario::ninguno;
        // There are two Super Admins here, so the veto comes from the role of the acting user and
        // not from the count.
        QTest::newRow("admin borra super") << "ana"
                                           << "Admin"
                                           << "jefe" << true << VetoUsuario::soloSuper;
        QTest::newRow("super borra super") << "jefe"
                                           << "Super Admin"
                                           << "otra" << true << VetoUsuario::ninguno;
        // Only one Super Admin is left in this list, but the row being removed is an Admin, so the
        // count does not matter.
        QTest::newRow("super borra admin") << "jefe"
                                           << "Super Admin"
                                           << "ana" << false << VetoUsuario::ninguno;
        // The acting user has a name that is not in the list. Had it been jefe, the row would be
        // the user's own and the answer would be rolAjeno, as in the next case, instead of
        // ultimoSuper.
        QTest::newRow("el ultimo super") << "admin"
                                         << "Super Admin"
                                         << "jefe" << false << VetoUsuario::ultimoSuper;
        // The user's own row is refused even with a second Super Admin present, and with the same
        // veto as a user who has no right to remove.
        QTest::newRow("la propia") << "jefe"
                                   << "Super Admin"
                                   << "jefe" << true << VetoUsuario::rolAjeno;
        QTest::newRow("rh no borra") << "rosa"
                                     << "RH"
                                     << "ana" << true << VetoUsuario::rolAjeno;
    }
    void borrar() {
        QFETCH(QString, actual);
        QFETCH(QString, rolActual);
        QFETCH(QString, fila);
        QFETCH(bool, dos);
        QFETCH(VetoUsuario, veto);
        const QList<FilaUsuario>& todos = dos ? kDosSuper : kUnSuper;
        const auto it = std::find_if(todos.begin(), todos.end(),
                                     [&](const FilaUsuario& f) { return f.id == fila; });
        // Guards the dereference below: a name in a row that is missing from the chosen list fails
        // here instead of reading past the end.
        QVERIFY(it != todos.end());
        QCOMPARE(vetoBorrar(quien(actual, rolActual), *it, todos), veto);
    }

    // A write replaces the document of the same id: replacing a Super Admin follows the rules
    // of removing one, unless the role stays.
    void guardar_data() {
        // The id decides what the write means: "nuevo" is in neither list, so it creates a user,
        // while an id from the list replaces that user. rol is the role to be written, not the one
        // the user has now.
        QTest::addColumn<QString>("rolActual");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("rol");
        QTest::addColumn<bool>("dos");
        QTest::addColumn<VetoUsuario>("veto");
        QTest::newRow("admin crea rh") << "Admin"
                                       << "nuevo"
                                       << "RH" << true << VetoUsuario::ninguno;
        // Refused because of the role being given: Super Admin is not among the roles an Admin may
        // give.
        QTest::newRow("admin crea super") << "Admin"
                                          << "nuevo"
                                          << "Super Admin" << true << VetoUsuario::rolAjeno;
        QTest::newRow("admin reemplaza admin") << "Admin"
                                               << "ana"
                                               << "RH" << true << VetoUsuario::ninguno;
        // The new role is one an Admin may give, so this veto comes from the role the replaced
        // user holds now.
        QTest::newRow("admin reemplaza super") << "Admin"
                                               << "jefe"
                                               << "Admin" << true << VetoUsuario::soloSuper;
        // Lowering otra is allowed because jefe remains. The next row lowers jefe in the list
        // where no other Super Admin is left, and is refused.
        QTest::newRow("super baja a otro") << "Super Admin"
                                           << "otra"
                                           << "Admin" << true << VetoUsuario::ninguno;
        QTest::newRow("super baja al ultimo") << "Super Admin"
                                              << "jefe"
                                              << "RH" << false << VetoUsuario::ultimoSuper;
        // The role stays Super Admin, so the number of Super Admins does not drop and the rule on
        // the last one does not apply.
        QTest::newRow("super cambia la clave del ultimo")
            << "Super Admin"
            << "jefe"
            << "Super Admin" << false << VetoUsuario::ninguno;
        // RH may not even create another RH, in line with the empty list of roles it may give.
        QTest::newRow("rh no crea") << "RH"
                                    << "nuevo"
                                    << "RH" << true << VetoUsuario::rolAjeno;
    }
    void guardar() {
        QFETCH(QString, rolActual);
        QFETCH(QString, id);
        QFETCH(QString, rol);
        QFETCH(bool, dos);
        QFETCH(VetoUsuario, veto);
        // The acting user "yo" is in neither list, so no case here touches the user's own row.
        QCOMPARE(vetoGuardar(quien("yo", rolActual), id, rol, dos ? kDosSuper : kUnSuper), veto);
    }
};

VELKARO_TEST_MAIN(TstUsuariosAdmin)
#include "tst_usuarios_admin.moc"
