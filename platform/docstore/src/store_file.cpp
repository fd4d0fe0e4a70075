/*
 * Creates a store file under a temporary name in its own folder, then moves it to its final path.
 * newPrivateFileBeside makes the empty file, and once it has been filled placeNewFile either moves
 * it into place or discards it because another opener got there first. Races are settled by the
 * file system: exclusive creation, a rename that refuses to replace, and a lock on an empty file
 * found at the path. Failed creation steps throw Error(Io), while the cleanup helpers ignore their
 * failures.
 */
#include "store_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

#include "docstore/client.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace docstore::detail {

namespace {

// Part of each temporary name and of the pattern removeStaleNewFiles searches for, so both must
// keep using this one constant.
const char kNewMark[] = ".new-";

// A creation takes milliseconds; a leftover this old belongs to no running creation.
constexpr qint64 kStaleNewFileSecs = 10 * 60;

[[noreturn]] void failIo(const QString& path, const QString& what, int err) {
    throw Error(Error::Code::Io, QStringLiteral("cannot create store %1: %2: %3")
                                     .arg(path, what, QString::fromLocal8Bit(std::strerror(err))));
}

#ifndef Q_OS_WIN
QByteArray native(const QString& p) {
    return QFile::encodeName(p);
}

// A read-only descriptor is enough for fsync, which lets syncFolderOf use this on a folder, as a
// folder cannot be opened for writing.
void syncFile(const QString& file, const QString& path) {
    const int fd = ::open(native(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failIo(path, file, errno);
    const int rc = ::fsync(fd);
    // Saved at once because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (rc != 0) failIo(path, file, err);
}

// The file's name is stored in its folder, so without this a crash could lose a rename whose data
// is already on disk.
void syncFolderOf(const QString& path) {
    syncFile(QFileInfo(path).absolutePath(), path);
}

// rename(2) that fails with EEXIST instead of replacing.
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL means the filesystem does not know the flag and ENOSYS that the kernel lacks the
    // call. Other errors, EEXIST among them, are the answer the caller needs.
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    // Filesystems without renameat2: a hard link is just as atomic.
    if (::link(from.constData(), to.constData()) != 0) return -1;
    ::unlink(from.constData());
    return 0;
}
#endif

}  // namespace

QString newPrivateFileBeside(const QString& path) {
    for (;;) {
        const QString temp = path + QLatin1String(kNewMark) +
                             QString::number(QRandomGenerator::system()->generate64(), 16);
#ifdef Q_OS_WIN
        // The user's profile folders are private to the user by their access lists.
        QFile f(temp);
        if (f.open(QIODevice::NewOnly | QIODevice::WriteOnly)) return temp;
        // A name already taken only calls for another random number; other failures would repeat
        // forever and must throw.
        if (f.exists()) continue;
        throw Error(Error::Code::Io,
                    QStringLiteral("cannot create store %1: %2").arg(path, f.errorString()));
#else
        // O_EXCL makes the check and the creation one step, and the mode given here leaves no
        // moment when others could open the file.
        const int fd =
            ::open(native(temp).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return temp;
        }
        if (errno != EEXIST) failIo(path, QStringLiteral("a new file in its folder"), errno);
#endif
    }
}

bool placeNewFile(const QString& temp, const QString& path) {
    auto discard = [&temp] {
        removeWithSideFiles(temp);
        return false;
    };
#ifdef Q_OS_WIN
    bool exists = false;
    const bool empty = existsEmpty(path, &exists);
    if (exists && !empty) return discard();
    // Without the replace flag, a file that appeared after the check above makes the move fail,
    // and this caller's file is discarded.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (empty ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(reinterpret_cast<LPCWSTR>(temp.utf16()),
                    reinterpret_cast<LPCWSTR>(path.utf16()), flags))
        return true;
    const DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return discard();
    removeWithSideFiles(temp);
    throw Error(Error::Code::Io,
                QStringLiteral("cannot create store %1: error %2").arg(path).arg(err));
#else
    const QByteArray from = native(temp), to = native(path);
    try {
        // The contents must reach the disk before the name does, or a crash could leave a store
        // with missing data at `path`.
        syncFile(temp, path);
        if (renameNoReplace(from, to) == 0) {
            syncFolderOf(path);
            return true;
        }
        if (errno != EEXIST) failIo(path, QStringLiteral("placing the new file"), errno);
        // An empty file stands at `path`. Every opener that found it empty takes this lock on
        // it in turn; the first replaces it, the others then find another file at `path`.
        const int fd = ::open(to.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) return discard();  // gone meanwhile: the caller looks again
            failIo(path, QStringLiteral("open"), errno);
        }
        bool placed = false;
        int err = 0;
        if (::flock(fd, LOCK_EX) == 0) {
            struct stat locked {
            }, current{};
            // The lock belongs to the opened file, not to the name. If A and B both open empty
            // inode 10 and A renames inode 11 over it, B then gets the lock on 10 but finds 11 at
            // `path`, so it gives up its own file.
            if (::fstat(fd, &locked) == 0 && ::stat(to.constData(), &current) == 0 &&
                locked.st_dev == current.st_dev && locked.st_ino == current.st_ino &&
                current.st_size == 0) {
                placed = ::rename(from.constData(), to.constData()) == 0;
                if (!placed) err = errno;
            }
        } else {
            err = errno;
        }
        ::close(fd);
        // An error throws; no error but nothing placed means that another file won.
        if (err != 0) failIo(path, QStringLiteral("replacing the empty file"), err);
        if (!placed) return discard();
        syncFolderOf(path);
        return true;
    } catch (...) {
        // When only the folder sync failed, `temp` has already been renamed, so this finds nothing
        // to remove and the new file stays at `path`.
        removeWithSideFiles(temp);
        throw;
    }
#endif
}

void removeWithSideFiles(const QString& file) {
    for (const char* side : {"", "-journal", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(side));
}

void removeStaleNewFiles(const QString& path) {
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QLatin1String(kNewMark);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The pattern also matches side files of a leftover, since their suffixes follow its name.
    // Hidden is needed for stores whose name starts with a dot.
    const QFileInfoList leftovers =
        info.absoluteDir().entryInfoList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : leftovers) {
        // A file last changed 599 seconds ago stays and one at 600 goes; a time in the future
        // gives a negative age and stays too.
        if (f.lastModified().toUTC().secsTo(now) < kStaleNewFileSecs) continue;
        QFile::remove(f.absoluteFilePath());
    }
}

void makePrivate(const QString& file) {
#ifdef Q_OS_WIN
    Q_UNUSED(file);
#else
    struct stat st {};
    if (::stat(native(file).constData(), &st) != 0 || st.st_uid != ::geteuid()) return;
    // Keeps the owner's bits as they are: 0644 becomes 0600 and 0755 becomes 0700.
    if ((st.st_mode & 077) != 0) ::chmod(native(file).constData(), st.st_mode & 0700);
#endif
}

// `exists` must not be null. It separates a missing file from one with contents, as both return
// false.
bool existsEmpty(const QString& file, bool* exists) {
    const QFileInfo info(file);
    *exists = info.exists();
    return *exists && info.size() == 0;
}

}  // namespace docstore::detail
