// Zandrel's entry point: one command-line mode, or the tray application.
#include "app/ModeSwitch.h"
#include "base/ProcessMemory.h"

int main(int argc, char** argv)
{
    zandrel::ProcessMemory::returnLargeBlocksWhenFreed();
    if (const zandrel::Mode* mode = zandrel::selectMode(zandrel::modeTable(), {argv, static_cast<std::size_t>(argc)}))
        return mode->start(argc, argv);
    return zandrel::startNormal(argc, argv);
}
