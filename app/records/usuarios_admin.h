// Who may give which role and who may remove or replace which administrator user. Pure rules
// over the users as stored; the screens ask them before every write.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "registros.h"

// One document of `usuarios` as the list shows it: its id and its two texts as stored (empty
// when a field is missing; the role is not given its reading default here).
struct FilaUsuario {
    QString id;
    QString usuario;
    QString rol;
    bool operator==(const FilaUsuario&) const = default;
};

// The roles the signed-in administrator may give, in the order offered: a Super Admin all
// three, an Admin "RH" and "Admin", anyone else none.
QStringList rolesQuePuedeDar(const UsuarioAdmin& actual);

// A row that never gets a delete button: the signed-in administrator's own (the same name
// exactly) and one named "admin" in any case.
bool filaProtegida(const UsuarioAdmin& actual, const FilaUsuario& fila);

// Why a change of the users is refused.
enum class VetoUsuario {
    ninguno,
    soloSuper,    // only a Super Admin may remove or replace a Super Admin
    ultimoSuper,  // the company would be left without a Super Admin
    rolAjeno,     // a role the signed-in administrator may not give, or no right at all
};

// Deleting `fila` while `todos` are stored. A protected row is refused as rolAjeno.
VetoUsuario vetoBorrar(const UsuarioAdmin& actual, const FilaUsuario& fila,
                       const QList<FilaUsuario>& todos);

// Writing the user `idNuevo` with role `rolNuevo` while `todos` are stored: a document of that
// id, when there is one, is replaced.
VetoUsuario vetoGuardar(const UsuarioAdmin& actual, const QString& idNuevo, const QString& rolNuevo,
                        const QList<FilaUsuario>& todos);
