// The module's side of the printing plug-in: a PDF handed to the system print dialog.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <stdexcept>

#include "engine/module.h"

// A print job the plug-in refused or could not print: `codigo` is the plug-in's
// ("invalid-argument", "busy", "print-failed"; "no-handler" without a printing plug-in,
// "abandoned" when the engine shut down with the dialog open).
class ErrorImpresion : public std::runtime_error {
public:
    ErrorImpresion(QString codigo, const QString& mensaje);
    const QString& codigo() const { return _codigo; }

private:
    QString _codigo;
};

// The messenger that print jobs travel on; the module's entry sets it (null removes it). GUI
// thread only; the messenger must outlive every job started on it.
void usarMensajeroImpresion(engine::BinaryMessenger* mensajero);

// Opens the system print dialog for a job named `trabajo` on the PDF `pdf` and resumes when
// the dialog is done: true when the pages went to the printer, false when the user cancelled.
// Throws ErrorImpresion, also when no messenger is set.
QCoro::Task<bool> imprimirPdf(QByteArray pdf, QString trabajo);
QCoro::Task<bool> imprimirPdf(engine::BinaryMessenger& mensajero, QByteArray pdf, QString trabajo);
