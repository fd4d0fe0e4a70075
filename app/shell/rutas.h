// Where the start and every logout lead: the login screen, which the shared layer does not know.
#pragma once

#include <QWidget>
#include <functional>

// Sets the route once; the module's entry does it before the root application exists, and
// tests set their own.
void fijarRutaLogin(std::function<QWidget*()> ruta);

// A new screen of the route; an empty placeholder, with a warning, when no route is set.
QWidget* rutaLogin();
