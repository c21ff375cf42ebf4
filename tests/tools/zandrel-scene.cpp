// zandrel-scene: puts known content on an X screen so that capture checks have something real to
// capture. A black root window makes every capture check fail honestly, so CI runs the self-test
// inside this scene:
//   - a backdrop over the whole root window whose colour runs one way across and another way down,
//     with a wavy texture, so that no region looks like its mirrored, flipped or rotated
//     counterpart (the area check needs that to tell a correct selection from a transformed one);
//   - a fixture window, managed by the window manager like any application window;
//   - a small patch that changes every 100 ms, so checks meet a screen that is not frozen.
//
// Usage: zandrel-scene [-- command [arguments...]]
// With a command it prepares the scene, runs the command, and exits with the command's status
// (128 + the signal number when it was killed). Without one it keeps the scene up until SIGTERM,
// SIGINT or SIGHUP. "zandrel-scene: ready" goes to standard error once the scene is on screen;
// standard output belongs to the command. However it ends (short of SIGKILL or a broken X
// connection), it gives the root window back its default background, so a later capture in the
// same X session meets the screen as it was before the scene.
//
// A compositing manager does not paint the root window's own background: it paints the wallpaper
// named by the _XROOTPMAP_ID and ESETROOT_PMAP_ID root properties, as desktop wallpaper setters
// publish it, and plain grey without one. The scene publishes its backdrop both ways and is ready
// only once the screen itself shows it, so a run under a compositor meets the same desktop.
//
// Plain XCB, no toolkit: the command may run with QT_SCALE_FACTOR or other toolkit settings that
// must not bend the scene, which is laid out in device pixels.

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kFixtureTitle[] = "Zandrel scene fixture";
constexpr int kPatchSize = 96;
constexpr int kTickMs = 100;
constexpr const char* kWallpaperProperties[] = {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"};

volatile sig_atomic_t g_signal = 0;

void onSignal(int sig) { g_signal = sig; }

// Thrown rather than exiting on the spot, so the scene is taken down on the way out.
struct Fatal {
    const char* what;
};

[[noreturn]] void die(const char* what) { throw Fatal{what}; }

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

std::uint32_t bgrx(int r, int g, int b)
{
    auto clamp = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
    return clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

// Red rises to the right, green downwards, blue waves at two unrelated periods.
std::vector<std::uint32_t> backdropPixels(int w, int h)
{
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double fx = static_cast<double>(x) / w;
            const double fy = static_cast<double>(y) / h;
            const int r = static_cast<int>(20 + 215 * fx);
            const int g = static_cast<int>(235 - 215 * fy);
            const int b = static_cast<int>(128 + 70 * std::sin(x / 23.0 + 1.3) * std::cos(y / 37.0) + 30 * fx * fy);
            px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = bgrx(r, g, b);
        }
    }
    return px;
}

// A light window body with a dark title band, three colour blocks and grey lines standing for text.
std::vector<std::uint32_t> fixturePixels(int w, int h)
{
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), bgrx(244, 244, 240));
    auto fill = [&](int x0, int y0, int x1, int y1, std::uint32_t c) {
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
                px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = c;
    };
    fill(0, 0, w, 40, bgrx(43, 43, 48));
    fill(24, 64, 164, 164, bgrx(214, 48, 49));
    fill(188, 64, 328, 164, bgrx(39, 174, 96));
    fill(352, 64, 492, 164, bgrx(41, 98, 255));
    for (int i = 0; i < 6; ++i)
        fill(24, 196 + i * 22, 24 + (i % 2 ? 380 : 460) - i * 17, 206 + i * 22, bgrx(90, 90, 96));
    return px;
}

class Scene {
public:
    Scene()
    {
        m_c = xcb_connect(nullptr, &m_screenNumber);
        if (xcb_connection_has_error(m_c))
            die("cannot connect to the X display named by DISPLAY");
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < m_screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        m_screen = it.data;
        checkPixelFormat(setup);
    }

