// A camera service for the screen tests: a list of cameras the test chooses, an opening and a
// capture that succeed, fail or wait until the test lets them go, and a count of the cameras
// released.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "camara.h"
#include "espera.h"

class ServicioCamaraFalso : public ServicioCamara {
public:
    QStringList camaras{QStringLiteral("Frontal")};
    std::optional<QString> falloListar;
    std::optional<QString> falloAbrir;
    // While set, an opening waits for `soltarApertura`.
    bool aperturaRetenida = false;
    espera::Resultado<bool> soltarApertura;
    // What a capture gives: these bytes, or a failure while `falloCaptura` is set. While
    // `capturaRetenida` is set, it waits for `soltarCaptura` first.
    QByteArray foto = QByteArrayLiteral("foto");
    bool falloCaptura = false;
    bool capturaRetenida = false;
    espera::Resultado<bool> soltarCaptura;

    int aperturas = 0;
    int capturas = 0;
    std::shared_ptr<int> liberadas = std::make_shared<int>(0);
    std::shared_ptr<int> abiertas = std::make_shared<int>(0);

    QCoro::Task<QStringList> listar() override {
        if (falloListar) throw ErrorCamara(falloListar->toStdString());
        QStringList lista = camaras;  // co_return moves from what it is given
        co_return lista;
    }

    QCoro::Task<std::shared_ptr<CamaraAbierta>> abrir(int) override {
        ++aperturas;
        if (aperturaRetenida) {
            espera::Resultado<bool> soltar = soltarApertura;
            co_await soltar;
        }
        if (falloAbrir) throw ErrorCamara(falloAbrir->toStdString());
        co_return std::make_shared<Abierta>(this);
    }

private:
    class Abierta : public CamaraAbierta {
    public:
        explicit Abierta(ServicioCamaraFalso* s)
            : _servicio(s), _liberadas(s->liberadas), _abiertas(s->abiertas) {
            ++*_abiertas;
        }
        ~Abierta() override {
            --*_abiertas;
            ++*_liberadas;
        }
        QWidget* vista(QWidget* padre) override {
            auto* w = new QWidget(padre);
            w->setObjectName(QStringLiteral("vistaFalsa"));
            return w;
        }
        QSize resolucion() const override { return QSize(640, 480); }
        QCoro::Task<QByteArray> capturar() override {
            ServicioCamaraFalso* s = _servicio;
            ++s->capturas;
            if (s->capturaRetenida) {
                espera::Resultado<bool> soltar = s->soltarCaptura;
                co_await soltar;
            }
            if (s->falloCaptura) throw ErrorCamara("capture failed");
            QByteArray bytes = s->foto;
            co_return bytes;
        }

    private:
        ServicioCamaraFalso* _servicio;
        std::shared_ptr<int> _liberadas;
        std::shared_ptr<int> _abiertas;
    };
};
