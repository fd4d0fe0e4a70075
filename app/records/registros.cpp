/*
 * Turns store documents into the program's records and back, and answers small questions about
 * those records, such as the label of a punch or the rank of a user. The reading side starts from
 * a default-built record and fills it field by field through the helpers of lectura, which get the
 * field's name and, for some fields, a fallback. The writing side builds a new Map under the same
 * field names, so a field renamed on one side must be renamed on the other. Punches are the
 * exception: they are only read here, by a faster route that sorts the keys into slots first.
 */
#include "registros.h"

#include "estado.h"
#include "lectura.h"

using docstore::Map;
using docstore::Value;
using namespace lectura;

namespace {
// Stands in for the data of a document that does not exist. It lives at namespace scope so that
// datosDe can hand out a reference to it that never dangles.
const Map kVacio;

// Returns a reference, not a copy, so the result must not outlive `doc`. A missing document reads
// as one without fields: the record made from it has the document's id and otherwise its
// fallbacks.
const Map& datosDe(const docstore::DocumentSnapshot& doc) { return doc.exists ? doc.data : kVacio; }

// Compares a key with a literal without building a QString for the literal. N is deduced from the
// array and counts the closing zero, so "lat" has N = 4 and three characters are compared.
template <qsizetype N>
bool es(const QString& clave, const char (&nombre)[N]) {
    // The lengths must match before the loop runs, since it indexes the key up to N - 2 without a
    // further bounds check.
    if (clave.size() != N - 1) return false;
    const QChar* c = clave.constData();
    for (qsizetype i = 0; i < N - 1; ++i)
        if (c[i].unicode() != char16_t(quint8(nombre[i]))) return false;
    return true;
}

// The fields that Registro::fromDoc reads.
enum Campo { Numero, Nombre, Tipo, FechaHora, Fecha, GpsFalso, SinFoto, Corregido, FotoId,
             // kCampos must stay last: its value, 13, is the number of fields before it, and
             // fromDoc uses it both as the size of its slot array and as the count of fields still
             // to find.
             TardeMin, Lat, Lng, Precision, kCampos };

// The field of a punch that a key names, or -1.
int campoDeRegistro(const QString& clave) {
    // The key's length picks the few names worth comparing, so an unrelated key costs at most
    // three comparisons. A new field needs its name under the case of its exact length; under
    // another case it would never match and would read as missing. For example, "fechaHora" has 9
    // characters and is compared first there, while "nota" has 4, fails against "tipo" and gives
    // -1.
    int i = -1;
    switch (clave.size()) {
        case 3: i = es(clave, "lat") ? Lat : es(clave, "lng") ? Lng : -1; break;
        case 4: i = es(clave, "tipo") ? Tipo : -1; break;
        case 5: i = es(clave, "fecha") ? Fecha : -1; break;
        case 6:
            i = es(clave, "numero")   ? Numero
                : es(clave, "nombre") ? Nombre
                : es(clave, "fotoId") ? FotoId
                                      : -1;
            break;
        case 7: i = es(clave, "sinFoto") ? SinFoto : -1; break;
        case 8:
            i = es(clave, "gpsFalso") ? GpsFalso : es(clave, "tardeMin") ? TardeMin : -1;
            break;
        case 9:
            i = es(clave, "fechaHora")   ? FechaHora
                : es(clave, "corregido") ? Corregido
                : es(clave, "precision") ? Precision
                                         : -1;
            break;
        default: break;
    }
    return i;
}
}  // namespace

// ---- EntradaHistorial ------------------------------------------------------------------------

EntradaHistorial EntradaHistorial::fromMap(const Map& m) {
    // Reads one element of an employee's historialTurnos list; Empleado::fromMap has already
    // checked that the element is a map.
    EntradaHistorial e;
    e.turno = texto(m, QStringLiteral("turno"));
    e.desde = texto(m, QStringLiteral("desde"));
    e.entrada = texto(m, QStringLiteral("entrada"));
    e.salida = texto(m, QStringLiteral("salida"));
    return e;
}

