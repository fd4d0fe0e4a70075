// The store's binary form of a document's data.
//
// Layout: one format byte (1), then the top-level map. A value is a tag byte followed by its
// payload: null, false, true (no payload); int64, double, timestamp (8 bytes little-endian);
// string, bytes (varint length, then the bytes; strings are UTF-8); list (varint count, then
// the values); map (varint count, then per entry a varint key length, the UTF-8 key, the value).
// Varints are unsigned LEB128. Entry order is kept.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

#include "docstore/value.h"

namespace docstore::codec {

// How deeply values may nest in a document: a top-level value is at depth 0, the elements of
// a list or the values of a map at depth 0 are at depth 1, and so on.
constexpr int kMaxDepth = 100;

// Whether no value of `data` is deeper than kMaxDepth. Takes no stack in proportion to the
// depth, so it is safe to call before any recursive walk of the value.
bool withinDepth(const Map& data);

// Encodes `data`. Throws Error(Internal) when a sentinel is present: sentinels are never stored.
QByteArray encode(const Map& data);

// Decodes bytes made by encode(); std::nullopt for anything else (texts and keys that are not
// valid UTF-8, a key twice in one map, trailing bytes). Every length and count is checked
// against the remaining input, what is reserved ahead is bounded, and nesting is bounded.
std::optional<Map> decode(QByteArrayView bytes);

// The top-level values under `keys` (UTF-8) of bytes made by encode(), without building the
// rest: nothing for a key that is absent. std::nullopt for bytes whose form is broken; the
// texts and keys passed over are not checked (the caller knows the bytes by their checksum).
std::optional<QList<std::optional<Value>>> topLevelValues(QByteArrayView bytes,
                                                           const QList<QByteArray>& keys);

}  // namespace docstore::codec
