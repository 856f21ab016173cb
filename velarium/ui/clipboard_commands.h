#pragma once
// The "&Edit" menu's cut, copy and paste items and "Export...": pictures between documents and the
// system clipboard.
#include <QObject>

namespace vlr {

class TMainForm;

class ClipboardCommands : public QObject {
    Q_OBJECT
public:
    explicit ClipboardCommands(TMainForm& form);

private:
    TMainForm& form_;
};

} // namespace vlr
