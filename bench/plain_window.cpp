// The anchor of the window benchmark: a plain Qt Widgets window of the window's size, a
// program of its own that links Qt Widgets alone. Prints the time of its first paint.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "first_paint.h"

int main(int argc, char** argv) {
    const QApplication app(argc, argv);
    QWidget window;
    window.resize(809, 457);
    // NOLINTBEGIN(cppcoreguidelines-owning-memory): owned by their Qt parents
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("MNC")));
    layout->addWidget(new QLineEdit);
    layout->addWidget(new QPushButton(QStringLiteral("马上定位")));
    // NOLINTEND(cppcoreguidelines-owning-memory)
    const FirstPaint probe(&window);
    window.show();
    return QApplication::exec();
}