    ~Scene()
    {
        if (m_rootPainted)
            restoreRoot();
        xcb_disconnect(m_c);
    }

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    int width() const { return m_screen->width_in_pixels; }
    int height() const { return m_screen->height_in_pixels; }
    int fd() const { return xcb_get_file_descriptor(m_c); }

    void build()
    {
        const int w = width();
        const int h = height();
        const std::vector<std::uint32_t> backdropPx = backdropPixels(w, h);
        m_backdrop = pixmapOf(backdropPx, w, h);
        m_rootPainted = true;
        xcb_change_window_attributes(m_c, m_screen->root, XCB_CW_BACK_PIXMAP, &m_backdrop);
        xcb_clear_area(m_c, 0, m_screen->root, 0, 0, 0, 0);
        // Unlike the background, a wallpaper property does not keep its pixmap alive: ours lives
        // until the scene goes.
        for (const char* name : kWallpaperProperties) {
            const xcb_atom_t property = atom(name);
            m_savedWallpapers.push_back({property, wallpaperOf(property)});
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_screen->root, property, XCB_ATOM_PIXMAP, 32, 1,
                                &m_backdrop);
        }

        const int fw = 520;
        const int fh = 340;
        m_fixture = makeWindow(w * 58 / 100, h * 12 / 100, fw, fh, false);
        const xcb_pixmap_t body = pixmapOf(fixturePixels(fw, fh), fw, fh);
        xcb_change_window_attributes(m_c, m_fixture, XCB_CW_BACK_PIXMAP, &body);
        xcb_free_pixmap(m_c, body);
        nameFixture(w * 58 / 100, h * 12 / 100, fw, fh);

        // Override-redirect: an animated spot of the desktop, not an application window.
        m_patch = makeWindow(w * 80 / 100, h * 78 / 100, kPatchSize, kPatchSize, true);
        m_gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, m_gc, m_patch, 0, nullptr);

        xcb_map_window(m_c, m_fixture);
        xcb_map_window(m_c, m_patch);
        xcb_flush(m_c);
        waitUntilMapped();
        tick();
        sync();
        // A spot of the top-left quarter, where only the desktop shows.
        const int spotX = w / 8, spotY = h / 8;
        waitUntilShown(spotX, spotY,
                       backdropPx[static_cast<std::size_t>(spotY) * static_cast<std::size_t>(w) +
                                  static_cast<std::size_t>(spotX)]);
    }

    // One step of the patch: a bright bar sweeping down over a colour that cycles.
    void tick()
    {
        ++m_frame;
        const std::uint32_t base = bgrx(40 + (m_frame * 37) % 180, 30, 200 - (m_frame * 23) % 160);
        const std::uint32_t bar = bgrx(255, 240, 60);
        const std::int16_t barY = static_cast<std::int16_t>((m_frame * 12) % kPatchSize);
        const xcb_rectangle_t all{0, 0, kPatchSize, kPatchSize};
        const xcb_rectangle_t stripe{0, barY, kPatchSize, 14};
        xcb_change_gc(m_c, m_gc, XCB_GC_FOREGROUND, &base);
        xcb_poly_fill_rectangle(m_c, m_patch, m_gc, 1, &all);
        xcb_change_gc(m_c, m_gc, XCB_GC_FOREGROUND, &bar);
        xcb_poly_fill_rectangle(m_c, m_patch, m_gc, 1, &stripe);
        xcb_flush(m_c);
    }

    // Drops queued events; the patch is repainted on every tick anyway.
    bool drainEvents()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c))
            std::free(e);
        return !xcb_connection_has_error(m_c);
    }

