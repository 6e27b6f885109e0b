#pragma once

#include "BenchProcess.h"

#include <xcb/xcb.h>

// Milliseconds from the start of a program to the map of its first top-level window, watched on
// the X server's root window (DISPLAY).
class StartupProbe
{
public:
    StartupProbe();
    ~StartupProbe();
    StartupProbe(const StartupProbe&) = delete;
    StartupProbe& operator=(const StartupProbe&) = delete;

    // Starts the program, waits for its window, ends it (our own child, by its id).
    Sample measure(const BenchProcess::Spawn& spawn);

private:
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};
