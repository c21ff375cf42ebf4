// Whether this process may read the screen: the preflight that capture flows check before they
// start, and the request made once at launch.
#pragma once

namespace zandrel::platform {

class CaptureAccess {
public:
    virtual ~CaptureAccess() = default;
    virtual bool preflight() = 0;
    virtual bool request() = 0;
};

} // namespace zandrel::platform
