// Word between the connections of one machine that a store file has a new commit, so that
// their live watches look at once instead of at their next poll. Not part of the public
// interface.
//
// The word is a one-byte write to a small file beside the store (`<store>-notify`, private to
// the user, its content meaningless); every watcher of the store is told of that write by the
// system (inotify on Linux). A watcher that is told looks at the file's data version itself, so
// a word that comes twice or about nothing costs one cheap check, and one that never comes
// (a writer that gives none) is caught by the store's slow poll.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <thread>

namespace docstore::detail {

class ChangeSignal {
public:
    // The signal of the store in `storePath`. Creates nothing yet.
    explicit ChangeSignal(const QString& storePath);
    // Ends the watch: onChange does not run after this returned.
    ~ChangeSignal();

    ChangeSignal(const ChangeSignal&) = delete;
    ChangeSignal& operator=(const ChangeSignal&) = delete;

    // The file that carries the word.
    static QString fileFor(const QString& storePath);

    // Tells every watcher of the store that a commit is there. A few system calls, no sync to
    // disk; a failure is ignored (the watchers' poll finds the commit).
    void notify();

    // Starts a thread that runs `onChange` after each notify() of any connection to the store
    // and whenever the watch had to be set up again (a word may have been missed then). Returns
    // false when the system gives no such watch (not available here, or out of watches): the
    // caller then polls. `onChange` runs on that thread and must be quick.
    bool watch(std::function<void()> onChange);

    // Whether the watch set up by watch() still holds; false once it was lost for good.
    bool watching() const { return watching_.load(); }

private:
    void run();
    bool addWatch();

    QString file_;
    std::function<void()> onChange_;
    std::atomic<bool> watching_{false};
    int inotify_ = -1;
    int wake_ = -1;  // written to end the thread
    int watch_ = -1;
    std::thread thread_;
};

}  // namespace docstore::detail
