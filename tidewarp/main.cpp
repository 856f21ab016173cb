// Tidewarp: interactive displacement mapping, on its own (optionally with a picture to open) or
// started by the host with the two exchange names; `tidewarp --apply-map ...` and
// `tidewarp --simulate ...` run without a window
// and `tidewarp --help` prints the usage.
#include "exchange/plugin_session.h"
#include "plugkit/startup.h"
#include "tidewarp/core/command_line.h"
#include "tidewarp/core/headless.h"
#include "tidewarp/ui/main_window.h"

#include <QApplication>
#include <QCoreApplication>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const tidewarp::LaunchPlan plan = tidewarp::plan_launch(args);
    switch (plan.launch) {
    case tidewarp::Launch::Help:
        std::cout << tidewarp::kUsage;
        return 0;
    case tidewarp::Launch::Error:
        std::cerr << "tidewarp: " << plan.error << "\n" << tidewarp::kUsage;
        return 1;
    case tidewarp::Launch::ApplyMap: {
        QCoreApplication app(argc, argv);  // picture formats through Qt's readers and writers (no display needed)
        return tidewarp::run_apply_map(args, std::cout, std::cerr);
    }
    case tidewarp::Launch::Simulate:
        return tidewarp::run_simulate(args, std::cout, std::cerr);
    case tidewarp::Launch::Window:
        break;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tidewarp");
    tidewarp::MainWindow window(plan.window_args, vlr::executable_folder(argv[0]));
    // SIGTERM and SIGINT close the window as "Exit" does, so a host that is waiting still gets the
    // result when the session ends or someone stops the program.
    new plugkit::CloseOnSignals(&window);
    // ready once the window is on screen and the start-up picture (the host's or FILE) is open
    QObject::connect(&window, &tidewarp::MainWindow::start_up_done, &window,
                     [] { plugkit::report_ready_when_asked("tidewarp"); });
    window.show();
    return app.exec();
}
