// Screen pieces that the login screen, the punch screen and the console share.
#pragma once

#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "docstore/client.h"
#include "registros.h"

// The company name of the general settings document, live. Shows the raw `empresa` field
// (nothing when the document or the field is missing), white, on one elided line.
class NombreEmpresa : public QWidget {
    Q_OBJECT
public:
    explicit NombreEmpresa(int tamanoFuente, QWidget* padre = nullptr);
    ~NombreEmpresa() override;
    QString texto() const { return _texto; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
signals:
    void cambiado();

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    QString _texto;
    docstore::Subscription _suscripcion;
};

// The company logo, live: takes no room while the settings name no logo or its photo cannot
// be read; otherwise the image at the given height in a white rounded frame. It follows the
// settings and the photo they name, so a new logo shows at once, under a new id or the same.
class LogoEmpresa : public QWidget {
    Q_OBJECT
public:
    explicit LogoEmpresa(int altura, QWidget* padre = nullptr);
    ~LogoEmpresa() override;
    bool tieneImagen() const { return !_imagen.isNull(); }
    QSize sizeHint() const override;
signals:
    void cambiado();

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    void _seguir(const QString& logoId);
    void _mostrar(const QImage& imagen);
    int _altura;
    QString _logoId;
    QImage _imagen;
    docstore::Subscription _suscripcion;
    docstore::Subscription _foto;
};

// A round avatar: the employee's photo, or the initial on blue (active) or grey (inactive).
class AvatarEmpleado : public QWidget {
    Q_OBJECT
public:
    AvatarEmpleado(const Empleado& e, double radio, QWidget* padre = nullptr);
    QString inicial() const { return _inicial; }
    QColor colorFondo() const { return _fondo; }
    bool muestraFoto() const { return !_foto.isNull(); }
signals:
    void fotoLeida();

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    QCoro::Task<> _leer(QString fotoId);
    double _radio;
    QString _inicial;
    QColor _fondo;
    QImage _foto;
};

// The image of a stored photo (base64 text); a null image when it cannot be decoded.
QImage imagenDeBase64(const QString& base64);

NombreEmpresa* nombreEmpresa(int tamanoFuente);
LogoEmpresa* imagenLogoEmpresa(int altura);
AvatarEmpleado* avatarEmpleado(const Empleado& e, double radius = 20);

// The guide for an audience: "Empleado", "RH", or any other text for the administrators.
QString textoAyuda(const QString& audiencia);

// Open their dialog inside the window and return it at once; a tap outside, Esc or the close
// button closes it.
class Dialogo;
Dialogo* mostrarAyuda(QWidget* contexto, const QString& audiencia);
Dialogo* mostrarCreditos(QWidget* contexto);
QWidget* bloqueContacto();

// Who made this installation and how to reach them: installation values, [creditos] of the
// installation file. Without them the credits name "Velkaro" and leave the contacts blank.
struct DatosCreditos {
    QString creador;
    QString correo;
    QString whatsapp;
    QString telefono;
    static DatosCreditos& actual();
    static DatosCreditos leer(const QString& rutaIni);
};
