/*
 * Starts the editor. It creates the QApplication with a short tooltip delay, a red tooltip palette
 * and a filter that keeps every tooltip up for 5 s, then passes the command-line arguments to the
 * main form, shows it maximized and runs the event loop.
 */
#include "velarium/ui/main_form.h"

#include <QApplication>
#include <QHelpEvent>
#include <QProxyStyle>
#include <QToolTip>

namespace {

// Hints show after 50 ms and hide after 5 s, on a red background.
class HintStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return 50;
        if (hint == SH_ToolTip_FallAsleepDelay) return 5000;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// Every hint stays 5 s.
class HintTiming : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Non-tooltip events pass through untouched.
        if (event->type() != QEvent::ToolTip) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Widgets without a tooltip of their own are left to Qt's default handling.
        if (!widget || widget->toolTip().isEmpty()) return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), 5000);
        // Returning true consumes the event, so Qt does not show a second tooltip with its own
        // timeout.
        return true;
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("VLR V2");
    QApplication::setApplicationVersion(VLR_VERSION);
    // The application takes ownership of the style.
    QApplication::setStyle(new HintStyle);
    QPalette hints = QToolTip::palette();
    hints.setColor(QPalette::ToolTipBase, QColor(255, 0, 0));
    hints.setColor(QPalette::ToolTipText, Qt::white);
    QToolTip::setPalette(hints);
    // Parented to the application, so the filter is destroyed with it.
    app.installEventFilter(new HintTiming(&app));

    vlr::MainFormSetup setup;
    // argv[0], the program path, is left out.
    for (int i = 1; i < argc; ++i) setup.arguments.emplace_back(argv[i]);
    vlr::TMainForm form(std::move(setup));
    form.showMaximized();
    return app.exec();
}
