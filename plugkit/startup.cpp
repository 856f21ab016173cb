#include "plugkit/startup.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plugkit {

namespace {

// The handler's only act is one byte into this socket pair; the event loop reads the other end. The
// pair lives for the whole process, so a signal arriving during set-up or tear-down writes into an
// open socket. The writing end never blocks: a full socket already has a wake-up pending.
int g_wake[2] = {-1, -1};

bool make_wake_pair() {
    if (g_wake[0] >= 0) return true;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    g_wake[0] = fds[0];
    g_wake[1] = fds[1];
    return true;
}

void on_stop_signal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &c, 1);
}

} // namespace

CloseOnSignals::CloseOnSignals(QWidget* window) : QObject(window) {
    if (!make_wake_pair()) return;
    auto* notifier = new QSocketNotifier(g_wake[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [window] {
        char buffer[64];
        while (::read(g_wake[0], buffer, sizeof buffer) > 0) {
        }
        window->close();
    });
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previous_term_);
    ::sigaction(SIGINT, &action, &previous_int_);
    installed_ = true;
}

CloseOnSignals::~CloseOnSignals() {
    if (!installed_) return;
    ::sigaction(SIGTERM, &previous_term_, nullptr);
    ::sigaction(SIGINT, &previous_int_, nullptr);
}

void report_ready_when_asked(const std::string& program) {
    const char* ask = std::getenv("VLR_REPORT_READY");
    if (!ask || !*ask) return;
    QTimer::singleShot(0, [program] {
        std::fprintf(stderr, "%s: ready\n", program.c_str());
        std::fflush(stderr);
    });
}

} // namespace plugkit
