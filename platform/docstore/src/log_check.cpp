#include "log_check.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <map>
#include <mutex>

#include "docstore/client.h"

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace docstore::detail {

namespace {

// The log's layout (SQLite's write-ahead log format): a 32-byte header, then frames of a
// 24-byte header and one page each. Numbers are big-endian.
constexpr qsizetype kHeaderSize = 32;
constexpr qsizetype kFrameHeaderSize = 24;
constexpr quint32 kMagic = 0x377f0682;  // the low bit: checksums of big-endian words
constexpr quint32 kFormat = 3007000;

// The index's header at the start of the `-shm` file, twice, in the machine's byte order.
constexpr qsizetype kIndexHeaderSize = 48;
#ifndef Q_OS_WIN
// The byte of the `-shm` file on which every connection holds a read lock while it is open.
constexpr off_t kIndexInUseByte = 128;
#endif

quint32 be32(const uchar* p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}
quint32 le32(const uchar* p) {
    return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | quint32(p[0]);
}
quint32 native32(const uchar* p) {
    quint32 v;
    std::memcpy(&v, p, 4);
    return v;
}

struct Sum {
    quint32 s1 = 0, s2 = 0;
    bool operator==(const Sum&) const = default;
};

// The log's running checksum over `n` bytes (a multiple of 8), read as 32-bit words of the given
// order.
Sum checksum(Sum s, const uchar* p, qsizetype n, quint32 (*word)(const uchar*)) {
    for (qsizetype i = 0; i + 8 <= n; i += 8) {
        s.s1 += word(p + i) + s.s2;
        s.s2 += word(p + i + 4) + s.s1;
    }
    return s;
}

Sum storedSum(const uchar* p) {
    return Sum{be32(p), be32(p + 4)};
}

bool validPageSize(quint32 size) {
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// The index's word of the log: how many frames were committed, for the log of which salts.
struct IndexWord {
    quint32 committedFrames = 0;
    QByteArray salts;
};

std::optional<IndexWord> readIndex(const QString& storePath) {
    QFile f(storePath + QStringLiteral("-shm"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray b = f.read(2 * kIndexHeaderSize);
    if (b.size() < 2 * kIndexHeaderSize) return std::nullopt;
    const auto* h = reinterpret_cast<const uchar*>(b.constData());
    // Both copies alike, initialised, of this format, and their checksum right.
    if (std::memcmp(h, h + kIndexHeaderSize, kIndexHeaderSize) != 0) return std::nullopt;
    if (native32(h) != kFormat || h[12] == 0) return std::nullopt;
    const Sum sum = checksum(Sum{}, h, 40, native32);
    if (!(sum == Sum{native32(h + 40), native32(h + 44)})) return std::nullopt;
    return IndexWord{native32(h + 16), b.mid(32, 8)};
}

// Whether a connection (of any process, this one too) has the store open now.
bool storeInUse(const QString& storePath) {
    const QString index = storePath + QStringLiteral("-shm");
#ifdef Q_OS_WIN
    // Connections keep the index open; a handle that shares nothing fails while one does.
    const HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(index.utf16()), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return false;
#else
    const int fd = ::open(QFile::encodeName(index).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;  // no index: nobody has the store open
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kIndexInUseByte;
    probe.l_len = 1;
    // A lock of the file's own description also sees the locks of this process's connections.
    int rc = ::fcntl(fd, F_OFD_GETLK, &probe);
    if (rc != 0 && errno == EINVAL) {
        probe.l_type = F_WRLCK;
        rc = ::fcntl(fd, F_GETLK, &probe);
    }
    ::close(fd);
    // When it cannot be known, the log is taken as live: looking at a live log could report
    // the torn frames of a write under way as damage.
    return rc != 0 || probe.l_type != F_UNLCK;
#endif
}

struct FrameView {
    const uchar* at;
    quint32 page() const { return be32(at); }
    bool commits() const { return be32(at + 4) != 0; }
    QByteArray salts() const { return QByteArray(reinterpret_cast<const char*>(at + 8), 8); }
    Sum stored() const { return storedSum(at + 16); }
};

}  // namespace

namespace {

// The store files this process has open, by canonical path, with how many connections each.
std::mutex openHereMutex;  // also held by an OpenLock: opens of one process take turns
std::map<QString, int>& openFiles() {
    static std::map<QString, int> files;
    return files;
}

}  // namespace

OpenLock::OpenLock(const QString& storePath)
    : key_(QFileInfo(storePath).canonicalFilePath()), process_(openHereMutex) {
#ifndef Q_OS_WIN
    // The folder's lock, not the file's: closing a descriptor of the store file (or its
    // index) would drop the record locks SQLite holds on it in this process.
    folder_ = ::open(QFile::encodeName(QFileInfo(storePath).absolutePath()).constData(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ >= 0) {
        while (::flock(folder_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
#endif
}

OpenLock::~OpenLock() {
#ifndef Q_OS_WIN
    if (folder_ >= 0) ::close(folder_);
#endif
}

bool OpenLock::openHere() const {
    const auto it = openFiles().find(key_);
    return it != openFiles().end() && it->second > 0;
}

OpenHere OpenLock::opened() {
    if (key_.isEmpty()) return OpenHere();
    ++openFiles()[key_];
    return OpenHere(key_);
}

OpenHere::~OpenHere() {
    if (key_.isEmpty()) return;
    std::lock_guard lock(openHereMutex);
    if (--openFiles()[key_] <= 0) openFiles().erase(key_);
}

namespace {

// What SQLite's recovery makes of the log's frames read with one page size and byte order.
struct Reading {
    qsizetype frames = 0;    // whole frames in the file
    qsizetype firstBad = 0;  // the first frame that fails (frames when none does)
    qsizetype kept = 0;      // frames up to the last commit before it: what recovery keeps
    qsizetype commitAfter =
        -1;                // the first commit after it of frames that pass from the one before
    qsizetype pastIt = 0;  // frames after that commit that pass from the one before
};

Reading readFrames(const uchar* data, qsizetype size, quint32 pageSize, bool headerSound,
                   quint32 (*word)(const uchar*)) {
    Reading r;
    const qsizetype frameSize = kFrameHeaderSize + pageSize;
    r.frames = (size - kHeaderSize) / frameSize;
    auto frame = [&](qsizetype i) { return FrameView{data + kHeaderSize + i * frameSize}; };
    // A frame belongs to the log when it has the log's salts, and passes its checksum when it
    // continues the running sum `from`.
    const QByteArray salts = headerSound ? QByteArray(reinterpret_cast<const char*>(data + 16), 8)
                             : r.frames > 0 ? frame(0).salts()
                                            : QByteArray();
    auto passes = [&](qsizetype i, Sum from) {
        const FrameView f = frame(i);
        if (f.page() == 0 || f.salts() != salts) return false;
        Sum s = checksum(from, f.at, 8, word);
        s = checksum(s, f.at + kFrameHeaderSize, pageSize, word);
        return s == f.stored();
    };
    if (headerSound) {
        Sum running = storedSum(data + 24);
        for (; r.firstBad < r.frames && passes(r.firstBad, running); ++r.firstBad) {
            running = frame(r.firstBad).stored();
            if (frame(r.firstBad).commits()) r.kept = r.firstBad + 1;
        }
    }
    for (qsizetype i = r.firstBad + 1; i < r.frames; ++i) {
        if (!passes(i, frame(i - 1).stored())) continue;
        if (r.commitAfter >= 0)
            ++r.pastIt;
        else if (frame(i).commits())
            r.commitAfter = i;
    }
    return r;
}

}  // namespace

std::optional<QString> findLogDamage(const QString& storePath, const OpenLock& lock) {
    // A connection of this process has the log live; it was checked when that one opened.
    if (lock.openHere()) return std::nullopt;
    QFile log(storePath + QStringLiteral("-wal"));
    const qsizetype size = log.size();
    // No frame can be in a log this short: nothing committed is in it.
    if (size <= kHeaderSize + kFrameHeaderSize || storeInUse(storePath)) return std::nullopt;
    if (!log.open(QIODevice::ReadOnly)) return std::nullopt;
    const uchar* data = log.map(0, size);
    QByteArray read;
    if (!data) {
        read = log.readAll();
        if (read.size() != size) return std::nullopt;
        data = reinterpret_cast<const uchar*>(read.constData());
    }

    const quint32 magic = be32(data);
    const bool magicRight = (magic & ~1u) == kMagic;
    const auto order = (magic & 1) ? be32 : le32;
    const quint32 headerPage = be32(data + 8);
    const bool headerSound = magicRight && be32(data + 4) == kFormat && validPageSize(headerPage) &&
                             checksum(Sum{}, data, 24, order) == storedSum(data + 24);

    // Frames after the first that fails which pass their checksum from the frame before them.
    // A crash during a write leaves torn frames of that one write only, with nothing written
    // after its commit: frames past a later commit were written after the failing frame was on
    // disk, so that frame was damaged afterwards. A damaged header has nothing written after
    // it by a crash: the header is on disk before the first frame is written.
    Reading r;
    if (headerSound) {
        r = readFrames(data, size, headerPage, true, order);
        if (r.pastIt > 0)
            return QStringLiteral(
                       "frame %1 fails its checksum, and frames of later commits "
                       "that pass theirs follow it (recovery would keep the first "
                       "%2 frames)")
                .arg(r.firstBad + 1)
                .arg(r.kept);
    } else {
        // The page size and byte order the frames were written with, when the header's are
        // damaged too.
        for (quint32 page = 512; page <= 65536; page *= 2) {
            for (const auto word : {be32, le32}) {
                if (magicRight && word != order) continue;
                const Reading tried = readFrames(data, size, page, false, word);
                if (tried.commitAfter >= 0)
                    return QStringLiteral(
                        "its header is damaged, and frames of commits that "
                        "pass their checksums follow it");
            }
        }
    }

    // The index knows how far the log was committed, when the connections that wrote it left
    // it behind (a crash, or a close that kept the log).
    const QByteArray salts =
        headerSound ? QByteArray(reinterpret_cast<const char*>(data + 16), 8)
                    : QByteArray(reinterpret_cast<const char*>(data + kHeaderSize + 8), 8);
    if (const std::optional<IndexWord> index = readIndex(storePath);
        index && index->salts == salts && index->committedFrames > quint32(r.kept)) {
        const bool cut = headerSound && r.firstBad == r.frames;
        return QStringLiteral("%1 frames of it were committed, but only %2 can be read (%3)")
            .arg(index->committedFrames)
            .arg(r.kept)
            .arg(!headerSound ? QStringLiteral("its header is damaged")
                 : cut        ? QStringLiteral("it was cut short")
                              : QStringLiteral("frame %1 fails its checksum").arg(r.firstBad + 1));
    }
    return std::nullopt;
}

QString keepDamagedLog(const QString& storePath) {
    const QString logPath = storePath + QStringLiteral("-wal");
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        throw Error(Error::Code::Io,
                    QStringLiteral("cannot keep a copy of %1: %2").arg(logPath, log.errorString()));
    const QByteArray bytes = log.readAll();
    const QFileInfo info(logPath);
    const QString prefix = info.fileName() + QStringLiteral(".damaged-");
    for (const QFileInfo& kept : info.absoluteDir().entryInfoList({prefix + QLatin1Char('*')},
                                                                  QDir::Files | QDir::Hidden)) {
        if (kept.size() != bytes.size()) continue;
        QFile f(kept.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly) && f.readAll() == bytes) return kept.absoluteFilePath();
    }
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (int n = 1;; ++n) {
        const QString copy = info.absolutePath() + QLatin1Char('/') + prefix + stamp +
                             (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        auto fail = [&](const QString& why) {
            QFile::remove(copy);
            throw Error(
                Error::Code::Io,
                QStringLiteral("cannot keep a copy of %1 in %2: %3").arg(logPath, copy, why));
        };
#ifdef Q_OS_WIN
        QFile out(copy);
        if (!out.open(QIODevice::NewOnly | QIODevice::WriteOnly)) {
            if (out.exists()) continue;
            throw Error(Error::Code::Io, QStringLiteral("cannot keep a copy of %1 in %2: %3")
                                             .arg(logPath, copy, out.errorString()));
        }
        if (out.write(bytes) != bytes.size() || !out.flush()) fail(out.errorString());
        FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(out.handle())));
        return copy;
#else
        const QByteArray name = QFile::encodeName(copy);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw Error(Error::Code::Io,
                        QStringLiteral("cannot keep a copy of %1 in %2: %3")
                            .arg(logPath, copy, QString::fromLocal8Bit(std::strerror(errno))));
        }
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        const int err = errno;
        const bool ok = done == bytes.size() && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) fail(QString::fromLocal8Bit(std::strerror(err)));
        // The copy's name is on disk too.
        if (const int dir =
                ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
            dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return copy;
#endif
    }
}

}  // namespace docstore::detail
