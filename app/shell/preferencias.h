// The local preferences of the application on this machine.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// Keys of the local preferences.
namespace pref {
inline constexpr char empresaId[] = "empresaId";
inline constexpr char idiomaEs[] = "idioma_es";
inline constexpr char ultimoEmpleado[] = "ultimo_empleado";
inline constexpr char ultimoAdmin[] = "ultimo_admin";
}  // namespace pref

// Opens the preferences store of the user (the same one the set-up tool writes).
std::unique_ptr<QSettings> abrirPreferencias();

// Stores a value and writes it to disk; throws std::runtime_error when the store refuses it.
void guardarPreferencia(const QString& clave, const QVariant& valor);
