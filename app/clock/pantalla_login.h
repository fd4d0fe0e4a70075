// The login screen: employees sign in with number and PIN, administrators with user name and
// password; it also switches the language of the whole application.
#pragma once

#include <QCoroTask>
#include <QImage>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;
class LogoEmpresa;
class NombreEmpresa;

// The screens a sign-in leads to. The module's entry sets them once (tests set their own);
// the time clock names no screen of the console.
struct DestinosLogin {
    std::function<QWidget*()> empleado;
    std::function<QWidget*()> admin;
};
void fijarDestinosLogin(DestinosLogin destinos);

class PantallaLogin : public QWidget {
    Q_OBJECT
public:
    explicit PantallaLogin(QWidget* padre = nullptr);
    ~PantallaLogin() override;

    bool modoAdmin() const { return _modoAdmin; }
    bool cargando() const { return _cargando; }
    // True once the start has read the local preferences (or found them unreadable).
    bool preferenciasLeidas() const { return _preferenciasLeidas; }

    // The two sign-ins. Each completes when the sign-in has ended.
    QCoro::Task<> _entrarEmpleado();
    QCoro::Task<> _entrarAdmin();

signals:
    void preferenciasCargadas();

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    void initState();
    void build();
    void _fijarModo(bool admin);
    void _fijarCargando(bool cargando);
    void _cambiarIdioma();
    void _entrar();
    void _enfocarCampo();

    bool _modoAdmin = false;
    bool _cargando = false;
    bool _preferenciasLeidas = false;

    QLineEdit* _numeroCtrl;
    QLineEdit* _pinCtrl;
    QLineEdit* _usuarioCtrl;
    QLineEdit* _contrasenaCtrl;

    QLabel* _titulo;
    QLabel* _subtitulo;
    QLabel* _numeroEtiqueta;
    QLabel* _pinEtiqueta;
    QLabel* _usuarioEtiqueta;
    QLabel* _contrasenaEtiqueta;
    QWidget* _camposEmpleado;
    QWidget* _camposAdmin;
    QPushButton* _chipEmpleado;
    QPushButton* _chipAdmin;
    QPushButton* _entrarBoton;
    QWidget* _progreso;
    QPushButton* _idiomaBoton;
    QPushButton* _ayudaBoton;
    QPushButton* _creditosBoton;
    QLabel* _version;
    LogoEmpresa* _logo;
    NombreEmpresa* _nombre;
};
