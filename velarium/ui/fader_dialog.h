#pragma once
// "Fader": blends a history snapshot of a layer with the layer's present state.
#include <QDialog>

namespace vlr {

class TMainForm;

class FaderDialog : public QDialog {
    Q_OBJECT
public:
    explicit FaderDialog(TMainForm& form);

private:
    TMainForm& form_;
};

} // namespace vlr
