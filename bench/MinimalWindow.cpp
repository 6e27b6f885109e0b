// The yardstick for start-up: the least a Qt Widgets program does to show one window.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Ferramentas para Vavo Dizoviz"));
    window.setWindowTitle(QStringLiteral("Ferramentas para Vavo Dizoviz"));
    window.resize(669, 389);
    window.show();
    return app.exec();
}
