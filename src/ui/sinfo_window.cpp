#include "ui/sinfo_window.h"

#include "ui/vcl_style.h"

namespace snake {

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("SinusForm"));
    setFont(ui::console_font());
    ui::place_window(this, 784, 377, 421, 322);
    Form2 = this;
}

TForm2::~TForm2() {
    if (Form2 == this) Form2 = nullptr;
}

}  // namespace snake