Map EntradaHistorial::toMap() const {
    return Map{{QStringLiteral("turno"), turno},
               {QStringLiteral("desde"), desde},
               {QStringLiteral("entrada"), entrada},
               {QStringLiteral("salida"), salida}};
}

// ---- Empleado --------------------------------------------------------------------------------

Empleado::Empleado() = default;

// Builds an employee from the fields alone: the document's id is not passed in, so the number
// comes from the stored `numero`.
Empleado Empleado::fromMap(const Map& m) {
    Empleado e;
    e.numero = texto(m, QStringLiteral("numero"));
    e.nombre = texto(m, QStringLiteral("nombre"));
    e.pin = texto(m, QStringLiteral("pin"));
    e.turno = texto(m, QStringLiteral("turno"), QStringLiteral("1"));
    // A missing or null `dias` keeps the days that a new Empleado starts with. A stored list
    // replaces them, even when it is empty, which is why the list is cleared before the loop;
    // otherwise the stored days would be added to the default ones.
    if (const Value* d = m.find(QStringLiteral("dias")); d && !d->isNull()) {
        if (d->type() != Value::Type::List) falla(QStringLiteral("dias"), QStringLiteral("a list"), *d);
        e.dias.clear();
        for (const Value& x : d->toList()) e.dias.append(enteroDe(x, QStringLiteral("dias")));
    }
    e.activo = salvoFalso(m, QStringLiteral("activo"));
    e.fotoId = texto(m, QStringLiteral("fotoId"));
    e.fechaIngreso = texto(m, QStringLiteral("fechaIngreso"));
    e.cargo = texto(m, QStringLiteral("cargo"));
    e.entradaCustom = texto(m, QStringLiteral("entradaCustom"));
    e.salidaCustom = texto(m, QStringLiteral("salidaCustom"));
    // Missing or null means no history is added. Both the list and each element are checked for
    // their type, and the entries keep their stored order.
    if (const Value* h = m.find(QStringLiteral("historialTurnos")); h && !h->isNull()) {
        if (h->type() != Value::Type::List)
            falla(QStringLiteral("historialTurnos"), QStringLiteral("a list"), *h);
        for (const Value& x : h->toList()) {
            if (x.type() != Value::Type::Map)
                falla(QStringLiteral("historialTurnos"), QStringLiteral("a map"), x);
            e.historialTurnos.append(EntradaHistorial::fromMap(x.toMap()));
        }
    }
    return e;
}

// Gives the full set of fields that fromMap reads. Nube writes an employee as a whole document, so
// a field left out here would be lost from the store at the next save.
Map Empleado::toMap() const {
    docstore::List diasL;
    diasL.reserve(dias.size());
    for (int d : dias) diasL.append(Value(d));
    docstore::List hist;
    hist.reserve(historialTurnos.size());
    for (const EntradaHistorial& h : historialTurnos) hist.append(Value(h.toMap()));
    return Map{{QStringLiteral("numero"), numero},
               {QStringLiteral("nombre"), nombre},
               {QStringLiteral("pin"), pin},
               {QStringLiteral("turno"), turno},
               {QStringLiteral("dias"), diasL},
               {QStringLiteral("activo"), activo},
               {QStringLiteral("fotoId"), fotoId},
               {QStringLiteral("fechaIngreso"), fechaIngreso},
               {QStringLiteral("cargo"), cargo},
               {QStringLiteral("entradaCustom"), entradaCustom},
               {QStringLiteral("salidaCustom"), salidaCustom},
               {QStringLiteral("historialTurnos"), hist}};
}

// ---- Registro --------------------------------------------------------------------------------

