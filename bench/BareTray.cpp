// The reference for the tray application's launch and idle figures: a bare Qt 6 program that
// shows one tray icon and nothing else. Without a display it ends at once, which times the
// loader and Qt's start-up for the comparison of what happens before main.
#include <QApplication>
#include <QPainter>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        return 1;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QImage image(22, 22, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRect(3, 3, 16, 16);
    painter.end();
    QSystemTrayIcon icon(QIcon(QPixmap::fromImage(image)));
    icon.show();
    return app.exec();
}
