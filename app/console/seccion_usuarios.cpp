/*
 * Shows the stored administrators as cards and deletes or adds them on request. The subscription
 * is the single place that replaces _filas, and it redraws the whole list; _borrar and
 * _nuevoUsuario leave the list alone and rely on the next delivery to show their effect.
 * vetoBorrar is consulted twice, first to decide whether a card gets a delete button and again on
 * a fresh read before the deletion.
 */
#include "seccion_usuarios.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ayudas.h"
#include "controles.h"
#include "controles_consola.h"
#include "dialogo_usuario.h"
#include "espera.h"
#include "estado.h"
#include "formulario.h"
#include "iconos.h"
#include "nube.h"
#include "sesion.h"
#include "tema.h"
#include "velkaro_app.h"

namespace {

// A null borrar gives a card without a button. The layout makes the card the button's parent, so
// both are destroyed together.
QWidget* tarjetaUsuario(const FilaUsuario& f, QPushButton* borrar) {
    auto* t = tarjeta(QStringLiteral("tarjetaUsuario"));
    auto* fila = new QHBoxLayout(t);
    fila->setContentsMargins(16, 10, 10, 10);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    textos->addWidget(etiqueta(f.usuario, "textoFuerte", QStringLiteral("usuarioTitulo")));
    textos->addWidget(etiqueta(f.rol, "textoSecundario", QStringLiteral("usuarioRol")));
    fila->addLayout(textos, 1);
    if (borrar) fila->addWidget(borrar);
    return t;
}

}  // namespace

// An empty optional becomes a user with three empty strings, so vetoBorrar can be called without a
// check for a signed-in user.
UsuarioAdmin adminFirmado() {
    return adminActual.value_or(UsuarioAdmin{QString(), QString(), QString()});
}

QString textoVeto(VetoUsuario veto) {
    switch (veto) {
        case VetoUsuario::soloSuper:
            return txt(
                QStringLiteral("Solo un Super Admin puede borrar o cambiar a un Super Admin"),
                QStringLiteral("Only a Super Admin can delete or change a Super Admin"));
        case VetoUsuario::ultimoSuper:
            return txt(QStringLiteral("Debe quedar al menos un Super Admin"),
                       QStringLiteral("At least one Super Admin must remain"));
        // Both leave the switch for the general text below; ninguno is no refusal, and _borrar
        // does not ask for its text.
        case VetoUsuario::rolAjeno:
        case VetoUsuario::ninguno:
            break;
    }
    return txt(QStringLiteral("Tu rol no permite este cambio"),
               QStringLiteral("Your role does not allow this change"));
}

SeccionUsuarios::SeccionUsuarios(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("seccionUsuarios"));
    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(8);
    auto* agregar =
        botonDeIcono(QStringLiteral("nuevoUsuarioButton"), icono(Icono::AgregarPersona, tema::navy),
                     txt(QStringLiteral("Usuario nuevo"), QStringLiteral("New user")), false);
    caja->addLayout(
        filaTitulo(txt(QStringLiteral("Usuarios administradores"), QStringLiteral("Admin users")),
                   QStringLiteral("usuariosTitulo"), agregar));
    connect(agregar, &QPushButton::clicked, this, &SeccionUsuarios::nuevoPedido);
    _lista = new QVBoxLayout;
    _lista->setSpacing(8);
    caja->addLayout(_lista);
    // Comes after _lista is set, since the callback draws into it. An error leaves the last rows
    // on display.
    _sub = Nube::usuarios(
        [this](QList<FilaUsuario> filas) {
            _filas = std::move(filas);
            _redibujar();
        },
        [](const docstore::Error&) {});
}

SeccionUsuarios::~SeccionUsuarios() = default;

void SeccionUsuarios::_redibujar() {
    vaciar(_lista);
    const UsuarioAdmin yo = adminFirmado();
    for (const FilaUsuario& f : std::as_const(_filas)) {
        QPushButton* borrar = nullptr;
        // The whole list goes in along with the row, because a rule such as keeping one Super
        // Admin depends on the other users.
        if (vetoBorrar(yo, f, _filas) == VetoUsuario::ninguno) {
            borrar = botonBorrar(QStringLiteral("borrarUsuarioButton"),
                                 txt(QStringLiteral("Borrar"), QStringLiteral("Delete")));
            // f is copied into the handler: the next delivery replaces _filas, and a reference
            // into it would dangle.
            connect(borrar, &QPushButton::clicked, this, [this, f] { _borrar(f); });
        }
        _lista->addWidget(tarjetaUsuario(f, borrar));
    }
    emit redibujado();
}

// The rules are asked again on the users as stored now: another console may have changed
// them since the list was drawn.
QCoro::Task<> SeccionUsuarios::_borrar(FilaUsuario fila) {
    QPointer self(this);
    try {
        QCoro::Task<QList<FilaUsuario>> lectura = Nube::leerUsuarios();
        const QList<FilaUsuario> todos = co_await lectura;
        if (!sigueMostrada(self)) co_return;
        const VetoUsuario veto = vetoBorrar(adminFirmado(), fila, todos);
        if (veto != VetoUsuario::ninguno) {
            aviso(self, textoVeto(veto), true);
            co_return;
        }
        // Deletes by id; a failed read above and a failed deletion end in the same notice.
        QCoro::Task<void> borrado = Nube::borrarUsuario(fila.id);
        co_await borrado;
    } catch (...) {
        if (sigueMostrada(self)) aviso(self, textoNoBorrado(), true);
    }
}

QCoro::Task<> SeccionUsuarios::_nuevoUsuario() {
    QPointer self(this);
    auto* d = new DialogoUsuario(this);
    d->abrir();
    QCoro::Task<QVariant> cierre = d->resultado();
    // Holds the coroutine until the dialog yields its result, which is not used here.
    co_await cierre;
    if (!sigueMostrada(self)) co_return;
}
