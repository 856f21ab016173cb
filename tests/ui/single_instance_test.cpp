#include "velarium/ui/single_instance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using vlr::SingleInstanceGuard;

int lock_files(const QString& folder) {
    return static_cast<int>(QDir(folder).entryList({"*.lock"}, QDir::Files).size());
}

// A child process that registers in `folder`, reports on `ready`, then either ends at once without
// releasing (a crash) or waits until the parent closes its end of `hold` (pipe ends: read, write).
pid_t start_instance(const QString& folder, int ready, const int* hold, bool crash) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (hold) close(hold[1]);
    SingleInstanceGuard* guard = new SingleInstanceGuard(folder);  // never destroyed: nothing released
    const char ok = guard->register_instance() ? 'y' : 'n';
    if (write(ready, &ok, 1) != 1) _exit(2);
    if (!crash) {
        char c;
        while (read(hold[0], &c, 1) > 0) {
        }
        guard->release();
    }
    _exit(0);
}

class SingleInstance : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.filePath("VLRAtomPrevMinstCheck"); }
};

TEST_F(SingleInstance, FirstInstanceRunsAloneAndReleaseRemovesItsMarker) {
    SingleInstanceGuard guard(folder());
    EXPECT_FALSE(guard.others_running());
    ASSERT_TRUE(guard.register_instance());
    EXPECT_TRUE(guard.registered());
    EXPECT_TRUE(guard.register_instance());  // already held: no second marker
    EXPECT_EQ(lock_files(folder()), 1);
    EXPECT_FALSE(guard.others_running());  // our own marker is not another instance
    guard.release();
    guard.release();
    EXPECT_FALSE(guard.registered());
    EXPECT_EQ(lock_files(folder()), 0);
}

TEST_F(SingleInstance, EachInstanceHoldsOneReferenceAndClosingEitherLeavesTheOther) {
    SingleInstanceGuard first(folder());
    ASSERT_TRUE(first.register_instance());
    {
        SingleInstanceGuard second(folder());
        EXPECT_TRUE(second.others_running());
        ASSERT_TRUE(second.register_instance());  // the user answered Yes
        EXPECT_NE(first.marker_path(), second.marker_path());
        EXPECT_TRUE(first.others_running());

        first.release();  // the first instance closes
        SingleInstanceGuard third(folder());
        EXPECT_TRUE(third.others_running());
        EXPECT_FALSE(second.others_running());
    }  // the second closes too
    SingleInstanceGuard fourth(folder());
    EXPECT_FALSE(fourth.others_running());
    EXPECT_EQ(lock_files(folder()), 0);
}

TEST_F(SingleInstance, MarkerOfARunningProcessCountsUntilItEnds) {
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t child = start_instance(folder(), ready[1], hold, false);
    ASSERT_GT(child, 0);
    close(hold[0]);
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');

    SingleInstanceGuard guard(folder());
    EXPECT_TRUE(guard.others_running());
    EXPECT_TRUE(guard.others_running());  // looking does not remove a live marker
    EXPECT_EQ(lock_files(folder()), 1);

    close(hold[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(guard.others_running());
    close(ready[0]);
}

TEST_F(SingleInstance, MarkerLeftByACrashedProcessDoesNotBlockAndIsRemoved) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = start_instance(folder(), ready[1], nullptr, true);
    ASSERT_GT(child, 0);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(lock_files(folder()), 1);  // the crash left its marker behind

    SingleInstanceGuard guard(folder());
    EXPECT_FALSE(guard.others_running());
    EXPECT_EQ(lock_files(folder()), 0);
    EXPECT_TRUE(guard.register_instance());
}

TEST_F(SingleInstance, LeftoverMarkersWithOurIdOrNoContentsAreStale) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    {
        // A marker carrying this process's id that no guard here holds: an earlier process with the same id.
        QLockFile lock(dir.filePath("model.lock"));
        ASSERT_TRUE(lock.tryLock(0));
        ASSERT_TRUE(QFile::copy(dir.filePath("model.lock"), folder() + "/999999-0.lock"));
    }
    // An empty marker from long ago (a crash between creating and writing it).
    QFile empty(folder() + "/empty.lock");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    empty.close();
    ASSERT_EQ(lock_files(folder()), 2);

    SingleInstanceGuard guard(folder());
    EXPECT_FALSE(guard.others_running());
    EXPECT_EQ(lock_files(folder()), 0);
}

TEST(SingleInstanceFolder, DefaultFolderIsNamedAfterTheMarker) {
    EXPECT_TRUE(SingleInstanceGuard::default_folder().endsWith("/VLRAtomPrevMinstCheck"));
}

} // namespace
