// Small line icons drawn by the application, so that no icon theme is needed.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <functional>

class QPainter;

enum class Icono {
    Credencial,
    Teclado,
    Persona,
    Candado,
    Idioma,
    Ayuda,
    Creditos,
    Salir,
    Marca,
    Atras,
    Camara,
    // Form controls and the console's lists.
    Mas,
    Cartera,
    AgregarPersona,
    Editar,
    Borrar,
    Menu,
    Celebracion,
    Botiquin,
    Sombrilla,
    CalendarioOcupado,
    Calendario,
    Reloj,
    Anterior,
    Siguiente,
    Desplegar,
    Plegar
};

QIcon icono(Icono cual, const QColor& color);

// A square pixmap of side `lado` on which `dibujo` draws on the 24 × 24 grid of the icons,
// antialiased, over transparency. Other icon sets draw through it too.
QPixmap pixmapDeIcono(int lado, const std::function<void(QPainter&)>& dibujo);
