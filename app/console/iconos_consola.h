// The console's line icons, drawn like the shared ones (app/shell/iconos.h) on a 24 × 24 grid.
#pragma once

#include <QColor>
#include <QIcon>

enum class IconoConsola {
    Hoy,
    Personas,
    Historial,
    Pagos,
    Ajustes,
    Anterior,
    Siguiente,
    Imprimir,
    Tabla
};

// The icon in one colour; with `colorMarcado` valid, a checked button shows it in that colour.
QIcon iconoConsola(IconoConsola cual, const QColor& color, const QColor& colorMarcado = {});
