// A small map that keeps its keys in the order they were first inserted, with hashed lookup.
#pragma once

#include <QHash>
#include <QList>
#include <utility>

template <typename K, typename V>
class MapaOrdenado {
public:
    using Entrada = std::pair<K, V>;

    // The value under `clave`, inserted default-built at the end when missing. The reference
    // stays valid until the next insertion.
    V& operator[](const K& clave) {
        auto it = indice_.constFind(clave);
        if (it != indice_.constEnd()) return entradas_[*it].second;
        indice_.insert(clave, entradas_.size());
        entradas_.append(Entrada(clave, V()));
        return entradas_.last().second;
    }

    const V* find(const K& clave) const {
        auto it = indice_.constFind(clave);
        return it == indice_.constEnd() ? nullptr : &entradas_[*it].second;
    }
    bool contains(const K& clave) const { return indice_.contains(clave); }
    qsizetype size() const { return entradas_.size(); }
    bool isEmpty() const { return entradas_.isEmpty(); }

    QList<K> keys() const {
        QList<K> k;
        k.reserve(entradas_.size());
        for (const Entrada& e : entradas_) k.append(e.first);
        return k;
    }

    typename QList<Entrada>::const_iterator begin() const { return entradas_.cbegin(); }
    typename QList<Entrada>::const_iterator end() const { return entradas_.cend(); }

private:
    QList<Entrada> entradas_;
    QHash<K, qsizetype> indice_;
};
