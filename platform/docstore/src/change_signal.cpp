#include "change_signal.h"

#include <QFile>

#ifdef Q_OS_LINUX
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace docstore::detail {

ChangeSignal::ChangeSignal(const QString& storePath) : file_(fileFor(storePath)) {}

QString ChangeSignal::fileFor(const QString& storePath) {
    return storePath + QStringLiteral("-notify");
}

#ifdef Q_OS_LINUX

namespace {

// The file, private to the user, opened with `flags`. O_NONBLOCK: whatever stands there, the
// open does not wait.
int openPrivate(const QString& file, int flags) {
    const int fd = ::open(QFile::encodeName(file).constData(),
                          flags | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    if ((st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
    return fd;
}

}  // namespace

ChangeSignal::~ChangeSignal() {
    if (thread_.joinable()) {
        const quint64 one = 1;
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_ >= 0) ::close(wake_);
}

void ChangeSignal::notify() {
    const int fd = openPrivate(file_, O_WRONLY);
    if (fd < 0) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::pwrite(fd, &byte, 1, 0);
    ::close(fd);
}

bool ChangeSignal::addWatch() {
    const int fd = openPrivate(file_, O_RDONLY);
    if (fd < 0) return false;
    ::close(fd);
    // The same watch when the file is the one watched already, a new one when it was replaced.
    const int wd =
        inotify_add_watch(inotify_, QFile::encodeName(file_).constData(),
                          IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW);
    if (wd < 0) return false;
    if (watch_ >= 0 && watch_ != wd) inotify_rm_watch(inotify_, watch_);
    watch_ = wd;
    return true;
}

bool ChangeSignal::watch(std::function<void()> onChange) {
    if (thread_.joinable()) return watching_.load();
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (inotify_ < 0 || wake_ < 0 || !addWatch()) return false;
    onChange_ = std::move(onChange);
    watching_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void ChangeSignal::run() {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    alignas(inotify_event) char buf[4096];
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) return;
        bool changed = false, rewatch = false;
        ssize_t n;
        while ((n = ::read(inotify_, buf, sizeof buf)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                // Words dropped from a full queue: one of them is enough.
                if (ev->mask & (IN_MODIFY | IN_Q_OVERFLOW)) changed = true;
                // The file was removed, moved or replaced: watch the one now at its place.
                if (ev->mask & (IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                    rewatch = true;
                at += ssize_t(sizeof(inotify_event)) + ev->len;
            }
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        if (rewatch) {
            if (!addWatch()) break;
            changed = true;  // a word may have gone to the file no longer watched
        }
        if (changed) onChange_();
    }
    // The watch is lost: the store polls from now on.
    watching_ = false;
    onChange_();
}

#else  // no watch of files here: the store polls

ChangeSignal::~ChangeSignal() = default;
void ChangeSignal::notify() {}
bool ChangeSignal::addWatch() {
    return false;
}
bool ChangeSignal::watch(std::function<void()>) {
    return false;
}
void ChangeSignal::run() {}

#endif

}  // namespace docstore::detail
