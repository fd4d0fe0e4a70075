// The payroll tab: the weekly payroll of every employee, a week at a time, with its CSV text
// and its printed summary.
#pragma once

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <QWidget>

#include "nomina.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class Dialogo;
class Giro;

class TabNomina : public QWidget {
    Q_OBJECT
public:
    explicit TabNomina(QWidget* padre = nullptr);
    ~TabNomina() override;

    // The state the payroll computation works on.
    EstadoNomina& estado() { return *_estado; }

    // The CSV text of the current rows.
    QString _csv() const;
    // Opens the CSV dialog of the current rows and returns it.
    Dialogo* abrirCsv();
    // Hands the PDF of the current rows to the system print dialog; ends without a word when
    // building or printing fails.
    QCoro::Task<> _pdf();

    // Moves to the week `semanas` weeks away and computes it.
    void moverSemana(int semanas);

signals:
    // After each redraw of the rows or of the loading indicator.
    void redibujado();

private:
    void initState();
    void _calcularSinEsperar();
    QCoro::Task<> _calcular();
    void _redibujar();
    void _copiar(const QString& texto);

    EstadoNomina* _estado;
    QLabel* _semana;
    QPushButton* _anterior;
    QPushButton* _siguiente;
    QPushButton* _pdfBoton;
    QPushButton* _csvBoton;
    QStackedLayout* _cuerpo;
    Giro* _giro;
    QScrollArea* _area;
};

// The Monday of the week that holds `dia`.
QDate lunesDe(const QDate& dia);
