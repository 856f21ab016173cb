// Tidewarp: interactive displacement mapping, on its own or started by the host with the two
// exchange names; `tidewarp --apply-map ...` runs without a window.
#include "exchange/plugin_session.h"
#include "plugkit/startup.h"
#include "tidewarp/core/headless.h"
#include "tidewarp/ui/main_window.h"

#include <QApplication>
#include <QCoreApplication>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--apply-map") {
        QCoreApplication app(argc, argv);  // picture formats through Qt's readers and writers (no display needed)
        return tidewarp::run_apply_map(args, std::cout, std::cerr);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tidewarp");
    tidewarp::MainWindow window(args, vlr::executable_folder(argv[0]));
    // SIGTERM and SIGINT close the window as "Exit" does, so a host that is waiting still gets the
    // result when the session ends or someone stops the program.
    new plugkit::CloseOnSignals(&window);
    window.show();
    plugkit::report_ready_when_asked("tidewarp");
    return app.exec();
}
