/*
 * Defines the shared company id and language flag, initially Spanish.
 */
#include "estado.h"

QString empresaIdActual;
bool idiomaEs = true;
