#pragma once
// "Fill": the "Fill options" of the Fill tool.
#include "velarium/canvas/fill.h"

#include <QDialog>

namespace vlr {

class TMainForm;

class FillDialog : public QDialog {
    Q_OBJECT
public:
    explicit FillDialog(TMainForm& form);

    // The settings as the dialog holds them (the directions as read when the dialog was last hidden).
    FillSettings settings() const { return settings_; }

private:
    TMainForm& form_;
    FillSettings settings_;
};

} // namespace vlr
