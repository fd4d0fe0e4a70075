#include "usuarios_admin.h"

#include <algorithm>

namespace {

const QString kSuper = QStringLiteral("Super Admin");

qsizetype supers(const QList<FilaUsuario>& todos) {
    return std::count_if(todos.begin(), todos.end(),
                         [](const FilaUsuario& f) { return f.rol == kSuper; });
}

// Taking a Super Admin's document away, by deletion or by a lower role: only another Super
// Admin may, and never the last one.
VetoUsuario vetoQuitarSuper(const UsuarioAdmin& actual, const QList<FilaUsuario>& todos) {
    if (!actual.esSuper()) return VetoUsuario::soloSuper;
    // The count includes the document about to go, so 1 means it is the last; with 2 stored, one
    // may go.
    if (supers(todos) <= 1) return VetoUsuario::ultimoSuper;
    return VetoUsuario::ninguno;
}

}  // namespace

QStringList rolesQuePuedeDar(const UsuarioAdmin& actual) {
    if (actual.esSuper()) return {QStringLiteral("RH"), QStringLiteral("Admin"), kSuper};
    if (actual.esAdmin()) return {QStringLiteral("RH"), QStringLiteral("Admin")};
    return {};
}

bool filaProtegida(const UsuarioAdmin& actual, const FilaUsuario& fila) {
    return fila.usuario == actual.usuario || fila.usuario.toLower() == QLatin1String("admin");
}

VetoUsuario vetoBorrar(const UsuarioAdmin& actual, const FilaUsuario& fila,
                       const QList<FilaUsuario>& todos) {
    // A protected row is refused before its role is looked at, so even a Super Admin cannot delete
    // their own.
    if (!actual.esAdmin() || filaProtegida(actual, fila)) return VetoUsuario::rolAjeno;
    if (fila.rol == kSuper) return vetoQuitarSuper(actual, todos);
    return VetoUsuario::ninguno;
}

VetoUsuario vetoGuardar(const UsuarioAdmin& actual, const QString& idNuevo, const QString& rolNuevo,
                        const QList<FilaUsuario>& todos) {
    if (!rolesQuePuedeDar(actual).contains(rolNuevo)) return VetoUsuario::rolAjeno;
    const auto existente = std::find_if(todos.begin(), todos.end(),
                                        [&](const FilaUsuario& f) { return f.id == idNuevo; });
    // A free id, or one held by a lower role, takes no Super Admin away.
    if (existente == todos.end() || existente->rol != kSuper) return VetoUsuario::ninguno;
    if (!actual.esSuper()) return VetoUsuario::soloSuper;
    // Rewriting a Super Admin as Super Admin keeps the count, so even the last one can be saved
    // again.
    if (rolNuevo == kSuper) return VetoUsuario::ninguno;
    return vetoQuitarSuper(actual, todos);
}
