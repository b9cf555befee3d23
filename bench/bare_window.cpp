// The yardsticks of the memory benchmark: a bare Qt Widgets window, shown,
// with nothing in it; with --label, the same window showing one line of
// text (the first text a program draws loads the font machinery).
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(751, 577);
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0) new QLabel(QStringLiteral("Servos ON"), &window);
    window.show();
    return QApplication::exec();
}
