/*
 * Creates an administrator account from a typed name, a password and a role. A save passes through
 * three waits in a fixed order: it reads the stored users, checks the rules against them, hashes
 * the password and writes the record. _guardando spans the whole run, and after each wait the
 * dialog is checked through a QPointer, since it may have closed meanwhile.
 */
#include "dialogo_usuario.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "claves.h"
#include "controles.h"
#include "controles_consola.h"
#include "espera.h"
#include "estado.h"
#include "formulario.h"
#include "nube.h"
#include "seccion_usuarios.h"
#include "sesion.h"
#include "usuarios_admin.h"
#include "velkaro_app.h"

DialogoUsuario::DialogoUsuario(QWidget* contexto)
    : Dialogo(contexto, QStringLiteral("usuarioDialog"),
              txt(QStringLiteral("Usuario nuevo"), QStringLiteral("New user"))) {
    auto* usuario = new CampoTexto(QStringLiteral("usuarioNuevo"),
                                   txt(QStringLiteral("Usuario"), QStringLiteral("User")));
    auto* contrasena = new CampoTexto(QStringLiteral("contrasenaNueva"),
                                      txt(QStringLiteral("Contrasena"), QStringLiteral("Password")),
                                      CampoTexto::Clase::Clave);
    _usuario = usuario->campo();
    _contrasena = contrasena->campo();
    auto* rol = new Desplegable(QStringLiteral("rolSelector"),
                                txt(QStringLiteral("Rol"), QStringLiteral("Role")));
    // The role string is both the label and the value, so what is shown is exactly what is stored.
    for (const QString& r : rolesQuePuedeDar(adminFirmado())) rol->agregarOpcion(r, r);
    rol->fijarValor(_rol);
    connect(rol, &Desplegable::elegido, this, [this](const QVariant& r) { _rol = r.toString(); });
    cuerpo()->addWidget(usuario);
    cuerpo()->addWidget(contrasena);
    cuerpo()->addWidget(rol);
    agregarBoton(txt(QStringLiteral("Cancelar"), QStringLiteral("Cancel")),
                 QStringLiteral("cancelarButton"), "planoClaro");
    // Save must not close the dialog by itself: _guardar closes it after the write, and a veto or
    // a failure leaves it open with what was typed.
    _guardarBoton = agregarBotonSinCerrar(txt(QStringLiteral("Guardar"), QStringLiteral("Save")),
                                          QStringLiteral("guardarButton"), "relleno");
    connect(_guardarBoton, &QPushButton::clicked, this, [this] { _guardar(); });
}

// Flag and button change together here; the flag also covers calls to _guardar that do not come
// from the button.
void DialogoUsuario::_fijarGuardando(bool guardando) {
    _guardando = guardando;
    fijarDisponible(_guardarBoton, !guardando);
}

// The hash takes a noticeable moment: it is made off the GUI thread. The users are read
// first, so that the rules see the document this write would replace.
QCoro::Task<> DialogoUsuario::_guardar() {
    if (_guardando) co_return;
    const QString usuario = _usuario->text().trimmed();
    const QString contrasena = _contrasena->text();
    if (usuario.isEmpty() || contrasena.isEmpty()) co_return;
    // Name, password and role are all copied before the first wait, so edits made during the save
    // do not mix into it.
    const QString rol = _rol;
    QPointer self(this);
    _fijarGuardando(true);
    try {
        QCoro::Task<QList<FilaUsuario>> lectura = Nube::leerUsuarios();
        const QList<FilaUsuario> todos = co_await lectura;
        if (!sigueMostrada(self)) co_return;
        const UsuarioAdmin yo = adminFirmado();
        // The rules get the name in its idSeguro form, while the record keeps it as typed,
        // trimmed.
        const VetoUsuario veto = vetoGuardar(yo, idSeguro(usuario), rol, todos);
        if (veto != VetoUsuario::ninguno) {
            self->_fijarGuardando(false);
            aviso(self, textoVeto(veto), true);
            co_return;
        }
        // The password is captured by value, so the worker thread touches neither the dialog nor
        // its fields.
        auto hacer = [contrasena] { return hashClave(contrasena); };
        QCoro::Task<QString> hash = espera::enSegundoPlano(std::move(hacer));
        UsuarioAdmin nuevo;
        nuevo.usuario = usuario;
        nuevo.contrasena = co_await hash;
        // Closing the dialog during the read or the hash ends the save with nothing written.
        if (!sigueMostrada(self)) co_return;
        nuevo.rol = rol;
        QCoro::Task<void> escritura = Nube::guardarUsuario(nuevo);
        co_await escritura;
        if (!sigueMostrada(self)) co_return;
        self->cerrar(true);
    } catch (...) {
        if (!sigueMostrada(self)) co_return;
        // A failed read, hash or write all end here with the same notice, and Save is enabled
        // again.
        self->_fijarGuardando(false);
        aviso(self, textoNoGuardado(), true);
    }
}
