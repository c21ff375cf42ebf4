// A long web-like page in a window of another process that reads its events late, as a busy
// program on a loaded machine does: on each click of the wheel it sleeps before it reads on, so
// the click and whatever follows wait in its queue meanwhile. Shows the first
// `page-height` rows of the tests' web-like page (all of it for 0), prints its window id once
// shown, then, as it has read each click of the wheel towards the page's end, how many it has
// read; every other button it reads pressed goes to standard error as "press N". Runs until its
// standard input closes.
//
// usage: zandrel-slow-page x y width height page-height delay-ms [option=value...]
//   header=N  a sticky header of N rows over the page, which does not scroll
//   blank=N   the page whose text ends N rows of white above a dark footer, in place of the
//             web-like one
//   step=N    rows one click of the wheel scrolls (120 unless given)
//   cursor=ibeam|blank  the pointer over the page (blank unless given)
//   stop=N    stops itself (SIGSTOP) right after it printed the Nth wheel click, before it handles
//             it, as a program that hangs; "stop T" goes to standard error first, T the steady
//             clock's milliseconds
//   click=N   as it reads the Nth wheel click, the user clicks the first button where the user's
//             pointer is (xdotool), before the program reads on
//   ground=#rrggbb  its window's background colour, as most programs' windows have (a toolkit's
//             own have none): whatever uncovers the window, the X server fills it with that
//             colour until the program paints again
#include "WebPage.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSocketNotifier>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

class SlowPage : public QScrollArea {
public:
    SlowPage(const QImage& page, const QImage& header, int step, Qt::CursorShape cursor)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QLabel;
        content->setPixmap(QPixmap::fromImage(page));
        content->setContentsMargins(0, 0, 0, 0);
        setWidget(content);
        // One line a wheel click (set in main()), as long as `step`.
        verticalScrollBar()->setSingleStep(step);
        viewport()->setCursor(cursor);
        if (!header.isNull()) {
            auto* bar = new QLabel(this);
            bar->setPixmap(QPixmap::fromImage(header));
            bar->setGeometry(0, 0, header.width(), header.height());
            bar->setCursor(cursor);
            setViewportMargins(0, header.height(), 0, 0);
        }
    }
};

// Sees the X events as the toolkit reads them, in the order they came, before it handles them.
class LateReader : public QAbstractNativeEventFilter {
public:
    struct Options {
        std::chrono::milliseconds delay{0};
        int stopAt = 0, clickAt = 0;
    };

    LateReader(xcb_connection_t* connection, Options options) : m_options(options)
    {
        static const char name[] = "XInputExtension";
        xcb_query_extension_reply_t* xi =
            xcb_query_extension_reply(connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr);
        if (xi && xi->present)
            m_xiOpcode = xi->major_opcode;
        std::free(xi);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        bool wheelDown = false;
        std::uint32_t time = 0, button = 0;
        switch (e->response_type & 0x7f) {
        case XCB_BUTTON_PRESS:
            button = reinterpret_cast<const xcb_button_press_event_t*>(e)->detail;
            wheelDown = button == 5;
            time = reinterpret_cast<const xcb_button_press_event_t*>(e)->time;
            break;
        case XCB_GE_GENERIC: {
            // XInput 2 device events: event type at byte 8, time at 12, the button (detail) at 16.
            const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(e);
            if (m_xiOpcode == 0 || ge->extension != m_xiOpcode)
                break;
            std::uint32_t detail = 0;
            std::memcpy(&detail, reinterpret_cast<const char*>(e) + 16, sizeof detail);
            std::memcpy(&time, reinterpret_cast<const char*>(e) + 12, sizeof time);
            if (ge->event_type == 4) // XI_ButtonPress
                button = detail;
            wheelDown = button == 5;
            break;
        }
        default:
            break;
        }
        // One click comes once for the master pointer and once for the device behind it, at the
        // same server time.
        if (button != 0 && time != m_lastClickTime) {
            m_lastClickTime = time;
            if (wheelDown) {
                std::this_thread::sleep_for(m_options.delay);
                std::printf("%d\n", ++m_wheelClicks);
                std::fflush(stdout);
                if (m_wheelClicks == m_options.clickAt)
                    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
                if (m_wheelClicks == m_options.stopAt) {
                    const auto now = std::chrono::steady_clock::now().time_since_epoch();
                    std::fprintf(
                        stderr, "stop %lld\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
                    std::fflush(stderr);
                    ::raise(SIGSTOP);
                }
            } else if (button < 4) {
                std::fprintf(stderr, "press %u\n", button);
            }
        }
        return false;
    }

private:
    Options m_options;
    std::uint8_t m_xiOpcode = 0;
    int m_wheelClicks = 0;
    std::uint32_t m_lastClickTime = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (argc < 7 || !x11)
        return 64;
    const QRect geometry(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
    int headerRows = 0, blank = -1, step = 120;
    LateReader::Options late;
    late.delay = std::chrono::milliseconds(atoi(argv[6]));
    Qt::CursorShape cursor = Qt::BlankCursor;
    QColor ground;
    for (int i = 7; i < argc; ++i) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        const QString value = option.section(u'=', 1);
        if (option.startsWith(QLatin1String("header=")))
            headerRows = value.toInt();
        else if (option.startsWith(QLatin1String("blank=")))
            blank = value.toInt();
        else if (option.startsWith(QLatin1String("step=")))
            step = value.toInt();
        else if (option.startsWith(QLatin1String("stop=")))
            late.stopAt = value.toInt();
        else if (option.startsWith(QLatin1String("click=")))
            late.clickAt = value.toInt();
        else if (option.startsWith(QLatin1String("ground=")))
            ground = QColor(value);
        else if (option == QLatin1String("cursor=ibeam"))
            cursor = Qt::IBeamCursor;
        else if (option != QLatin1String("cursor=blank"))
            return 64;
    }
    const int rows = atoi(argv[5]);
    QImage page = blank >= 0 ? zandrel::test::blankBeforeFooterPage(geometry.width(), blank)
                             : zandrel::test::webPage(geometry.width(), 2).image;
    if (rows > 0)
        page = page.copy(0, 0, geometry.width(), rows);
    const QImage header = headerRows > 0 ? zandrel::test::stickyHeader(geometry.width(), headerRows) : QImage();
    QApplication::setWheelScrollLines(1);
    LateReader reader(x11->connection(), late);
    app.installNativeEventFilter(&reader);
    SlowPage window(page, header, step, cursor);
    window.setGeometry(geometry);
    window.show();
    if (ground.isValid()) {
        const std::uint32_t pixel = ground.rgb() & 0xffffffu;
        xcb_change_window_attributes(x11->connection(), std::uint32_t(window.winId()), XCB_CW_BACK_PIXEL, &pixel);
        xcb_flush(x11->connection());
    }
    std::printf("%u\n", unsigned(window.winId()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
