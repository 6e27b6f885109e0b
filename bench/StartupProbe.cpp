/*
 * Times how long a program takes to show its first window. The constructor connects to the X
 * server and asks for events about the root window's children. measure() starts the program, reads
 * those events until a window is mapped or 30 s have passed, then ends the program. Runs share one
 * connection and its event queue, so they must follow one another.
 */
#include "StartupProbe.h"

#include <csignal>
#include <cstdlib>
#include <poll.h>

using namespace BenchProcess;

StartupProbe::StartupProbe()
{
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        fail(QStringLiteral("no X server for the start-up runs (set DISPLAY, or run under xvfb-run)"));
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    root = it.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}

StartupProbe::~StartupProbe()
{
    xcb_disconnect(connection);
}

Sample StartupProbe::measure(const Spawn& spawn)
{
    // A map event left from an earlier run would otherwise end this one at once.
    while (xcb_generic_event_t* stale = xcb_poll_for_event(connection)) {
        free(stale);
    }
    int outputFd = -1;
    int inputFd = -1;
    const auto started = Clock::now();
    const pid_t pid = start(spawn, &outputFd, &inputFd);
    double shownMs = -1;
    pollfd fd { xcb_get_file_descriptor(connection), POLLIN, 0 };
    while (shownMs < 0 && msSince(started) < 30000) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        // Wait on the socket only when xcb's own queue is empty: an event already read into it
        // would not wake poll. The 100 ms limit lets the loop check its 30 s.
        if (!event) {
            ::poll(&fd, 1, 100);
            continue;
        }
        // The top bit only marks events sent by another client, so it is masked off before the
        // comparison.
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            // Menus, tooltips and the like bypass the window manager this way and do not count as
            // the program's window.
            if (!map->override_redirect) {
                shownMs = msSince(started);
            }
        }
        free(event);
    }
    kill(pid, SIGTERM); // our own child, by its id
    Outcome o = finishChild(pid, started, outputFd);
    // Checked after the child has been ended, so that a failed run does not leave it behind.
    if (shownMs < 0) {
        fail(QStringLiteral("%1 showed no window within 30 s").arg(spawn.argv.value(0)));
    }
    return Sample { shownMs, o.maxRssKb };
}
