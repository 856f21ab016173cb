#pragma once
// Start-up pieces every plug-in program shares: closing the window on a stop signal, and the
// readiness line for whoever started the program.
#include <QObject>

#include <csignal>
#include <string>

class QWidget;

namespace plugkit {

// While it lives, SIGTERM and SIGINT close `window` the way its own close button does (through its
// close event, where a hosted plug-in writes its result back), so a host that is waiting still gets
// the result when the session is stopped. The signal only wakes the event loop; the window closes on
// the user-interface thread. Parented to the window; the previous handlers come back when it is
// destroyed. One may exist at a time.
class CloseOnSignals : public QObject {
    Q_OBJECT
public:
    explicit CloseOnSignals(QWidget* window);
    ~CloseOnSignals() override;

private:
    bool installed_ = false;
    struct sigaction previous_term_ {};
    struct sigaction previous_int_ {};
};

// With the environment variable VLR_REPORT_READY set to a non-empty value, prints "<program>: ready"
// on stderr once the event loop runs: the window is shown, a hosted picture is open, and signals and
// input are handled from then on. Without the variable nothing is printed.
void report_ready_when_asked(const std::string& program);

} // namespace plugkit
