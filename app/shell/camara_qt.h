// The camera service on Qt Multimedia: the system's video inputs, opened at a medium
// resolution without audio, previewed in a video widget, captured into a private file.
#pragma once

#include "camara.h"

class ServicioCamaraQt : public ServicioCamara {
public:
    QCoro::Task<QStringList> listar() override;
    QCoro::Task<std::shared_ptr<CamaraAbierta>> abrir(int indice) override;
};
