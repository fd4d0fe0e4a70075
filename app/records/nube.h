// Nube: the only place that knows the store's paths. Stateless operations over the company
// document empresas/<empresaIdActual>; every call builds its path afresh.
//
// One-shot operations are coroutines that throw docstore::Error on failure. Live operations
// return a docstore::Subscription: the callbacks run on the GUI thread, the first delivery is
// the current state, and destroying the subscription ends the watch. A failure, also that of
// having no store client, comes as an error event, never as an exception from the call.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

#include "docstore/client.h"
#include "registros.h"
#include "usuarios_admin.h"

class Nube {
public:
    template <typename T>
    using AlValor = std::function<void(T)>;
    using AlError = std::function<void(const docstore::Error&)>;

    // The store client every operation uses. Set once at start-up (tests set their own).
    static void usarCliente(docstore::Client* cliente);
    static docstore::Client& cliente();

    // References: paths under the company document.
    static QString col(const QString& nombre);    // empresas/<id>/<nombre>
    static QString configDoc(const QString& id);  // empresas/<id>/config/<id>

    // Employees.
    static docstore::Subscription empleados(AlValor<QList<Empleado>> alValor, AlError alError);
    // Whether the register holds any employee (one document is read).
    static QCoro::Task<bool> hayEmpleados();
    static QCoro::Task<std::optional<Empleado>> buscarEmpleado(QString numero);
    static QCoro::Task<void> guardarEmpleado(Empleado e);
    // The same whole-document write as one write of a batch.
    static docstore::Write escrituraEmpleado(const Empleado& e);
    static QCoro::Task<void> borrarEmpleado(QString numero);

    // Punches, ordered by fechaHora (punches without time first).
    static QCoro::Task<QList<Registro>> registrosDe(QString numero, QString fecha);
    static QCoro::Task<QList<Registro>> registrosRango(QDateTime desde, QDateTime hasta);
    // The punches of one employee among those registrosRango gives, in the same order.
    static QCoro::Task<QList<Registro>> registrosRangoDe(QString numero, QDateTime desde,
                                                         QDateTime hasta);
    static docstore::Subscription registrosDelDia(QString fecha, AlValor<QList<Registro>> alValor,
                                                  AlError alError);

    // Leave records.
    static docstore::Subscription permisosDe(QString numero, AlValor<QList<Permiso>> alValor,
                                             AlError alError);
    static QCoro::Task<QList<Permiso>> permisosRango(QDateTime desde, QDateTime hasta);
    static QCoro::Task<void> guardarPermiso(Permiso p);
    static QCoro::Task<void> borrarPermiso(QString id);

    // Special days.
    static docstore::Subscription especiales(AlValor<QList<DiaEspecial>> alValor, AlError alError);
    static QCoro::Task<QMap<QString, DiaEspecial>> especialesMapa(QDateTime desde, QDateTime hasta);
    static QCoro::Task<void> guardarEspecial(DiaEspecial d);
    static QCoro::Task<void> borrarEspecial(QString fecha);

    // Settings.
    static docstore::Subscription config(AlValor<ConfigVelk> alValor, AlError alError);
    static QCoro::Task<void> guardarConfig(ConfigVelk c);
    static docstore::Subscription configSaldos(AlValor<ConfigSaldos> alValor, AlError alError);
    static QCoro::Task<void> guardarConfigSaldos(ConfigSaldos c);
    // The logo id alone, merged into config/general (which is created when missing); an
    // empty id removes the key. The other fields stay as stored.
    static QCoro::Task<void> fusionarLogoId(QString logoId);

    // Administrator users, in document-id order.
    static docstore::Subscription usuarios(AlValor<QList<FilaUsuario>> alValor, AlError alError);
    static QCoro::Task<QList<FilaUsuario>> leerUsuarios();
    // Writes usuarios/<idSeguro(usuario)> whole; `contrasena` is already in its stored form.
    static QCoro::Task<void> guardarUsuario(UsuarioAdmin u);
    static QCoro::Task<void> borrarUsuario(QString id);

    // Photos.
    static QCoro::Task<std::optional<QString>> leerFoto(QString id);
    static QCoro::Task<void> guardarFoto(QString id, QString datos);
    static docstore::Write escrituraFoto(QString id, QString datos);
    static QCoro::Task<void> borrarFoto();
    // A photo's text, live: nothing while the document is missing.
    static docstore::Subscription foto(QString id, AlValor<std::optional<QString>> alValor,
                                       AlError alError);

    // Logs. registrarAcceso never throws.
    static QCoro::Task<void> registrarAcceso(QString quien, QString detalle);
    struct Cambio {
        QString antes, campo, despues, empleado, hechoPor, motivo, registroId;
    };
    static QCoro::Task<void> registrarCambio(Cambio cambio);
    // The same entry as one write of a batch, under a new id; its fechaHora is the batch's
    // commit time.
    static docstore::Write escrituraCambio(Cambio cambio);

    // A new document id of the store's kind (20 characters of [A-Za-z0-9]), made here so that
    // a document and the writes that name it can go in one batch.
    static QString idNuevo();
    // Writes all or none, in one transaction.
    static QCoro::Task<void> escribirJuntos(QList<docstore::Write> escrituras);
};
