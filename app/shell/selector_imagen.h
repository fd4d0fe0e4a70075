// The image picker: the module's side of the file-dialog plug-in, which shows the system
// file-open dialog for image files and sends back the chosen file's bytes.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

namespace engine {
class BinaryMessenger;
}

class QWidget;

// A pick that failed. `codigo` is the plug-in's: "read-failed" (the chosen file could not be
// opened or read), "invalid-argument", "busy" (a dialog of the plug-in is already open);
// "no-handler" without a file-dialog plug-in or without a messenger; "abandoned" when the
// engine shut down with the dialog open.
class ErrorSelectorImagen : public std::runtime_error {
public:
    ErrorSelectorImagen(QString codigo, const QString& mensaje);
    const QString& codigo() const { return _codigo; }

private:
    QString _codigo;
};

// The messenger the picks travel on; the module's entry sets it (null removes it). GUI thread
// only; the messenger must outlive every pick started on it.
void usarMensajeroSelectorImagen(engine::BinaryMessenger* mensajero);

// Opens the system file-open dialog for image files and resumes when it closes: none when the
// user cancelled; otherwise the chosen file's bytes, as a JPEG at most `anchoMaximo` pixels
// wide (the height in proportion; a narrower image keeps its size) at JPEG quality `calidad`
// (1-100) when the file is an image the plug-in can decode, and the file's bytes as they are
// when it is not (they may be empty, for an empty file). Throws ErrorSelectorImagen when the
// chosen file cannot be opened or read, and also when no messenger is set.
//
// `desde` is the control that asks (may be null). The system dialog is modal over the whole
// application window; like every awaited call, check sigueMostrada(desde) when it resumes.
QCoro::Task<std::optional<QByteArray>> elegirImagen(QWidget* desde, int anchoMaximo, int calidad);
QCoro::Task<std::optional<QByteArray>> elegirImagen(engine::BinaryMessenger& mensajero,
                                                    int anchoMaximo, int calidad);