Registro Registro::fromDoc(const docstore::DocumentSnapshot& doc) {
    const Map& m = datosDe(doc);
    // One pass over the fields finds them all (a punch is read in bulk, and a lookup per field
    // walks the entries again each time); they are then read in the usual order, so the first
    // bad field is still the one reported.
    const Value* v[kCampos] = {};
    // Counts down once per distinct field, so the pass can stop early when the thirteenth is
    // found, without walking the remaining entries.
    int faltan = kCampos;
    // The binding has to stay a reference: the address of `valor` is kept beyond the loop step,
    // and with a copy it would point to a dead variable.
    for (const auto& [clave, valor] : m) {
        const int c = campoDeRegistro(clave);
        // Skips keys that no slot stands for, and a field already found, so the first entry wins
        // and `faltan` is not lowered twice for one field.
        if (c < 0 || v[c]) continue;
        v[c] = &valor;
        if (--faltan == 0) break;
    }
    Registro r;
    r.id = doc.id;
    // From here on a slot still null means that the document lacks the field; the helpers called
    // below take the pointer as it is.
    r.numero = texto(v[Numero]);
    r.nombre = texto(v[Nombre]);
    r.tipo = texto(v[Tipo]);
    // instanteDe takes a value and not a pointer, so a missing field is passed as a default-built
    // Value.
    r.momento = instanteDe(v[FechaHora] ? *v[FechaHora] : Value());
    r.fecha = texto(v[Fecha]);
    r.gpsFalso = soloVerdadero(v[GpsFalso]);
    r.sinFoto = soloVerdadero(v[SinFoto]);
    r.corregido = soloVerdadero(v[Corregido]);
    r.fotoId = texto(v[FotoId]);
    r.tardeMin = entero(v[TardeMin], QStringLiteral("tardeMin"), 0);
    numeroOpcional(v[Lat], QStringLiteral("lat"));
    numeroOpcional(v[Lng], QStringLiteral("lng"));
    numeroOpcional(v[Precision], QStringLiteral("precision"));
    return r;
}

// Empty for a punch without a time, so callers must check before using it. The punch keeps the
// instant itself, and the local time is worked out anew at each call.
std::optional<QDateTime> Registro::fechaHora() const {
    if (!momento) return std::nullopt;
    return momento->local();
}

// `tipo` holds the stored code, and txt is given its Spanish and English wording. A code not
// listed here is returned as stored, so it stays visible on screen instead of turning blank.
QString Registro::tipoTxt() const {
    if (tipo == QLatin1String("entrada")) return txt(QStringLiteral("Entrada"), QStringLiteral("Clock in"));
    if (tipo == QLatin1String("loncheSalida"))
        return txt(QStringLiteral("Salida a lonche"), QStringLiteral("Lunch out"));
    if (tipo == QLatin1String("loncheRegreso"))
        return txt(QStringLiteral("Regreso de lonche"), QStringLiteral("Lunch back"));
    if (tipo == QLatin1String("salida")) return txt(QStringLiteral("Salida"), QStringLiteral("Clock out"));
    return tipo;
}

// ---- Permiso ---------------------------------------------------------------------------------

Permiso Permiso::fromDoc(const docstore::DocumentSnapshot& doc) {
    const Map& m = datosDe(doc);
    Permiso p;
    p.id = doc.id;
    p.numero = texto(m, QStringLiteral("numero"));
    p.nombre = texto(m, QStringLiteral("nombre"));
    p.tipo = texto(m, QStringLiteral("tipo"), QStringLiteral("permiso"));
    p.desde = texto(m, QStringLiteral("desde"));
    p.hasta = texto(m, QStringLiteral("hasta"));
    // Hours are stored as a map from date to number. A missing or null map adds no entries;
    // another type is reported under the field's name, as is done for the lists of Empleado.
    if (const Value* h = m.find(QStringLiteral("horasPorFecha")); h && !h->isNull()) {
        if (h->type() != Value::Type::Map)
            falla(QStringLiteral("horasPorFecha"), QStringLiteral("a map"), *h);
        for (const auto& [clave, valor] : h->toMap())
            p.horasPorFecha.insert(clave, realDe(valor, QStringLiteral("horasPorFecha")));
    }
    p.pagado = salvoFalso(m, QStringLiteral("pagado"));
    p.nota = texto(m, QStringLiteral("nota"));
    p.registradoPor = texto(m, QStringLiteral("registradoPor"));
    return p;
}

