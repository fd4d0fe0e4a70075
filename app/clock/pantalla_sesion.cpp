#include "pantalla_sesion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "estado.h"
#include "iconos.h"
#include "pantalla_login.h"
#include "piezas.h"
#include "sesion.h"
#include "tema.h"
#include "velkaro_app.h"

QWidget* pantallaTrasEntrarEmpleado() {
    return new PantallaSesion(PantallaSesion::Tipo::Empleado);
}
QWidget* pantallaTrasEntrarAdmin() {
    return new PantallaSesion(PantallaSesion::Tipo::Admin);
}
QWidget* rutaLogin() {
    return new PantallaLogin;
}

PantallaSesion::PantallaSesion(Tipo tipo, QWidget* padre) : QWidget(padre), _tipo(tipo) {
    setObjectName(tipo == Tipo::Empleado ? QStringLiteral("pantallaSesionEmpleado")
                                         : QStringLiteral("pantallaSesionAdmin"));
    auto* tarjeta = new QWidget;
    tarjeta->setObjectName(QStringLiteral("sesionTarjeta"));
    tarjeta->setAttribute(Qt::WA_StyledBackground);
    tarjeta->setMaximumWidth(420);
    tarjeta->setStyleSheet(
        QStringLiteral("#sesionTarjeta { background: white; border-radius: 20px; }"
                       "QLabel { background: transparent; color: #1A1B21; }"));
    auto* dentro = new QVBoxLayout(tarjeta);
    dentro->setContentsMargins(24, 24, 24, 24);
    dentro->setSpacing(10);

    QString quien;
    QString detalle;
    if (tipo == Tipo::Empleado && empleadoActual) {
        auto* fila = new QHBoxLayout;
        fila->addStretch();
        fila->addWidget(avatarEmpleado(*empleadoActual, 30));
        fila->addStretch();
        dentro->addLayout(fila);
        quien = empleadoActual->nombre;
        detalle = txt(QStringLiteral("Empleado #"), QStringLiteral("Employee #")) +
                  empleadoActual->numero;
    } else if (tipo == Tipo::Admin && adminActual) {
        quien = adminActual->usuario;
        detalle = adminActual->rol;
    }
    auto* saludo = new QLabel(txt(QStringLiteral("Sesion iniciada"), QStringLiteral("Signed in")));
    saludo->setAlignment(Qt::AlignCenter);
    saludo->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 13px;"));
    auto* nombre = new QLabel(quien);
    nombre->setObjectName(QStringLiteral("sesionNombre"));
    nombre->setAlignment(Qt::AlignCenter);
    nombre->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold; color: #0A2A5E;"));
    auto* linea = new QLabel(detalle);
    linea->setObjectName(QStringLiteral("sesionDetalle"));
    linea->setAlignment(Qt::AlignCenter);
    linea->setStyleSheet(QStringLiteral("font-size: 15px;"));
    dentro->addWidget(saludo);
    dentro->addWidget(nombre);
    dentro->addWidget(linea);
    dentro->addSpacing(12);

    auto* salir = new QPushButton(txt(QStringLiteral("Cerrar sesion"), QStringLiteral("Log out")));
    salir->setObjectName(QStringLiteral("salirButton"));
    salir->setProperty("relleno", true);
    salir->setIcon(icono(Icono::Salir, Qt::white));
    salir->setFixedHeight(44);
    connect(salir, &QPushButton::clicked, this, &PantallaSesion::_salir);
    dentro->addWidget(salir);

    tema::centrarTarjeta(this, tarjeta);
}

void PantallaSesion::_salir() {
    if (_tipo == Tipo::Empleado)
        empleadoActual.reset();
    else
        adminActual.reset();
    navegarA(this, rutaLogin());
}

void PantallaSesion::paintEvent(QPaintEvent*) {
    tema::pintarDegradado(this);
}
