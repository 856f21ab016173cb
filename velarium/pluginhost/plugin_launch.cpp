/*
 * Starts a plug-in program and waits for it without blocking the caller's event loop.
 * resolve_plugin checks the path and its folder, then an ExchangeLock is taken on that folder, and
 * only then is run called. run spins a local event loop until the process finishes, fails to
 * start, or cut_off quits the wait. After a cut-off the process and its lock are moved into
 * detached_, and a signal handler removes that entry once the process ends, which frees the
 * folder.
 */
#include "velarium/pluginhost/plugin_launch.h"

#include "base/error.h"
#include "exchange/host_session.h"
#include "velarium/pluginhost/plugin_registry.h"

#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QString>

#include <filesystem>
#include <unistd.h>

namespace vlr {

namespace fs = std::filesystem;

PluginTarget resolve_plugin(const std::string& path) {
    std::error_code ec;
    // An error while checking existence is treated like a missing file.
    if (path.empty() || !fs::exists(path, ec)) throw Error("The plug-in \"" + path + "\" does not exist.");
    // Resolving symlinks makes the folder the executable's real folder, where the plug-in looks
    // for its files.
    const fs::path program = fs::canonical(path, ec);
    if (ec) throw Error("The plug-in \"" + path + "\" cannot be reached: " + ec.message());
    if (!is_executable_file(program.string()))
        throw Error("The plug-in \"" + path + "\" is not an executable program.");
    PluginTarget t;
    t.program = program.string();
    t.folder = program.parent_path().string();
    // The plug-in looks for the exchange files beside itself: its folder must take them.
    if (::access(t.folder.c_str(), W_OK | X_OK) != 0)
        throw Error("The plug-in's folder \"" + t.folder +
                    "\" is not writable, so the exchange files cannot be put beside it. The plug-in was not started.");
    return t;
}

ExchangeLock::ExchangeLock(const std::string& folder)
    : lock_(QString::fromStdString(folder + "/.vlr_exchange.lock")) {
    lock_.setStaleLockTime(0);  // only a lock whose process is gone is stale
    // A timeout of 0 makes tryLock return at once instead of waiting for the holder.
    if (!lock_.tryLock(0)) {
        // LockFailedError means a live process holds the lock; any other error means the file
        // could not be made.
        if (lock_.error() == QLockFile::LockFailedError)
            throw Error("Another exchange is running in \"" + folder +
                        "\" (a plug-in started from there has not ended yet). Try again when it has closed.");
        throw Error("Cannot make the lock file in \"" + folder + "\".");
    }
}

// The folder stays locked exactly as long as this object lives.
ExchangeLock::~ExchangeLock() { lock_.unlock(); }

struct ProcessLauncher::Detached {
    std::unique_ptr<QProcess> process;
    std::unique_ptr<ExchangeLock> lock;
};

ProcessLauncher::ProcessLauncher() = default;

ProcessLauncher::~ProcessLauncher() {
    for (auto& d : detached_) {
        if (!d->process) continue;
        // Removes the forget handlers, which capture `this`, so they cannot run after the launcher
        // is gone.
        QObject::disconnect(d->process.get(), nullptr, nullptr, nullptr);
        if (d->process->state() != QProcess::NotRunning) (void)d->process.release();  // keeps running
    }
}

int ProcessLauncher::detached_running() const {
    int n = 0;
    for (const auto& d : detached_)
        if (d->process && d->process->state() != QProcess::NotRunning) ++n;
    return n;
}

void ProcessLauncher::cut_off() {
    // stop_ is only set while run waits, so a call outside a wait does nothing.
    if (waiting_ && stop_) stop_();
}

LaunchResult ProcessLauncher::run(const PluginTarget& target, std::unique_ptr<ExchangeLock> lock) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(QString::fromStdString(target.program));
    process->setArguments({QString::fromLatin1(kExchangeImageName), QString::fromLatin1(kExchangeDescriptionName)});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    if (on_start) on_start(*process);

    QEventLoop loop;
    // The handlers set these flags, and the code after the loop reads them to tell why the wait
    // ended.
    bool ended = false, failed = false, cut = false;
    QObject::connect(process.get(), &QProcess::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QObject::connect(process.get(), &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        // Other process errors do not end the wait; the finished signal does that.
        if (e != QProcess::FailedToStart) return;
        failed = true;
        loop.quit();
    });
    stop_ = [&] {
        cut = true;
        loop.quit();
    };
    // Set before on_waiting so a cut-off requested from that callback already finds the wait
    // active.
    waiting_ = true;
    if (on_waiting) on_waiting(true);
    process->start();
    // If start reports a failure at once, quit was called before exec and would be lost, so the
    // loop is only entered while no flag is set.
    if (!ended && !failed && !cut) loop.exec();
    waiting_ = false;
    stop_ = nullptr;
    // Later signals must not reach the handlers, because they refer to `loop` and the flags, which
    // end with this call.
    QObject::disconnect(process.get(), nullptr, &loop, nullptr);
    if (on_waiting) on_waiting(false);

    LaunchResult result;
    // The state check also catches a start failure that was not delivered through the signal.
    if (failed || (process->state() == QProcess::NotRunning && process->error() == QProcess::FailedToStart)) {
        result.outcome = LaunchOutcome::NotStarted;
        result.error = "The plug-in \"" + target.program + "\" could not be started: " +
                       process->errorString().toStdString();
        return result;
    }
    // A process not running here ended during the wait, even if the wait ended by a cut-off.
    if (ended || process->state() == QProcess::NotRunning) {
        result.outcome = LaunchOutcome::Ended;
        return result;
    }
    // Cut off: the plug-in goes on; the folder stays locked until it ends.
    result.outcome = LaunchOutcome::CutOff;
    auto d = std::make_unique<Detached>();
    // The lock moves with the process, so the folder stays locked while the cut-off plug-in runs.
    d->lock = std::move(lock);
    Detached* raw = d.get();
    // It ends (or, cut off while still starting, fails to start): the folder is free again.
    auto forget = [this, raw] {
        for (auto it = detached_.begin(); it != detached_.end(); ++it)
            if (it->get() == raw) {
                raw->process.release()->deleteLater();
                detached_.erase(it);
                break;
            }
    };
    // The process is the context, so these connections end when it is deleted.
    QObject::connect(process.get(), &QProcess::finished, process.get(), forget);
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(), [forget](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) forget();
    });
    // The process moves into the entry only after the connections are made through its raw
    // pointer.
    d->process = std::move(process);
    detached_.push_back(std::move(d));
    return result;
}

} // namespace vlr
