// clouddb: the mapping of store values, snapshots, queries and errors onto the engine codec.
//
// Lossless and collision-free: null, bool, int, double, string, bytes and lists map onto the
// codec kinds of the same name; a store map becomes a codec map with string keys, in order.
// A timestamp, the server-timestamp and the delete-field sentinels become a codec map of one
// entry with an integer key (0: micros, 1: null, 2: null), which no store map can produce.
#pragma once

#include <optional>

#include "docstore/client.h"
#include "engine/codec.h"

namespace clouddb {

engine::Encodable toEncodable(const docstore::Value& value);
// Fails (nullopt, with `error`) on a codec value that no store value maps to.
std::optional<docstore::Value> toValue(const engine::Encodable& e, QString* error = nullptr);
std::optional<docstore::Map> toMap(const engine::Encodable& e, QString* error = nullptr);

engine::Encodable toEncodable(const docstore::DocumentSnapshot& snapshot);
engine::Encodable toEncodable(const docstore::QuerySnapshot& snapshot);
engine::Encodable toEncodable(const docstore::Query& query);
std::optional<docstore::DocumentSnapshot> toDocumentSnapshot(const engine::Encodable& e);
std::optional<docstore::QuerySnapshot> toQuerySnapshot(const engine::Encodable& e);
std::optional<docstore::Query> toQuery(const engine::Encodable& e, QString* error = nullptr);
engine::Encodable toEncodable(const QList<docstore::Write>& writes);
std::optional<QList<docstore::Write>> toWrites(const engine::Encodable& e,
                                               QString* error = nullptr);

// The wire form of a list of documents, written and read straight from and into store values
// (no Encodable in between), so that a long result can be converted on any thread. The bytes
// are those of engine::encode(toEncodable(QuerySnapshot{docs})); decodeDocuments accepts what
// toQuerySnapshot(decode(bytes)) accepts, and fails (with `error`) otherwise.
void appendDocuments(QByteArray& out, const QList<docstore::DocumentSnapshot>& docs);
std::optional<QList<docstore::DocumentSnapshot>> decodeDocuments(QByteArrayView bytes,
                                                                 QString* error = nullptr);

QString errorCodeName(docstore::Error::Code code);
// Unknown names (a channel's own errors) map to Unavailable.
docstore::Error toError(const engine::MethodError& error);

}  // namespace clouddb
