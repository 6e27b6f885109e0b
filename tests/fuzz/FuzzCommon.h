#pragma once
// Shared set-up of the fuzz targets: an offscreen application (the readers log, and ReadFile may show
// a box) working in a private temporary folder, so that nothing a target writes lands in the tree.
// The working folder changes at the first input: give libFuzzer absolute corpus paths (scripts/fuzz does).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdlib>

namespace fuzz {
    inline QString folder()
    {
        static QTemporaryDir* dir = nullptr;
        if (!dir) {
            dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/viravozedaverov-fuzz-XXXXXX"));
            QDir().mkpath(dir->path() + QStringLiteral("/config"));
            QDir().mkpath(dir->path() + QStringLiteral("/xdg"));
            QFile::setPermissions(dir->path() + QStringLiteral("/xdg"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return dir->path();
    }

    // Once per process: the application, the working folder, and a timer that closes every
    // modal box as soon as its event loop runs (outside a box no event loop runs at all).
    inline void setUp()
    {
        static bool done = false;
        if (done) {
            return;
        }
        done = true;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder() + QStringLiteral("/xdg")));
        static int argc = 1;
        static char name[] = "viravozedaverov";
        static char* argv[] = { name, nullptr };
        new QApplication(argc, argv);
        QDir::setCurrent(folder());
        auto* closer = new QTimer();
        QObject::connect(closer, &QTimer::timeout, [] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                box->close();
            }
        });
        closer->start(0);
    }

    // name is relative to the working folder, or absolute.
    inline QString writeFile(const QString& name, const uint8_t* data, size_t size)
    {
        const QString path = QDir(folder()).absoluteFilePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
            std::abort();
        }
        return path;
    }

    // Failure logs would grow without end over a long run.
    inline void dropLog()
    {
        for (const QString& log : QDir(folder()).entryList({ QStringLiteral("*.log") }, QDir::Files)) {
            QFile::remove(folder() + QLatin1Char('/') + log);
        }
    }

    // A broken promise of the code under test: libFuzzer records the input that led here.
    inline void check(bool condition)
    {
        if (!condition) {
            std::abort();
        }
    }
} // namespace fuzz
