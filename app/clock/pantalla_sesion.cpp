#include "pantalla_sesion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controles.h"
#include "estado.h"
#include "iconos.h"
#include "piezas.h"
#include "rutas.h"
#include "sesion.h"
#include "tema.h"
#include "velkaro_app.h"

PantallaSesion::PantallaSesion(Tipo tipo, QWidget* padre) : QWidget(padre), _tipo(tipo) {
    setObjectName(tipo == Tipo::Empleado ? QStringLiteral("pantallaSesionEmpleado")
                                         : QStringLiteral("pantallaSesionAdmin"));
    auto* caja = tarjeta(QStringLiteral("sesionTarjeta"));
    caja->setMaximumWidth(420);
    auto* dentro = new QVBoxLayout(caja);
    dentro->setContentsMargins(24, 24, 24, 24);
    dentro->setSpacing(10);

    QString quien;
    QString detalle;
    // The session value is tested as well as the type: with nobody signed in, both texts stay
    // empty and the card is still built, without reading an empty value.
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
    auto* saludo = etiqueta(txt(QStringLiteral("Sesion iniciada"), QStringLiteral("Signed in")),
                            "textoSecundario");
    saludo->setAlignment(Qt::AlignCenter);
    auto* nombre = etiqueta(quien, "nombre", QStringLiteral("sesionNombre"));
    nombre->setAlignment(Qt::AlignCenter);
    auto* linea = etiqueta(detalle, "texto", QStringLiteral("sesionDetalle"));
    linea->setAlignment(Qt::AlignCenter);
    dentro->addWidget(saludo);
    dentro->addWidget(nombre);
    dentro->addWidget(linea);
    dentro->addSpacing(12);

    auto* salir = new QPushButton(txt(QStringLiteral("Cerrar sesion"), QStringLiteral("Log out")));
    salir->setObjectName(QStringLiteral("salirButton"));
    tema::rol(salir, "relleno");
    salir->setIcon(icono(Icono::Salir, Qt::white));
    salir->setFixedHeight(44);
    connect(salir, &QPushButton::clicked, this, &PantallaSesion::_salir);
    dentro->addWidget(salir);

    tema::centrarTarjeta(this, caja);
}

// Resets just the session of this screen's own type, so the other one, if set, stays. The reset
// comes before the navigation, so the login route is made when this person is already signed out.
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
