#include "velarium/ui/single_instance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <atomic>
#include <mutex>
#include <set>

namespace vlr {

namespace {

constexpr const char* kFolderName = "VLRAtomPrevMinstCheck";

// A marker file without readable contents is garbage once it is this old (a live instance writes its
// contents right after creating the file).
constexpr qint64 kUnreadableMarkerAgeSeconds = 30;

// Markers held by the guards of this process. A marker that carries this process's id but is not in this
// set was left by an earlier process that had the same id.
std::mutex g_held_mutex;
std::set<QString>& held_markers() {
    static std::set<QString> held;
    return held;
}

bool held_here(const QString& path) {
    std::lock_guard<std::mutex> lock(g_held_mutex);
    return held_markers().count(path) != 0;
}

std::atomic<unsigned> g_next_marker{0};

// Live means: the lock belongs to a running process other than a dead one of ours. Stale markers are
// removed; a marker that cannot be judged counts as live, so the user is asked rather than ignored.
bool marker_is_live(const QString& path) {
    if (held_here(path)) return true;
    QLockFile probe(path);
    probe.setStaleLockTime(0);  // a marker held for hours by a live instance is not stale
    qint64 pid = 0;
    QString host, app;
    if (!probe.getLockInfo(&pid, &host, &app)) {
        const QFileInfo info(path);
        if (!info.exists()) return false;
        const QDateTime modified = info.lastModified();
        if (modified.isValid() &&
            modified.secsTo(QDateTime::currentDateTime()) > kUnreadableMarkerAgeSeconds) {
            QFile::remove(path);
            return false;
        }
        return true;
    }
    if (pid == QCoreApplication::applicationPid()) {
        QFile::remove(path);  // ours by id but held by no guard here: a dead process with a reused id
        return false;
    }
    if (probe.tryLock(0)) {
        probe.unlock();  // the holder was gone: the stale marker was taken over and is now removed
        return false;
    }
    return true;  // held by a running process, or not judged (permissions): counted as live
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString folder) : folder_(std::move(folder)) {}

SingleInstanceGuard::~SingleInstanceGuard() { release(); }

QString SingleInstanceGuard::default_folder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) base = QDir::tempPath();
    return QDir(base).filePath(QString::fromLatin1(kFolderName));
}

QString SingleInstanceGuard::marker_path() const { return lock_ ? lock_path_ : QString(); }

bool SingleInstanceGuard::others_running() const {
    const QDir dir(folder_);
    if (!dir.exists()) return false;
    bool live = false;
    const QStringList names = dir.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (lock_ && path == lock_path_) continue;
        // Every marker is looked at, so that stale ones are all cleared in one pass.
        if (marker_is_live(path)) live = true;
    }
    return live;
}

bool SingleInstanceGuard::register_instance() {
    if (lock_) return true;
    if (!QDir().mkpath(folder_)) return false;
    const QDir dir(folder_);
    const qint64 pid = QCoreApplication::applicationPid();
    // A few names are tried: a name can be taken by a marker that a dead process with our id left.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path =
            dir.filePath(QStringLiteral("%1-%2.lock").arg(pid).arg(g_next_marker.fetch_add(1)));
        if (held_here(path)) continue;
        if (QFileInfo::exists(path)) QFile::remove(path);  // left by a dead process with our id
        auto lock = std::make_unique<QLockFile>(path);
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            {
                std::lock_guard<std::mutex> guard(g_held_mutex);
                held_markers().insert(path);
            }
            lock_ = std::move(lock);
            lock_path_ = path;
            return true;
        }
        if (lock->error() != QLockFile::LockFailedError) return false;
    }
    return false;
}

void SingleInstanceGuard::release() {
    if (!lock_) return;
    lock_->unlock();
    lock_.reset();
    std::lock_guard<std::mutex> guard(g_held_mutex);
    held_markers().erase(lock_path_);
    lock_path_.clear();
}

} // namespace vlr
