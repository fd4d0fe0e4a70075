// Small line icons drawn by the application, so that no icon theme is needed.
#pragma once

#include <QColor>
#include <QIcon>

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
    Camara
};

QIcon icono(Icono cual, const QColor& color);