// The id is not among the fields, since fromDoc takes it from the document. `creadoEn` asks the
// store for its own time on each write and is not read back by fromDoc.
Map Permiso::toMap() const {
    Map horas;
    for (auto it = horasPorFecha.cbegin(); it != horasPorFecha.cend(); ++it) horas.insert(it.key(), it.value());
    return Map{{QStringLiteral("numero"), numero},
               {QStringLiteral("nombre"), nombre},
               {QStringLiteral("tipo"), tipo},
               {QStringLiteral("desde"), desde},
               {QStringLiteral("hasta"), hasta},
               {QStringLiteral("horasPorFecha"), horas},
               {QStringLiteral("pagado"), pagado},
               {QStringLiteral("nota"), nota},
               {QStringLiteral("registradoPor"), registradoPor},
               {QStringLiteral("creadoEn"), Value::serverTimestamp()}};
}

// The total is worked out from the entries at each call, so it cannot drift from them: 8 and 4
// hours give 12, and no entries give 0.
double Permiso::totalHoras() const {
    double total = 0;
    for (double h : horasPorFecha) total += h;
    return total;
}

// Unlike Registro::tipoTxt, a code not listed here gets the general label and not its own text. A
// record stored without a type is given "permiso" as its fallback in fromDoc, so it is labelled as
// leave, not as other.
QString Permiso::tipoTxt() const {
    if (tipo == QLatin1String("enfermedad")) return txt(QStringLiteral("Enfermedad"), QStringLiteral("Sick"));
    if (tipo == QLatin1String("vacaciones")) return txt(QStringLiteral("Vacaciones"), QStringLiteral("Vacation"));
    if (tipo == QLatin1String("permiso")) return txt(QStringLiteral("Permiso"), QStringLiteral("Leave"));
    return txt(QStringLiteral("Otro"), QStringLiteral("Other"));
}

// ---- DiaEspecial -----------------------------------------------------------------------------

DiaEspecial DiaEspecial::fromMap(const Map& m) {
    DiaEspecial d;
    d.fecha = texto(m, QStringLiteral("fecha"));
    d.nombre = texto(m, QStringLiteral("nombre"));
    // The two flags go through different readers, salvoFalso and soloVerdadero; keep each with its
    // own when adding or moving fields.
    d.pagoCompleto = salvoFalso(m, QStringLiteral("pagoCompleto"));
    d.cierraPlanta = soloVerdadero(m, QStringLiteral("cierraPlanta"));
    d.salidaAnticipada = texto(m, QStringLiteral("salidaAnticipada"));
    return d;
}

Map DiaEspecial::toMap() const {
    return Map{{QStringLiteral("fecha"), fecha},
               {QStringLiteral("nombre"), nombre},
               {QStringLiteral("pagoCompleto"), pagoCompleto},
               {QStringLiteral("cierraPlanta"), cierraPlanta},
               {QStringLiteral("salidaAnticipada"), salidaAnticipada}};
}

// ---- UsuarioAdmin ----------------------------------------------------------------------------

UsuarioAdmin UsuarioAdmin::fromMap(const Map& m) {
    UsuarioAdmin u;
    u.usuario = texto(m, QStringLiteral("usuario"));
    u.contrasena = texto(m, QStringLiteral("contrasena"));
    // The fallback role is "RH", the one that passes only the lowest of the three role checks
    // below.
    u.rol = texto(m, QStringLiteral("rol"), QStringLiteral("RH"));
    return u;
}

// Writes `contrasena` just as it is held; it must already be in its stored form when the record
// gets here.
Map UsuarioAdmin::toMap() const {
    return Map{{QStringLiteral("usuario"), usuario},
               {QStringLiteral("contrasena"), contrasena},
               {QStringLiteral("rol"), rol}};
}

// The three checks are nested, each one accepting what the one before accepts: "Super Admin"
// passes all three, "Admin" passes esAdmin and esRH, and "RH" passes esRH alone. The comparison is
// exact and minds upper and lower case, so "admin" or an unknown role passes none.
bool UsuarioAdmin::esSuper() const { return rol == QLatin1String("Super Admin"); }
bool UsuarioAdmin::esAdmin() const { return rol == QLatin1String("Admin") || esSuper(); }
bool UsuarioAdmin::esRH() const { return rol == QLatin1String("RH") || esAdmin(); }

