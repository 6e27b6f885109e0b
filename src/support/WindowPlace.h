#pragma once

class QWidget;

namespace WindowPlace {
    // Centres the window (with its frame) on its screen's work area now and each time it is shown,
    // as a window placed "centred on the desktop" is. Calling it again adds no second watcher.
    void CentreOnScreen(QWidget* window);
} // namespace WindowPlace
