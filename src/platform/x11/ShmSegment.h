// A System V shared-memory segment attached to both this process and the X server, so that a
// grab lands in our memory without a copy through the socket. One segment is reused across
// grabs and grows when a larger one is needed.
#pragma once

#include "model/Result.h"

#include <xcb/shm.h>

#include <cstddef>
#include <memory>

namespace zandrel::platform::x11 {

class XcbConnection;

class ShmSegment {
public:
    static Result<std::unique_ptr<ShmSegment>> create(XcbConnection& connection, std::size_t size);
    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    xcb_shm_seg_t id() const { return m_seg; }
    unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    ShmSegment(XcbConnection& connection, xcb_shm_seg_t seg, unsigned char* data, std::size_t size)
        : m_connection(connection), m_seg(seg), m_data(data), m_size(size)
    {
    }

    XcbConnection& m_connection;
    xcb_shm_seg_t m_seg;
    unsigned char* m_data;
    std::size_t m_size;
};

} // namespace zandrel::platform::x11
