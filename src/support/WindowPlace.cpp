/*
 * Centres a window at once and leaves an event filter on it that does so again at each show. The
 * filter is a child of the window, so it is destroyed with it.
 */
#include "support/WindowPlace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
    void centre(QWidget* window)
    {
        QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen) {
            return;
        }
        const QRect area = screen->availableGeometry();
        const QRect frame = window->frameGeometry();
        // The area need not start at 0: x 1920, width 1000 and a frame 400 wide give 2220.
        window->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
    }

    // Re-centres its window on every show: a window shown again after a move comes back to the middle.
    class ScreenCentre final : public QObject
    {
    public:
        explicit ScreenCentre(QWidget* window)
            : QObject(window)
        {
            setObjectName(QStringLiteral("ScreenCentre"));
            window->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show && watched == parent()) {
                centre(static_cast<QWidget*>(watched));
            }
            // False lets the window still handle the event.
            return false;
        }
    };
} // namespace

namespace WindowPlace {
    void CentreOnScreen(QWidget* window)
    {
        // ScreenCentre has no Q_OBJECT, so the type would match any child object; the name
        // identifies the filter.
        if (!window->findChild<ScreenCentre*>(QStringLiteral("ScreenCentre"), Qt::FindDirectChildrenOnly)) {
            new ScreenCentre(window);
        }
        centre(window);
    }
} // namespace WindowPlace
