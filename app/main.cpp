#include <QApplication>
#include <QMainWindow>
#include <clocale>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Skellidorn");
    QApplication::setOrganizationName("Fallowmere");
    // Documents and presets always use "." as the decimal separator.
    std::setlocale(LC_NUMERIC, "C");

    QMainWindow window;
    window.setWindowTitle("Skellidorn");
    window.resize(800, 600);
    window.show();
    return app.exec();
}
