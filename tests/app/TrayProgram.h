// The real tray program started as a user starts it, with a /tmp of its own (PrivateTmp), and
// seen and driven only from outside, through the X server as a user's clicks and keys reach it:
// its icon in the tray, its shown windows, its menu opened with a click on the icon.
#pragma once

#include "proofs/PrivateTmp.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace zandrel::test {

class TrayProgram {
public:
    explicit TrayProgram(const PrivateTmp& tmp) : m_tmp(tmp) {}
    // Ends the program if it still runs.
    ~TrayProgram();
    TrayProgram(const TrayProgram&) = delete;
    TrayProgram& operator=(const TrayProgram&) = delete;

    // Starts the program (or `program` with the arguments, which ends in running it); false when
    // it could not start.
    bool start(const QProcessEnvironment& environment, const QStringList& arguments = {},
               const QString& program = QStringLiteral(ZANDREL_EXECUTABLE));
    QProcess& process() { return m_process; }

    // The program's windows docked in the tray (its icon, once docked).
    std::vector<std::uint32_t> icons() const;
    // Waits until the icon is docked and shown; false when it is not within the bound.
    bool waitForIcon(int timeoutMs = 60'000);

    // The root rectangles of the program's shown windows other than its icon.
    std::vector<QRect> shownWindows() const;

    // Clicks the icon, as a user does again while nothing opens, until a new shown window of a
    // menu's size has painted; its rectangle, or an empty one when none came within the bound.
    QRect openMenu(int timeoutMs = 60'000);

    // Ends the program (SIGTERM, then SIGKILL).
    void stop();

private:
    const PrivateTmp& m_tmp;
    QProcess m_process;
    std::uint32_t m_icon = 0;
    QElapsedTimer m_lastClick;
};

// Escape, and Ctrl+Shift+key, as a user types them (through XTest).
void typeEscape();
void typeCtrlShift(int keysym);

} // namespace zandrel::test
