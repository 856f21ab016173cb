#include "velarium/ui/main_form.h"

#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>

namespace vlr {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Velarium V2 by Quorvin");
    mdi_ = new QMdiArea(this);
    mdi_->setBackground(QColor(0, 0, 128));
    setCentralWidget(mdi_);

    QMenu* file = menuBar()->addMenu("&File");
    QAction* exit = file->addAction("Exit");
    exit->setStatusTip("Exit application");
    connect(exit, &QAction::triggered, this, &QWidget::close);

    statusBar()->showMessage("Velarium V2");
    resize(1024, 720);
}

} // namespace vlr
