// Asks an X11 window to close the way a window manager's close button does: a WM_DELETE_WINDOW
// message of the WM_PROTOCOLS kind (the test display has no window manager to send it).
//   CloseWindowRequest <window id>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {
    // Returns XCB_ATOM_NONE when no reply comes back, which main treats as a failure.
    xcb_atom_t atom(xcb_connection_t* connection, const char* name)
    {
        // The 0 (only_if_exists) makes the server create a name it doesn't know yet, so a missing
        // atom means the request itself failed.
        const xcb_intern_atom_cookie_t cookie
            = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t result = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }
} // namespace

// Exits with 2 for bad arguments, 1 for a display failure and 0 once the server accepts the
// message, which doesn't prove that the window closed.
int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: CloseWindowRequest <window id>\n");
        return 2;
    }
    char* end = nullptr;
    // Base 0 takes hexadecimal and decimal alike: "0x10" and "16" both give 16. An empty argument
    // gives 0 and is refused below.
    const unsigned long window = std::strtoul(argv[1], &end, 0);
    if (!end || *end != '\0' || window == 0) {
        std::fprintf(stderr, "CloseWindowRequest: '%s' is no window id\n", argv[1]);
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, so it is tested this way and still has to be
    // disconnected.
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "CloseWindowRequest: no display\n");
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(connection, "WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE) {
        std::fprintf(stderr, "CloseWindowRequest: the display has no WM_PROTOCOLS atoms\n");
        xcb_disconnect(connection);
        return 1;
    }
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    // The receiver reads the data as five 32-bit values: the protocol atom first, then a
    // timestamp.
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    const xcb_void_cookie_t sent
        = xcb_send_event_checked(connection, 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_NO_EVENT,
                                 reinterpret_cast<const char*>(&event));
    // Flushes the request and waits for the server's verdict, so the message is out before the
    // disconnect.
    xcb_generic_error_t* error = xcb_request_check(connection, sent);
    const int code = error ? 1 : 0;
    if (error) {
        std::fprintf(stderr, "CloseWindowRequest: the display refused the message (error %d)\n", error->error_code);
    }
    std::free(error);
    xcb_disconnect(connection);
    return code;
}
