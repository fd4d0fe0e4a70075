// The settings tab: one scrolling page of sections, each shown or enabled by the signed-in
// administrator's role: the company zone, the company logo, the administrator users, the leave
// policy and the special days.
#pragma once

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

#include "docstore/client.h"
#include "registros.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SeccionUsuarios;
class SeccionSaldos;
class SeccionEspeciales;

// The zone form's six texts as typed.
struct FormZona {
    QString empresa, lat, lng, radio, tolerancia, lonche;
};

// What the form shows for stored settings: coordinates as the shortest text that reads back,
// the radius rounded to whole metres.
FormZona formZonaDe(const ConfigVelk& c);

// The settings that a save writes, or why it writes nothing.
struct LecturaZona {
    enum class Error { ninguno, centro, radio };
    Error error = Error::ninguno;
    ConfigVelk config;
};
// A latitude or longitude that is no number, exactly 0, or outside ±90 / ±180 is an invalid
// centre; a radius of 0 metres or less lets nobody in and is refused. A radius, tolerance or
// lunch that is no number takes 150, 5 and 60.
LecturaZona leerZona(const FormZona& f, const QString& logoId);

// The logo as this tab shows it: 64 high with rounded corners, nothing while it is read or
// when the photo is missing. It follows the photo document, so a logo replaced under the same
// id shows at once.
class VistaLogo : public QWidget {
    Q_OBJECT
public:
    explicit VistaLogo(const QString& logoId, QWidget* padre = nullptr);
    bool tieneImagen() const { return !_imagen.isNull(); }
    QSize sizeHint() const override;

signals:
    void leida();

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    QImage _imagen;
    docstore::Subscription _suscripcion;
};

class TabConfig : public QWidget {
    Q_OBJECT
public:
    explicit TabConfig(QWidget* padre = nullptr);
    ~TabConfig() override;

    // Fills the zone form and the known logo id from the first settings record only.
    void _cargarCfg(const ConfigVelk& c);
    bool cfgCargada() const { return _cfgCargada; }
    const QString& logoId() const { return _logoId; }
    int logoVer() const { return _logoVer; }

    QCoro::Task<> _guardarCfg();
    QCoro::Task<> _usarUbicacion();
    QCoro::Task<> _subirLogo();
    QCoro::Task<> _quitarLogo();
    QCoro::Task<> _nuevoUsuario();
    QCoro::Task<> _dialogoEspecial(std::optional<DiaEspecial> d = std::nullopt);

    SeccionUsuarios* usuarios() const { return _usuarios; }
    SeccionSaldos* saldos() const { return _saldos; }
    SeccionEspeciales* especiales() const { return _especiales; }
    VistaLogo* vistaLogo() const { return _vistaLogo; }

signals:
    // After the logo section was laid out again.
    void logoRedibujado();

private:
    QWidget* _formZona(bool editable);
    FormZona _formActual() const;
    void _redibujarLogo();
    void _fijarGuardando(bool guardando);
    void _fijarCambiandoLogo(bool cambiando);

    bool _cfgCargada = false;
    QString _logoId;
    int _logoVer = 0;
    // The logo id of the latest settings record, which the logo section follows.
    QString _logoIdVivo;
    bool _guardandoZona = false;
    bool _cambiandoLogo = false;

    QLineEdit* _empresa = nullptr;
    QLineEdit* _lat = nullptr;
    QLineEdit* _lng = nullptr;
    QLineEdit* _radio = nullptr;
    QLineEdit* _tolerancia = nullptr;
    QLineEdit* _lonche = nullptr;
    QPushButton* _guardar = nullptr;
    QPushButton* _ubicacion = nullptr;

    QVBoxLayout* _cajaLogo = nullptr;
    QWidget* _logo = nullptr;
    QPushButton* _subirBoton = nullptr;
    QPushButton* _quitarBoton = nullptr;
    VistaLogo* _vistaLogo = nullptr;
    SeccionUsuarios* _usuarios = nullptr;
    SeccionSaldos* _saldos = nullptr;
    SeccionEspeciales* _especiales = nullptr;
    docstore::Subscription _subConfig;
};
