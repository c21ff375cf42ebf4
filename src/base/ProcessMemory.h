// How this process's allocator gives memory back to the system. glibc raises its mmap
// threshold after the first large free (up to 32 MB), so later frame-sized buffers come from its
// heaps, and the heaps keep freed pages: a tray program that had recorded a 4K movie stayed
// hundreds of megabytes above its idle figure for good.
#pragma once

namespace zandrel::ProcessMemory {

// Once, first thing in main, before any other thread: blocks of 128 KiB and more are mapped on
// their own and unmapped when freed, whatever was freed before. (Such blocks are frames,
// images and encoder planes, allocated a few times per capture or recording, never in an
// inner loop, so the fresh mapping costs nothing that matters.)
void returnLargeBlocksWhenFreed();

// Gives the free pages inside the heaps of every thread back to the system: after a large
// piece of work ended (a recording), whose small blocks were freed between others still held.
// Any thread; takes a few milliseconds.
void trimFreed();

} // namespace zandrel::ProcessMemory
