#pragma once
// Guard against a second running instance of the editor.
//
// Each running instance holds one marker, a QLockFile in a per-user folder named
// "VLRAtomPrevMinstCheck". Markers are counted like references: an instance that is allowed to run
// adds its own marker and removes it when it ends, so closing either of two instances leaves the other's
// marker in place. A marker whose process is gone (a crash) is stale and is removed when seen.
#include <QString>

#include <memory>

class QLockFile;

namespace vlr {

class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(QString folder = default_folder());
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // "VLRAtomPrevMinstCheck" in the user's runtime folder (the temporary folder when there is none).
    static QString default_folder();

    // True when a live marker of another instance exists (markers of this process's other guards count;
    // stale markers are removed on the way).
    bool others_running() const;
    // Adds this instance's marker; false, holding nothing, when it cannot be made. True when already held.
    bool register_instance();
    // Removes this instance's marker; does nothing when none is held.
    void release();

    bool registered() const { return lock_ != nullptr; }
    const QString& folder() const { return folder_; }
    // Path of the held marker; empty when none is held.
    QString marker_path() const;

private:
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QString lock_path_;
};

} // namespace vlr
