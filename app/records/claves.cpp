/*
 * Hashes PINs and passwords with Argon2id and checks typed text against what was stored. hashClave
 * produces the form for new values, while claveCoincide chooses its path by the stored prefix, so
 * hashes and older clear values can sit side by side. Both prepare libsodium before calling into
 * it.
 */
#include "claves.h"

#include <sodium.h>

#include <stdexcept>

namespace {

void iniciarSodium() {
    // The static runs sodium_init once, even when threads race here. It returns 1 when already
    // initialised, so only a negative result is a failure.
    static const int estado = sodium_init();
    if (estado < 0) throw std::runtime_error("libsodium could not be initialised");
}

const QString kMarca = QStringLiteral("$argon2id$");

}  // namespace

QString hashClave(const QString& tecleado) {
    iniciarSodium();
    const QByteArray clave = tecleado.toUtf8();
    char salida[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(salida, clave.constData(), static_cast<unsigned long long>(clave.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("out of memory while hashing a secret");
    return QString::fromLatin1(salida);
}

bool claveCoincide(const QString& guardado, const QString& tecleado) {
    if (guardado.startsWith(kMarca)) {
        iniciarSodium();
        const QByteArray t = tecleado.toUtf8();
        const QByteArray g = guardado.toLatin1();
        return crypto_pwhash_str_verify(g.constData(), t.constData(),
                                        static_cast<unsigned long long>(t.size())) == 0;
    }
    // A clear value is compared code unit by code unit: the UTF-8 form would fold every lone
    // surrogate into one replacement character.
    if (guardado.size() != tecleado.size()) return false;
    // The sizes are equal by now, so both texts are empty.
    if (guardado.isEmpty()) return true;
    iniciarSodium();
    return sodium_memcmp(guardado.constData(), tecleado.constData(),
                         static_cast<size_t>(guardado.size()) * sizeof(QChar)) == 0;
}
