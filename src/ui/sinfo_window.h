#pragma once
// The sine parameter window: one row of amplitude, phase and offset per
// module, the tick interval and the period, and Cancel / Start / Stop.
#include <QWidget>

namespace snake {

class TForm2 final : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;
};

extern TForm2* Form2;

}  // namespace snake
