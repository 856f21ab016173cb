#include "velarium/ui/main_form.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("VLR V2");
    vlr::TMainForm form;
    form.showMaximized();
    return app.exec();
}
