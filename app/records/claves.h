// Stored form of PINs and passwords. Thread-safe.
#pragma once

#include <QString>

// A fresh Argon2id hash of the typed text in its "$argon2id$..." text form (salt included).
// Throws std::runtime_error only when the system is out of memory for the hash.
QString hashClave(const QString& tecleado);

// Whether the typed text matches the stored form: a hash is verified against it; any other
// stored text is an older clear value and must equal the typed text exactly. An empty stored
// value matches only an empty typed text.
bool claveCoincide(const QString& guardado, const QString& tecleado);
