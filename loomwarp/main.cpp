// Loomwarp: mapping a picture through formulas, the flow of a differential system or a height map,
// on its own (optionally with a picture to open) or started by the host with the two exchange names;
// `loomwarp --map ...` and `loomwarp --blur ...` run without a window and `loomwarp --help` prints the usage.
#include "exchange/plugin_session.h"
#include "loomwarp/core/command_line.h"
#include "loomwarp/core/headless.h"
#include "loomwarp/ui/main_window.h"
#include "plugkit/startup.h"

#include <QApplication>
#include <QCoreApplication>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const loomwarp::LaunchPlan plan = loomwarp::plan_launch(args);
    switch (plan.launch) {
    case loomwarp::Launch::Help:
        std::cout << loomwarp::kUsage;
        return 0;
    case loomwarp::Launch::Error:
        std::cerr << "loomwarp: " << plan.error << "\n" << loomwarp::kUsage;
        return 1;
    case loomwarp::Launch::Map: {
        QCoreApplication app(argc, argv);  // picture formats through Qt's readers and writers (no display needed)
        return loomwarp::run_map(args, std::cout, std::cerr);
    }
    case loomwarp::Launch::Blur: {
        QCoreApplication app(argc, argv);
        return loomwarp::run_blur(args, std::cout, std::cerr);
    }
    case loomwarp::Launch::Window:
        break;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Loomwarp");
    loomwarp::MainWindow window(plan.window_args, vlr::executable_folder(argv[0]));
    // SIGTERM and SIGINT close the window as "Exit" does, so a host that is waiting still gets the result.
    new plugkit::CloseOnSignals(&window);
    QObject::connect(&window, &loomwarp::MainWindow::start_up_done, &window,
                     [] { plugkit::report_ready_when_asked("loomwarp"); });
    window.show();
    return app.exec();
}
