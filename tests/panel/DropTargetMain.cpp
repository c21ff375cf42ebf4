// zandrel-drop-target: a window of another program that takes dropped files, for the drag-out
// test. Plain XCB and the XDND protocol (version 5), no toolkit: it stands for any program a
// user drops a card on, and shows that what a card offers is enough for one that speaks nothing
// but the protocol.
//
// It maps an override-redirect window at the given root-pixel geometry, prints its window id
// once the window is mapped, accepts every drag as a copy, asks for "text/uri-list" on the drop,
// prints "dropped <uri-list on one line>", and answers XdndFinished. It runs until its standard
// input closes.
//
// usage: zandrel-drop-target x y width height
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void sendTo(xcb_connection_t* c, xcb_window_t to, xcb_atom_t type, const uint32_t (&data)[5])
{
    xcb_client_message_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = to;
    e.type = type;
    std::memcpy(e.data.data32, data, sizeof data);
    xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return 64;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t aware = atom(c, "XdndAware"), enter = atom(c, "XdndEnter"), position = atom(c, "XdndPosition"),
                     status = atom(c, "XdndStatus"), drop = atom(c, "XdndDrop"), finished = atom(c, "XdndFinished"),
                     selection = atom(c, "XdndSelection"), copy = atom(c, "XdndActionCopy"),
                     uriList = atom(c, "text/uri-list"), slot = atom(c, "ZANDREL_DROP");

    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {0x28a05a, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, static_cast<int16_t>(std::atoi(argv[1])),
                      static_cast<int16_t>(std::atoi(argv[2])), static_cast<uint16_t>(std::atoi(argv[3])),
                      static_cast<uint16_t>(std::atoi(argv[4])), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const uint32_t version = 5;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, aware, XCB_ATOM_ATOM, 32, 1, &version);
    xcb_map_window(c, w);
    xcb_flush(c);

    xcb_window_t source = XCB_WINDOW_NONE;
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            const std::unique_ptr<xcb_generic_event_t, Free> event(raw);
            const int type = raw->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY) {
                std::printf("%u\n", w);
                std::fflush(stdout);
            } else if (type == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(raw);
                if (m->type == enter) {
                    source = m->data.data32[0];
                } else if (m->type == position) {
                    source = m->data.data32[0];
                    sendTo(c, source, status, {w, 1, 0, 0, copy});
                } else if (m->type == drop) {
                    source = m->data.data32[0];
                    xcb_convert_selection(c, w, selection, uriList, slot, m->data.data32[2]);
                    xcb_flush(c);
                }
            } else if (type == XCB_SELECTION_NOTIFY) {
                const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(raw);
                std::string uris;
                if (n->property != XCB_ATOM_NONE) {
                    const Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
                        c, xcb_get_property(c, 1, w, n->property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
                    if (p)
                        uris.assign(static_cast<const char*>(xcb_get_property_value(p.get())),
                                    static_cast<std::size_t>(xcb_get_property_value_length(p.get())));
                }
                for (char& ch : uris) {
                    if (ch == '\r' || ch == '\n')
                        ch = ' ';
                }
                std::printf("dropped %s\n", uris.empty() ? "nothing" : uris.c_str());
                std::fflush(stdout);
                sendTo(c, source, finished, {w, uris.empty() ? 0u : 1u, uris.empty() ? 0u : copy, 0, 0});
            }
        }
        if (xcb_connection_has_error(c))
            return 1;
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents) {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    xcb_disconnect(c);
    return 0;
}
