// The new-user dialog: a user name, a password and one of the roles the signed-in
// administrator may give. Save writes the user whole, with the password's salted hash.
#pragma once

#include <QCoroTask>
#include <QString>

#include "dialogo.h"

class QLineEdit;
class QPushButton;

class DialogoUsuario : public Dialogo {
    Q_OBJECT
public:
    explicit DialogoUsuario(QWidget* contexto);

    const QString& rol() const { return _rol; }

    // Takes the name trimmed and the password as typed; with either empty it does nothing
    // and the dialog stays open.
    QCoro::Task<> _guardar();

private:
    void _fijarGuardando(bool guardando);

    QLineEdit* _usuario;
    QLineEdit* _contrasena;
    QPushButton* _guardarBoton;
    QString _rol = QStringLiteral("RH");
    bool _guardando = false;
};
