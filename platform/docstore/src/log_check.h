// The write-ahead log of a store file, looked at before SQLite recovers it. Not part of the
// public interface.
//
// SQLite's recovery reads the log's frames in order and keeps those up to the last commit
// before the first frame that fails its checksum; the rest it discards, and the log itself goes
// when the store is closed. A damaged frame in the middle, or a damaged header, would so lose
// every acknowledged write after it without a word. These checks find such damage first.
#pragma once

#include <QString>
#include <mutex>
#include <optional>
#include <utility>

namespace docstore::detail {

// This process's mark that it has the store open, from OpenLock::opened() until destroyed
// (after the connection closed).
class OpenHere {
public:
    OpenHere() = default;
    explicit OpenHere(QString key) : key_(std::move(key)) {}
    OpenHere(OpenHere&& o) noexcept : key_(std::exchange(o.key_, QString())) {}
    OpenHere& operator=(OpenHere&& o) noexcept {
        std::swap(key_, o.key_);
        return *this;
    }
    ~OpenHere();

private:
    QString key_;
};

// Held while a store is opened, from before its log is looked at until the connection has
// recovered it: the opens of this process take turns, and so do those of other processes of
// this machine that open a store in the same folder. Taken once the store file exists.
class OpenLock {
public:
    explicit OpenLock(const QString& storePath);
    ~OpenLock();
    OpenLock(const OpenLock&) = delete;
    OpenLock& operator=(const OpenLock&) = delete;

    // Whether a connection of this process has the store open.
    bool openHere() const;
    // The store is open in this process now, until the mark returned is destroyed.
    OpenHere opened();

private:
    QString key_;
    std::lock_guard<std::mutex> process_;
    int folder_ = -1;
};

// Damage in the write-ahead log of the store in `storePath` that SQLite's recovery would turn
// into lost commits, in words; nothing when there is no log, when it is sound, when it ends in
// the torn frames of a write cut short (a crash during a write that was never acknowledged),
// or when another connection has the store open (its log is live and recovered already).
//
// Damage is: frames that pass their checksums and carry later commits after a frame that
// fails; a header that fails its checksum with such frames after it; or fewer commits in the
// log than its index (the `-shm` file, left by the connections that wrote it) says were
// written, as when the log was cut short.
//
// Looks at no file of a store that a connection of this process has open (`lock` knows): a
// descriptor of the index closed here would drop the locks SQLite holds on it.
std::optional<QString> findLogDamage(const QString& storePath, const OpenLock& lock);

// Keeps a copy of the store's log beside it, private to the user (0600), named
// `<store>-wal.damaged-<UTC time>`, synced to disk; a copy of the same bytes kept before is used
// instead of a new one. Returns the copy's path. Throws Error(Io) when it cannot be made.
QString keepDamagedLog(const QString& storePath);

}  // namespace docstore::detail
