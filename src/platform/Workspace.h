// What the desktop's file browser does for us: showing a file, selected, in its folder.
#pragma once

#include <QString>

#include <functional>

namespace zandrel::platform {

// Asks the desktop's file manager (the freedesktop FileManager1 ShowItems call on the session
// bus) to show the file selected; where no file manager answers, opens the file's folder; where
// nothing opens that either (a bare window manager), calls `unrevealed`, so that the caller can
// say where the file is. Main thread; returns at once, the answer is awaited in the background.
void revealInFileManager(const QString& path, std::function<void()> unrevealed = {});

} // namespace zandrel::platform