private:
    // The root keeps a background when its client leaves, so the backdrop would outlive us. The
    // protocol cannot tell what background the root had before, and a fresh session shows the
    // server's default: None brings that back. xcb_disconnect() sends nothing still buffered, so
    // the round trip makes sure the server has done it before we go.
    // The wallpaper properties get back what they held (usually nothing).
    void restoreRoot()
    {
        const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(m_c, m_screen->root, XCB_CW_BACK_PIXMAP, &none);
        xcb_clear_area(m_c, 0, m_screen->root, 0, 0, 0, 0);
        for (const auto& [property, saved] : m_savedWallpapers) {
            if (saved == XCB_NONE)
                xcb_delete_property(m_c, m_screen->root, property);
            else
                xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_screen->root, property, XCB_ATOM_PIXMAP, 32, 1,
                                    &saved);
        }
        if (m_backdrop != XCB_NONE)
            xcb_free_pixmap(m_c, m_backdrop);
        sync();
    }

    xcb_pixmap_t wallpaperOf(xcb_atom_t property)
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_screen->root, property, XCB_ATOM_PIXMAP, 0, 1), nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) != 4)
            return XCB_NONE;
        return *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(reply.get()));
    }

    // Until the screen at (x, y) reads `expected`: at once without a compositing manager, after
    // its next frame with one. Read back from the root window, which is what a capture reads.
    void waitUntilShown(int x, int y, std::uint32_t expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
                m_c,
                xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, static_cast<std::int16_t>(x),
                              static_cast<std::int16_t>(y), 1, 1, ~0u),
                nullptr));
            if (image && xcb_get_image_data_length(image.get()) >= 4) {
                std::uint32_t pixel = 0;
                std::memcpy(&pixel, xcb_get_image_data(image.get()), 4);
                if ((pixel & 0xffffff) == expected)
                    return;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                die("the desktop did not show the scene's backdrop within 10 s");
            drainEvents();
            pollfd p{fd(), POLLIN, 0};
            ::poll(&p, 1, 20);
        }
    }

    void checkPixelFormat(const xcb_setup_t* setup)
    {
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
            die("the server's image byte order is not LSB first");
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
            if (f.data->depth == m_screen->root_depth && f.data->bits_per_pixel == 32)
                return;
        }
        die("the root depth has no 32-bit pixel format");
    }

    xcb_pixmap_t pixmapOf(const std::vector<std::uint32_t>& px, int w, int h)
    {
        const xcb_pixmap_t pixmap = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, m_screen->root_depth, pixmap, m_screen->root, static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(h));
        const xcb_gcontext_t gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, gc, pixmap, 0, nullptr);
        // A whole 4K frame exceeds one request; send bands of rows that fit.
        const std::size_t stride = static_cast<std::size_t>(w) * 4;
        const std::size_t maxBytes = static_cast<std::size_t>(xcb_get_maximum_request_length(m_c)) * 4 - 64;
        const int rowsPerBand = std::max(1, static_cast<int>(maxBytes / stride));
        for (int y = 0; y < h; y += rowsPerBand) {
            const int rows = std::min(rowsPerBand, h - y);
            xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, m_screen->root_depth,
                          static_cast<std::uint32_t>(stride * static_cast<std::size_t>(rows)),
                          reinterpret_cast<const std::uint8_t*>(
                              px.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w)));
        }
        xcb_free_gc(m_c, gc);
        return pixmap;
    }

    xcb_window_t makeWindow(int x, int y, int w, int h, bool overrideRedirect)
    {
        const xcb_window_t window = xcb_generate_id(m_c);
        const std::uint32_t values[] = {m_screen->black_pixel, overrideRedirect ? 1u : 0u,
                                        XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, m_screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        return window;
    }

    xcb_atom_t atom(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    void nameFixture(int x, int y, int w, int h)
    {
        const auto len = static_cast<std::uint32_t>(std::strlen(kFixtureTitle));
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_fixture, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, len,
                            kFixtureTitle);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_fixture, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, len,
                            kFixtureTitle);
        static const char wmClass[] = "zandrel-scene\0ZandrelScene";
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_fixture, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof(wmClass), wmClass);
        // WM_NORMAL_HINTS with a user-given position and size, so the window manager keeps both.
        std::uint32_t hints[18] = {};
        hints[0] = 1 | 2; // USPosition | USSize
        hints[1] = static_cast<std::uint32_t>(x);
        hints[2] = static_cast<std::uint32_t>(y);
        hints[3] = static_cast<std::uint32_t>(w);
        hints[4] = static_cast<std::uint32_t>(h);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_fixture, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
    }

    void waitUntilMapped()
    {
        bool fixtureMapped = false;
        bool patchMapped = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(fixtureMapped && patchMapped) && std::chrono::steady_clock::now() < deadline) {
            xcb_generic_event_t* e = xcb_poll_for_event(m_c);
            if (!e) {
                if (xcb_connection_has_error(m_c))
                    die("the X connection broke");
                pollfd p{fd(), POLLIN, 0};
                ::poll(&p, 1, 50);
                continue;
            }
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                fixtureMapped = fixtureMapped || map->window == m_fixture;
                patchMapped = patchMapped || map->window == m_patch;
            }
            std::free(e);
        }
        if (!(fixtureMapped && patchMapped))
            die("the scene's windows were not mapped within 5 s");
    }

    void sync()
    {
        Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

    xcb_connection_t* m_c = nullptr;
    int m_screenNumber = 0;
    xcb_screen_t* m_screen = nullptr;
    xcb_window_t m_fixture = 0;
    xcb_window_t m_patch = 0;
    xcb_gcontext_t m_gc = 0;
    int m_frame = 0;
    bool m_rootPainted = false;
    xcb_pixmap_t m_backdrop = XCB_NONE;
    std::vector<std::pair<xcb_atom_t, xcb_pixmap_t>> m_savedWallpapers;
};

