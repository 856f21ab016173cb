// Tidewarp: interactive displacement mapping, on its own or started by the host with the two
// exchange names; `tidewarp --apply-map ...` runs without a window.
#include "exchange/plugin_session.h"
#include "tidewarp/core/headless.h"
#include "tidewarp/ui/main_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <iostream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
// SIGTERM and SIGINT close the window as "Exit" does, so a host that is waiting still gets the
// result when the session ends or someone stops the program.
int g_signal_pipe[2] = {-1, -1};
void on_signal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &c, 1);
}
} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--apply-map") {
        QCoreApplication app(argc, argv);  // picture formats through Qt's readers and writers (no display needed)
        return tidewarp::run_apply_map(args, std::cout, std::cerr);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tidewarp");
    tidewarp::MainWindow window(args, vlr::executable_folder(argv[0]));
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_pipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &window);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
            char c;
            [[maybe_unused]] const ssize_t n = ::read(g_signal_pipe[0], &c, 1);
            window.close();
        });
        std::signal(SIGTERM, on_signal);
        std::signal(SIGINT, on_signal);
    }
    window.show();
    return app.exec();
}
