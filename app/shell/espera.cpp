#include "espera.h"

#include <cmath>

namespace espera {

namespace {
double gEscala = 1.0;
}

void fijarEscalaLimites(double factor) {
    gEscala = factor > 0 ? factor : 1.0;
}

double escalaLimites() {
    return gEscala;
}

std::chrono::milliseconds escalado(std::chrono::milliseconds limite) {
    const double ms = std::ceil(static_cast<double>(limite.count()) * gEscala);
    return std::chrono::milliseconds(static_cast<long long>(ms));
}

}  // namespace espera