int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return 125;
}

// Builds the scene and keeps it up; returns the exit status. The scene is taken down (and the root
// restored) on every return and on every Fatal thrown once it stands.
int run(char** command)
{
    Scene scene;
    scene.build();
    std::fprintf(stderr, "zandrel-scene: ready (%dx%d)\n", scene.width(), scene.height());

    pid_t child = -1;
    if (command) {
        // A signal that comes between fork() and exec would run the child's inherited handler and
        // be lost, and the command would run to its own end: the child takes the signals blocked,
        // gives them their default action, and only then lets a pending one through.
        sigset_t ending, previous;
        sigemptyset(&ending);
        sigaddset(&ending, SIGTERM);
        sigaddset(&ending, SIGINT);
        sigaddset(&ending, SIGHUP);
        sigprocmask(SIG_BLOCK, &ending, &previous);
        child = fork();
        if (child == 0) {
            signal(SIGTERM, SIG_DFL);
            signal(SIGINT, SIG_DFL);
            signal(SIGHUP, SIG_DFL);
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            execvp(command[0], command);
            std::fprintf(stderr, "zandrel-scene: cannot run %s: %s\n", command[0], std::strerror(errno));
            _exit(127);
        }
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (child < 0)
            die("cannot fork");
    }

    int status = 0;
    auto nextTick = std::chrono::steady_clock::now();
    for (;;) {
        if (g_signal) {
            if (child <= 0)
                break;
            // The command decides how it ends; the scene stays up until it has.
            kill(child, g_signal);
            g_signal = 0;
        }
        if (child > 0) {
            int ws = 0;
            if (waitpid(child, &ws, WNOHANG) == child) {
                status = statusOf(ws);
                break;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            scene.tick();
            nextTick = now + std::chrono::milliseconds(kTickMs);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now).count();
        pollfd p{scene.fd(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::clamp<long long>(wait, 1, kTickMs)));
        if (!scene.drainEvents()) {
            std::fprintf(stderr, "zandrel-scene: the X connection broke\n");
            if (child > 0) {
                int ws = 0;
                waitpid(child, &ws, 0);
                return statusOf(ws);
            }
            return 125;
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    char** command = nullptr;
    if (argc > 1) {
        if (std::strcmp(argv[1], "--") != 0 || argc < 3) {
            std::fprintf(stderr, "usage: zandrel-scene [-- command [arguments...]]\n");
            return 125;
        }
        command = argv + 2;
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    try {
        return run(command);
    } catch (const Fatal& fatal) {
        std::fprintf(stderr, "zandrel-scene: %s\n", fatal.what);
        return 125;
    }
}