// ---- ConfigVelk ------------------------------------------------------------------------------

ConfigVelk ConfigVelk::fromMap(const Map& m) {
    // The new object supplies the fallbacks: each `c.x` is passed in with its starting value
    // before the result overwrites it. The defaults are thus kept in the class alone, and an empty
    // map gives the default settings.
    ConfigVelk c;
    c.empresa = texto(m, QStringLiteral("empresa"), c.empresa);
    c.lat = real(m, QStringLiteral("lat"), c.lat);
    c.lng = real(m, QStringLiteral("lng"), c.lng);
    c.radioMetros = real(m, QStringLiteral("radioMetros"), c.radioMetros);
    c.toleranciaMin = entero(m, QStringLiteral("toleranciaMin"), c.toleranciaMin);
    c.loncheMaxMin = entero(m, QStringLiteral("loncheMaxMin"), c.loncheMaxMin);
    c.logoId = texto(m, QStringLiteral("logoId"));
    return c;
}

Map ConfigVelk::toMap() const {
    Map m{{QStringLiteral("empresa"), empresa},
          {QStringLiteral("lat"), lat},
          {QStringLiteral("lng"), lng},
          {QStringLiteral("radioMetros"), radioMetros},
          {QStringLiteral("toleranciaMin"), toleranciaMin},
          {QStringLiteral("loncheMaxMin"), loncheMaxMin}};
    // An empty logo id leaves the key out instead of storing an empty text, in line with
    // Nube::fusionarLogoId, which removes the key for an empty id.
    if (!logoId.isEmpty()) m.insert(QStringLiteral("logoId"), logoId);
    return m;
}

// ---- ConfigSaldos ----------------------------------------------------------------------------

ConfigSaldos ConfigSaldos::fromMap(const Map& m) {
    // As in ConfigVelk, a new object supplies the fallback of each field. The sick and vacation
    // halves mirror each other, so a field added to one usually needs its twin, here and in toMap.
    ConfigSaldos c;
    c.sickMetodo = texto(m, QStringLiteral("sickMetodo"), c.sickMetodo);
    c.sickHorasAnio = real(m, QStringLiteral("sickHorasAnio"), c.sickHorasAnio);
    c.sickHorasMes = real(m, QStringLiteral("sickHorasMes"), c.sickHorasMes);
    c.sickPorBloque = real(m, QStringLiteral("sickPorBloque"), c.sickPorBloque);
    c.sickBloqueHoras = real(m, QStringLiteral("sickBloqueHoras"), c.sickBloqueHoras);
    c.vacMetodo = texto(m, QStringLiteral("vacMetodo"), c.vacMetodo);
    c.vacHorasAnio = real(m, QStringLiteral("vacHorasAnio"), c.vacHorasAnio);
    c.vacHorasMes = real(m, QStringLiteral("vacHorasMes"), c.vacHorasMes);
    c.vacPorBloque = real(m, QStringLiteral("vacPorBloque"), c.vacPorBloque);
    c.vacBloqueHoras = real(m, QStringLiteral("vacBloqueHoras"), c.vacBloqueHoras);
    return c;
}

// Writes the ten fields without leaving any out, whichever method is chosen, so the figures of the
// methods not in use are kept for a later change of method.
Map ConfigSaldos::toMap() const {
    return Map{{QStringLiteral("sickMetodo"), sickMetodo},
               {QStringLiteral("sickHorasAnio"), sickHorasAnio},
               {QStringLiteral("sickHorasMes"), sickHorasMes},
               {QStringLiteral("sickPorBloque"), sickPorBloque},
               {QStringLiteral("sickBloqueHoras"), sickBloqueHoras},
               {QStringLiteral("vacMetodo"), vacMetodo},
               {QStringLiteral("vacHorasAnio"), vacHorasAnio},
               {QStringLiteral("vacHorasMes"), vacHorasMes},
               {QStringLiteral("vacPorBloque"), vacPorBloque},
               {QStringLiteral("vacBloqueHoras"), vacBloqueHoras}};
}
