// The operating-system side of a store file: creating one so that it appears whole or not at
// all, and keeping it private to the user. Not part of the public interface.
#pragma once

#include <QString>
#include <functional>

namespace docstore::detail {

// A new file beside `path`, private to the user (0600 from its first byte), that does not
// exist yet. Throws Error(Io) when the folder refuses it.
QString newPrivateFileBeside(const QString& path);

// Puts the finished file `temp` at `path`: when `path` is missing, atomically and only if it
// is still missing; when `path` is an empty file, in its place unless another opener replaced
// it first. The file and the folder entry are on disk before this returns. Returns false (and
// removes `temp`) when another opener's file took the place: the caller then opens that one.
// Throws Error(Io) when the folder refuses the change.
bool placeNewFile(const QString& temp, const QString& path);

// Removes `file` and the side files SQLite keeps beside it.
void removeWithSideFiles(const QString& file);

// Leftovers of creations that were cut short (by a crash) beside `path`, old enough that no
// creation can still be running on them, are removed.
void removeStaleNewFiles(const QString& path);

// Clears the group and other permission bits of `file` (when it exists and is the user's).
void makePrivate(const QString& file);

// Whether `file` exists and holds no byte.
bool existsEmpty(const QString& file, bool* exists);

}  // namespace docstore::detail
