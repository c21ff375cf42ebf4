#include "TrayProgram.h"

#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>

#include <algorithm>

namespace zandrel::test {

using namespace x11;

namespace {

} // namespace

TrayProgram::~TrayProgram() { stop(); }

bool TrayProgram::start(const QProcessEnvironment& environment, const QStringList& arguments, const QString& program)
{
    return m_tmp.start(m_process, program, arguments, environment);
}

void TrayProgram::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10'000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

std::vector<std::uint32_t> TrayProgram::icons() const
{
    const std::uint32_t tray = trayWindow();
    if (!tray || m_process.state() != QProcess::Running)
        return {};
    return windowsOfProcess(tray, m_process.processId());
}

bool TrayProgram::waitForIcon(int timeoutMs)
{
    return waitUntil(
        [&] {
            const std::vector<std::uint32_t> docked = icons();
            m_icon = docked.empty() ? 0 : docked.front();
            return m_icon && isViewable(m_icon);
        },
        timeoutMs);
}

std::vector<QRect> TrayProgram::shownWindows() const
{
    std::vector<QRect> shown;
    if (m_process.state() != QProcess::Running)
        return shown;
    for (const std::uint32_t w : windowsOfProcess(rootWindow(), m_process.processId(), isViewable)) {
        if (w != m_icon)
            shown.push_back(rootRect(w));
    }
    return shown;
}

QRect TrayProgram::openMenu(int timeoutMs)
{
    if (!m_icon && !waitForIcon())
        return {};
    const std::vector<QRect> before = shownWindows();
    // The area overlay the launch prepares, mapped but held off the screen, may come meanwhile:
    // a menu never covers the whole screen.
    const QRect screen = rootRect(rootWindow());
    QRect menu;
    QElapsedTimer clicked;
    // A press within the double-click interval of the last one is a double click to the toolkit;
    // a user's next click comes later.
    const qint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50;
    const bool opened = waitUntil(
        [&] {
            for (const QRect& r : shownWindows())
                if (r.height() >= 200 && r != screen && std::find(before.begin(), before.end(), r) == before.end())
                    menu = r;
            if (menu.isValid())
                return colourCount(rawGrab(menu)) >= 16;
            // The tray lays its icons out after docking one: a click is aimed again each time.
            if ((!clicked.isValid() || clicked.elapsed() > 3000) &&
                (!m_lastClick.isValid() || m_lastClick.elapsed() > interval)) {
                fakeMotion(rootRect(m_icon).center());
                fakeButton(1, true);
                fakeButton(1, false);
                clicked.start();
                m_lastClick.start();
            }
            return false;
        },
        timeoutMs);
    return opened ? menu : QRect();
}

void typeEscape()
{
    constexpr int kEscape = 0xff1b;
    fakeKey(kEscape, true);
    fakeKey(kEscape, false);
}

void typeCtrlShift(int keysym)
{
    constexpr int kControl = 0xffe3, kShift = 0xffe1;
    fakeKey(kControl, true);
    fakeKey(kShift, true);
    fakeKey(keysym, true);
    fakeKey(keysym, false);
    fakeKey(kShift, false);
    fakeKey(kControl, false);
}

} // namespace zandrel::test
