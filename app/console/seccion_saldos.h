// The leave-policy editor of the settings tab: the accrual method and the four numbers of the
// sick and the vacation half, loaded once from the stored policy and saved whole.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>

#include "docstore/client.h"
#include "registros.h"

class QLineEdit;
class QPushButton;

class SeccionSaldos : public QWidget {
    Q_OBJECT
public:
    explicit SeccionSaldos(QWidget* padre = nullptr);
    ~SeccionSaldos() override;

    // Fills the form from the first policy only.
    void _cargar(const ConfigSaldos& c);
    bool cargada() const { return _cargada; }
    const QString& metodoSick() const { return _sickMetodo; }
    const QString& metodoVac() const { return _vacMetodo; }

    // A typed number ("," as the decimal point), or `porDefecto` for a text that is no number.
    static double _num(const QString& texto, double porDefecto);
    // The policy the form holds, as Save writes it.
    ConfigSaldos politica() const;

    QCoro::Task<> _guardar();

private:
    // A method selector; a choice sets the method through `fijar`.
    QWidget* _metodo(const QString& nombre, std::function<void(QString)> fijar);
    void _mostrarMetodo(QWidget* selector, const QString& actual);
    QWidget* _campo(QLineEdit** destino, const char* nombre, const QString& etiqueta);
    void _redibujar();

    bool _cargada = false;
    bool _guardando = false;
    QString _sickMetodo = QStringLiteral("anio");
    QString _vacMetodo = QStringLiteral("anio");
    QLineEdit* _sickHorasAnio = nullptr;
    QLineEdit* _sickHorasMes = nullptr;
    QLineEdit* _sickPorBloque = nullptr;
    QLineEdit* _sickBloqueHoras = nullptr;
    QLineEdit* _vacHorasAnio = nullptr;
    QLineEdit* _vacHorasMes = nullptr;
    QLineEdit* _vacPorBloque = nullptr;
    QLineEdit* _vacBloqueHoras = nullptr;
    QWidget* _selectorSick = nullptr;
    QWidget* _selectorVac = nullptr;
    QPushButton* _guardarBoton = nullptr;
    docstore::Subscription _sub;
};
