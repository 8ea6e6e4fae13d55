// SPDX-License-Identifier: MIT
// Linked into a window program, ends it right after its first paint and
// prints when that was (CLOCK_MONOTONIC, nanoseconds) on standard output.
// The program's own code is unchanged: the probe attaches itself when the
// application object is constructed.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

class TFirstPaintProbe final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (!Seen && Event->type() == QEvent::Paint && Watched->isWidgetType()) {
            Seen = true;
            // Runs once the whole window has been painted and flushed.
            QTimer::singleShot(0, this, [] {
                timespec Now{};
                clock_gettime(CLOCK_MONOTONIC, &Now);
                std::printf("first-paint %lld\n", static_cast<long long>(Now.tv_sec) * 1000000000LL + Now.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool Seen = false;
};

void InstallFirstPaintProbe()
{
    QCoreApplication::instance()->installEventFilter(new TFirstPaintProbe(QCoreApplication::instance()));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallFirstPaintProbe)
