#pragma once
// "... advanced": four per-pixel formulas (R, G, B and opacity) applied to the selected layer.
#include "velarium/effects/registry.h"

#include <vector>

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace vlr {

class AdvancedDialog : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedDialog(QWidget* parent = nullptr);

    // The four formulas as the parameters of the effect "formula": r, g, b and a.
    std::vector<ParamText> params() const;
    QLineEdit* field(int channel) const { return fields_[channel]; }  // 0 R, 1 G, 2 B, 3 alpha
    QPushButton* apply_button() const { return apply_; }
    QPushButton* close_button() const { return close_; }

signals:
    void apply_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* fields_[4] = {};
    QPushButton* apply_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace vlr
