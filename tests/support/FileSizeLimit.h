// A file-size limit for as long as the object lives, standing in for a full disk (root is bound
// by it too): a write beyond it fails with EFBIG, and SIGXFSZ is ignored meanwhile so that such
// a write does not end the process.
#pragma once

#include <csignal>

#include <sys/resource.h>

namespace zandrel::test {

struct ScopedFileSizeLimit {
    rlimit old{};
    void (*oldHandler)(int) = nullptr;
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
};

} // namespace zandrel::test
