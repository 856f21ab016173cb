#pragma once
// Starting a plug-in program and waiting for it: the program checked, its exchange folder (the
// canonical folder of the executable, where the plug-in looks for the exchange files) checked
// writable and locked, the process started from an argument list (never through a shell), and the
// wait that ends when the process finishes or the user cuts it off. QtCore only (QProcess, QLockFile,
// QEventLoop): the rules stay testable without a window.
#include <QtCore/QLockFile>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QProcess;

namespace vlr {

// The program to start and the folder of its exchange files.
struct PluginTarget {
    std::string program;  // the executable with symlinks resolved
    std::string folder;   // its folder, without a final "/"
};

// Checks the registered path: it must name an existing executable file whose folder we may write.
// Throws vlr::Error with the message the user sees, and nothing is written or started.
PluginTarget resolve_plugin(const std::string& path);

// Keeps two exchanges out of one folder (two editors, or a new send while a cut-off plug-in still
// runs): a lock file ".vlr_exchange.lock" in the exchange folder, held from before the exchange files
// are written until the plug-in has ended. A lock left by a process that died is taken over.
class ExchangeLock {
public:
    // Throws vlr::Error when another exchange holds the folder or the lock file cannot be made.
    explicit ExchangeLock(const std::string& folder);
    ~ExchangeLock();
    ExchangeLock(const ExchangeLock&) = delete;
    ExchangeLock& operator=(const ExchangeLock&) = delete;

private:
    QLockFile lock_;
};

enum class LaunchOutcome {
    Ended,       // the process finished
    CutOff,      // the user stopped waiting; the process keeps running
    NotStarted,  // the process could not be started (`error` says why)
};
struct LaunchResult {
    LaunchOutcome outcome = LaunchOutcome::Ended;
    std::string error;
};

// Runs the plug-in with the two exchange names as its arguments and returns when it has ended or the
// wait was cut off. Holds `lock` until the process has ended, also after a cut-off.
class PluginLauncher {
public:
    virtual ~PluginLauncher() = default;
    virtual LaunchResult run(const PluginTarget& target, std::unique_ptr<ExchangeLock> lock) = 0;
};

// The real one: QProcess in the caller's working directory and environment, its output passed on to
// ours. While it waits, the caller's event loop keeps running (windows repaint, "Cut off!" works);
// the wait ends on the process's finished signal, never by polling.
class ProcessLauncher : public PluginLauncher {
public:
    ProcessLauncher();
    // Plug-ins that were cut off are left running: their process objects are let go, not destroyed
    // (destroying one would kill its process).
    ~ProcessLauncher() override;

    LaunchResult run(const PluginTarget& target, std::unique_ptr<ExchangeLock> lock) override;

    // Stops the wait (the process goes on). Nothing happens while nothing is waited for.
    void cut_off();
    bool waiting() const { return waiting_; }
    // Plug-ins cut off and still running.
    int detached_running() const;

    // Told when the wait starts (true) and ends (false): the editor disables and enables its controls.
    std::function<void(bool waiting)> on_waiting;
    // Called with the process before it starts (tests read its output through it).
    std::function<void(QProcess&)> on_start;

private:
    struct Detached;
    bool waiting_ = false;
    std::function<void()> stop_;  // quits the running wait
    std::vector<std::unique_ptr<Detached>> detached_;
};

} // namespace vlr
