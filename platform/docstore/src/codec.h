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
#include <optional>

#include "docstore/value.h"

namespace docstore::codec {

// Encodes `data`. Throws Error(Internal) when a sentinel is present: sentinels are never stored.
QByteArray encode(const Map& data);

// Decodes bytes made by encode(); std::nullopt for anything else. Every length and count is
// checked against the remaining input before anything is allocated, and nesting is bounded.
std::optional<Map> decode(QByteArrayView bytes);

}  // namespace docstore::codec
