// The administration console: the app bar, one tab at a time, the bottom navigation, and the
// one-time offer of sample employees for an empty register.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class PantallaAdmin : public QWidget {
    Q_OBJECT
public:
    explicit PantallaAdmin(QWidget* padre = nullptr);
    ~PantallaAdmin() override;

    // The installation file the sample PIN is read from when the offer needs it. The module's
    // entry sets it once; tests set their own.
    static void usarInstalacion(const QString& rutaIni);

    // The tabs in order: label in the current language, and a new instance.
    static int numeroTabs();
    static QString etiquetaTab(int indice);
    static QWidget* crearTab(int indice);

    int tab() const { return _tab; }
    QWidget* tabActual() const { return _actual; }
    // Selects a tab: the one shown is discarded and the chosen one starts afresh.
    void elegirTab(int indice);

    // The offer of sample data; it completes when the offer has ended and never throws.
    QCoro::Task<> _ofrecerMuestra();

signals:
    // Once the offer started after the first frame has ended.
    void ofertaTerminada();

protected:
    bool event(QEvent* evento) override;

private:
    void initState();
    void _salir();
    QCoro::Task<> _ofrecerTrasPrimerCuadro();

    int _tab = 0;
    bool _primerCuadro = true;
    QWidget* _actual = nullptr;
    QVBoxLayout* _cuerpo;
    QList<QToolButton*> _botonesTab;
};
