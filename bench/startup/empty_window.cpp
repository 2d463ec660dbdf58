// The yardstick for the station's start-up: the least a Qt Widgets program
// does to show a window of the station window's design size (557 x 848).
// Started by bench/scripts/startup; runs until it is terminated.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(557, 848);
    window.show();
    return app.exec();
}
