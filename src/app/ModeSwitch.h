// The process's one decision: from the command line alone, run one of the command-line modes or
// the tray application. The first switch of the mode table, in table order, that stands anywhere
// among the arguments (the program's own path included) selects its mode; a switch is matched as
// the whole, case-sensitive argument. Other arguments are ignored without a word.
//
// Qt is given the program path alone, in both process shapes: its own options would otherwise
// be read from the command line, and -platformpluginpath loads code from any folder.
#pragma once

#include "app/ModeExitGuard.h"
#include "proofs/ProofModes.h"

#include <qcoro/qcorotask.h>

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace zandrel {

// Owns the process from the switch on and returns its exit status.
using ModeStart = int (*)(int& argc, char** argv);

struct Mode {
    std::string_view flag;
    ModeStart start = nullptr;
    // What the mode does, for --help.
    std::string_view summary = {};
};

// The nine switches, in the order in which they are tested.
const std::array<Mode, 9>& modeTable();

// The first row of the table whose switch is among the arguments.
const Mode* selectMode(std::span<const Mode> table, std::span<char* const> arguments);

// The argument list handed to QApplication: the program path and nothing else. It must outlive
// the application object, which keeps references to both.
class QtArguments {
public:
    explicit QtArguments(char* programPath);
    QtArguments(const QtArguments&) = delete;
    QtArguments& operator=(const QtArguments&) = delete;
    int& argc() { return m_argc; }
    char** argv() { return m_argv.data(); }

private:
    int m_argc = 1;
    char m_fallback[8] = "zandrel";
    std::array<char*, 2> m_argv;
};

// The shape of every mode process: guards its end against a lost display (ModeExitGuard), creates
// the application object, queues one main-thread task that awaits the runner once the event loop
// turns, and runs the loop until the runner returns the mode's exit status; an error escaping the
// runner ends the process with status 1.
int runModeTask(int& argc, char** argv, QCoro::Task<int> (*runner)(), ModeExitGuard::LostAtStart atStart,
                ModeExitGuard::OnLost onLost);

// The self-test's start: header and display probe before the application object exists.
int startSelfTest(int& argc, char** argv);

// A proof or demo's start: standard output kept for the result line, and a missing display
// reported in the mode's failure line before any application object exists.
int startProofMode(int& argc, char** argv, proofs::ModeKind kind, QCoro::Task<int> (*runner)(),
                   ModeExitGuard::OnLost onLost);

// What --help prints: how to start the program and the mode switches.
std::string usageText();

// The start without a mode switch: --help or --version print the usage or the version; without
// a display one line and status 1; a second start on a display that has its tray program already
// asks it to open its menu, prints "Zandrel is already running" and ends with status 0; else the
// tray application until it quits, which says so first when its standard error is a terminal.
int startNormal(int& argc, char** argv);

} // namespace zandrel
