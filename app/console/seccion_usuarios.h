// The administrator users of the settings tab: the live list of `usuarios`, with a delete
// button on each row the signed-in administrator may remove, and the new-user dialog.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include "docstore/client.h"
#include "usuarios_admin.h"

class QVBoxLayout;

class SeccionUsuarios : public QWidget {
    Q_OBJECT
public:
    explicit SeccionUsuarios(QWidget* padre = nullptr);
    ~SeccionUsuarios() override;

    // The rows on display, in the store's order.
    const QList<FilaUsuario>& filas() const { return _filas; }

    // Opens the new-user dialog; completes when it has closed.
    QCoro::Task<> _nuevoUsuario();
    // Deletes one user's document, when the rules allow it at the moment of the press.
    QCoro::Task<> _borrar(FilaUsuario fila);

signals:
    // The add button was pressed.
    void nuevoPedido();
    // After each redraw of the list.
    void redibujado();

private:
    void _redibujar();

    QList<FilaUsuario> _filas;
    QVBoxLayout* _lista;
    docstore::Subscription _sub;
};

// The signed-in administrator, or, with nobody signed in, a user without any role.
UsuarioAdmin adminFirmado();

// The text of a refused change of the users.
QString textoVeto(VetoUsuario veto);
