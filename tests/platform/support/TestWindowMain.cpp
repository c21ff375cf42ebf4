// A window of another process for tests that must not see their own windows as ours (the window
// picker skips them): shows a grid or solid window at the given geometry with a magenta 12x12
// pointer, prints its window id, and runs until its standard input closes. With a ground, its
// window has that background colour, as most programs' windows have (a toolkit's own have none):
// whatever uncovers it, the X server fills it with that colour until the program paints again.
//
// usage: zandrel-test-window x y width height (grid | #rrggbb) [ground]
#include "support/X11TestSupport.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QCursor>
#include <QPixmap>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 6)
        return 64;
    const QRect geometry(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
    const QString fill = QString::fromLocal8Bit(argv[5]);
    zandrel::test::x11::GridWindow window(fill == QLatin1String("grid") ? QColor() : QColor(fill));
    window.setMarkedPointer(QPoint(11, 11));
    if (!window.showAndWait(geometry))
        return 1;
    if (argc > 6) {
        auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
        const std::uint32_t ground = QColor(QString::fromLocal8Bit(argv[6])).rgb() & 0xffffffu;
        if (!x11)
            return 1;
        xcb_change_window_attributes(x11->connection(), window.xid(), XCB_CW_BACK_PIXEL, &ground);
        xcb_flush(x11->connection());
    }
    std::printf("%u\n", window.xid());
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
