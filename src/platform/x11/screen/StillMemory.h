// The memory of stills: anonymous, asked for in 2 MiB pages where it spans any. Fresh memory is
// faulted in on its first write; on some virtual machines each 4 KiB fault traps to the host,
// hundreds of milliseconds for a 4K frame, where its sixteen huge pages cost a few. (Shared
// memory cannot have huge pages on a stock kernel, hence the grabber's strip: see readStill.)
//
// The last still's memory is kept when its image goes, for the next still of the same size (the
// overlays and captures of a few moments' work fault nothing in); once no still has come or gone
// for a few seconds it is unmapped, so nothing stays with the process at rest.
#pragma once

#include <QImage>
#include <QSize>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

namespace zandrel::platform::x11 {

class RestRelease;

class StillMemory : public std::enable_shared_from_this<StillMemory> {
public:
    static constexpr std::chrono::milliseconds kIdle{3000};

    StillMemory();
    ~StillMemory();
    StillMemory(const StillMemory&) = delete;
    StillMemory& operator=(const StillMemory&) = delete;

    // An image over memory of its own; any thread.
    QImage image(QSize size, QImage::Format format);

private:
    // A mapping of anonymous memory that starts on a huge-page boundary.
    struct Mapping {
        uchar* start = nullptr;
        std::size_t length = 0;
    };
    static Mapping mapHuge(std::size_t length);

    void giveBack(Mapping mapping);
    void releaseKept();

    std::mutex m_mutex;
    Mapping m_kept;
    std::shared_ptr<RestRelease> m_rest;
};

} // namespace zandrel::platform::x11
