// A window of another process for tests that must not see their own windows as ours (the window
// picker skips them): shows a grid or solid window at the given geometry with a magenta 12x12
// pointer, prints its window id, and runs until its standard input closes. With a ground, its
// window has that background colour, as most programs' windows have (a toolkit's own have none):
// whatever uncovers it, the X server fills it with that colour until the program paints again.
// A clock's window ("hand") is drawn as a clock's program draws it: on each exposure the program
// draws only its hand, a black bar that has moved on since the last one, over the ground the
// server filled; the rest of the window it leaves to that fill (without a ground, to whatever the
// screen showed there).
//
// usage: zandrel-test-window x y width height (grid | #rrggbb | hand) [ground]
#include "support/X11TestSupport.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QCursor>
#include <QPixmap>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// The clock: a plain X window (a toolkit would repaint the whole exposed area), its geometry in
// the points of a Qt program of this scale.
int runClock(QApplication& app, const QRect& geometry, const QColor& ground)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const double scale = zandrel::test::x11::screenScale();
    const QRect px(QPoint(int(geometry.x() * scale), int(geometry.y() * scale)),
                   QSize(int(geometry.width() * scale), int(geometry.height() * scale)));
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {ground.isValid() ? ground.rgb() & 0xffffffu : std::uint32_t(XCB_BACK_PIXMAP_NONE),
                                    XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(px.x()), std::int16_t(px.y()),
                      std::uint16_t(px.width()), std::uint16_t(px.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual,
                      (ground.isValid() ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP) | XCB_CW_EVENT_MASK, values);
    // At the given place, as the toolkit's windows are: the user-specified position of the
    // normal hints (flag 1), x and y.
    std::uint32_t hints[18] = {};
    hints[0] = 1;
    hints[1] = std::uint32_t(px.x());
    hints[2] = std::uint32_t(px.y());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
    const xcb_gcontext_t hand = xcb_generate_id(c);
    const std::uint32_t black = screen->black_pixel;
    xcb_create_gc(c, hand, window, XCB_GC_FOREGROUND, &black);
    xcb_map_window(c, window);
    xcb_flush(c);

    int exposures = 0;
    bool shown = false;
    const auto drawHand = [&] {
        const int travel = std::max(1, px.width() - 80);
        const xcb_rectangle_t bar{std::int16_t(20 + (exposures * 37) % travel), std::int16_t(px.height() / 2), 40, 6};
        ++exposures;
        xcb_poly_fill_rectangle(c, window, hand, 1, &bar);
        xcb_flush(c);
    };
    const auto readEvents = [&] {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const bool exposed =
                (e->response_type & 0x7f) == XCB_EXPOSE && reinterpret_cast<xcb_expose_event_t*>(e)->count == 0;
            std::free(e);
            if (!exposed)
                continue;
            drawHand();
            if (!shown) {
                shown = true;
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                std::printf("%u\n", window);
                std::fflush(stdout);
            }
        }
        if (xcb_connection_has_error(c))
            app.quit();
    };
    QSocketNotifier events(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(&events, &QSocketNotifier::activated, &app, readEvents);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    readEvents();
    const int status = app.exec();
    xcb_disconnect(c);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 6)
        return 64;
    const QRect geometry(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
    const QString fill = QString::fromLocal8Bit(argv[5]);
    if (fill == QLatin1String("hand"))
        return runClock(app, geometry, argc > 6 ? QColor(QString::fromLocal8Bit(argv[6])) : QColor());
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
