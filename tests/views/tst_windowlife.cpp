// A window closed while one of its handlers waits with events running lives
// until that handler has returned, and no longer; a window that nothing of
// its own handles goes at once, whatever else waits.
#include "platform/eventpump.h"
#include "support/testmain.h"
#include "views/windowapplication.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <functional>

using namespace rln;

namespace {

// A window whose handlers wait, as the console's do, until told to go on.
class WaitingWindow : public QWidget {
public:
    WaitingWindow()
    {
        setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(this);
        label = new QLabel(QStringLiteral("before"), this);
        button = new QPushButton(QStringLiteral("Go"), this);
        layout->addWidget(label);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, this, [this] { waitThenTouch(QStringLiteral("clicked")); });
    }

    // Waits until goOn says so, then writes into the window.
    void waitThenTouch(const QString& text)
    {
        ++waiting;
        while (!goOn())
            platform::waitForEvents(20);
        --waiting;
        label->setText(text);
        touched << text;
    }

    std::function<bool()> goOn = [] { return true; };
    std::function<void()> onShow;
    QLabel* label = nullptr;
    QPushButton* button = nullptr;
    int waiting = 0;
    QStringList touched;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            close();
        else
            QWidget::keyPressEvent(event);
    }
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        if (onShow)
            onShow();
    }
};

// Runs events until the condition holds (a generous time-out).
bool until(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(20000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        platform::waitForEvents(20);
    }
    return true;
}

} // namespace

class WindowLifeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    // The operator's click waits; the window closes meanwhile (Escape, its
    // close box); the handler goes on in a window that is still there, and
    // the window goes once the click has been handled.
    void aWindowClosedUnderAWaitingClickLivesUntilTheClickReturns_data()
    {
        QTest::addColumn<bool>("byEscapeKey");
        QTest::newRow("close()") << false;
        QTest::newRow("Escape") << true;
    }
    void aWindowClosedUnderAWaitingClickLivesUntilTheClickReturns()
    {
        QFETCH(bool, byEscapeKey);
        auto* w = new WaitingWindow;
        QPointer<WaitingWindow> window(w);
        QPointer<QLabel> label(w->label);
        bool released = false;
        w->goOn = [&] { return released; };
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));

        bool liveAfterWait = false;
        QObject::connect(w->button, &QPushButton::clicked, w, [&] { liveAfterWait = !window.isNull(); });
        QTimer::singleShot(0, [&] {
            QVERIFY(window && window->waiting == 1);
            if (byEscapeKey)
                QTest::keyClick(window, Qt::Key_Escape);
            else
                window->close();
            // The close runs its course: hidden, and everything the loop
            // has to do about it done, the deletion among it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(window);
            QVERIFY(!window->isVisible());
            released = true;
        });
        QTest::mouseClick(w->button, Qt::LeftButton);
        QVERIFY(liveAfterWait);
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("clicked"));
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
    }

    // The wait of a showing (a tab asking for a status as it comes up) takes
    // a click whose handler waits in turn, and the window closes in the
    // innermost wait: it stays until the outermost handler of it returns.
    void nestedWaitsKeepTheWindowUntilTheOutermostReturns()
    {
        auto* w = new WaitingWindow;
        QPointer<WaitingWindow> window(w);
        bool shown = false;
        bool clicked = false;
        w->onShow = [&] {
            w->goOn = [&] { return shown; };
            QTimer::singleShot(0, [&] {
                window->goOn = [&] { return clicked; };
                QTimer::singleShot(0, [&] {
                    QCOMPARE(window->waiting, 2);
                    window->close();
                    clicked = true;
                });
                QTest::mouseClick(window->button, Qt::LeftButton);
                // Back from the click's handler: the showing still waits.
                QVERIFY(window);
                QCOMPARE(window->touched, QStringList{QStringLiteral("clicked")});
                shown = true;
            });
            w->waitThenTouch(QStringLiteral("shown"));
        };
        w->show();
        QVERIFY(window);
        QCOMPARE(window->touched, (QStringList{QStringLiteral("clicked"), QStringLiteral("shown")}));
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
    }

    // A timer of the window is the window's own: a refresh that waits keeps
    // it as a click does.
    void aTimerOfTheWindowKeepsItWhileItsHandlerWaits()
    {
        auto* w = new WaitingWindow;
        QPointer<WaitingWindow> window(w);
        bool released = false;
        bool heldAfterClose = false;
        w->goOn = [&] { return released; };
        w->show();
        auto* timer = new QTimer(w);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, w, [&] {
            QTimer::singleShot(0, [&] {
                window->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                heldAfterClose = !window.isNull();
                released = true;
            });
            window->waitThenTouch(QStringLiteral("refreshed"));
        });
        timer->start(0);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
        QVERIFY(heldAfterClose);
    }

    // A child window whose frame the main window takes away while the
    // child's handler waits: frame and child stay until it returns.
    void aChildWindowAndItsFrameStayUntilTheHandlerReturns()
    {
        QMdiArea area;
        area.resize(600, 400);
        area.show();
        auto* w = new WaitingWindow;
        QPointer<WaitingWindow> window(w);
        QPointer<QMdiSubWindow> frame(area.addSubWindow(w));
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        bool released = false;
        w->goOn = [&] { return released; };
        QTimer::singleShot(0, [&] {
            frame->close();
            frame->deleteLater();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(frame);
            QVERIFY(window);
            released = true;
        });
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(window->touched, QStringList{QStringLiteral("clicked")});
        QTRY_VERIFY_WITH_TIMEOUT(frame.isNull() && window.isNull(), 20000);
    }

    // Another window's handler that works in the window and waits marks it
    // as handled: the window stays until that work is done.
    void workMarkedAsHandlingKeepsTheWindow()
    {
        auto* opener = new WaitingWindow;
        QPointer<WaitingWindow> main(opener);
        opener->show();
        auto* w = new WaitingWindow;
        QPointer<WaitingWindow> window(w);
        w->show();
        bool released = false;
        w->goOn = [&] { return released; };
        bool keptThroughTheWait = false;
        QObject::disconnect(opener->button, nullptr, opener, nullptr);
        QObject::connect(opener->button, &QPushButton::clicked, opener, [&] {
            const WindowApplication::Handling working(window);
            QTimer::singleShot(0, [&] {
                QTimer::singleShot(0, window, [&] { QTest::keyClick(window, Qt::Key_Escape); });
                QTimer::singleShot(0, [&] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    released = true;
                });
            });
            window->waitThenTouch(QStringLiteral("worked"));
            keptThroughTheWait = !window.isNull() && !window->isVisible();
        });
        QTest::mouseClick(opener->button, Qt::LeftButton);
        QVERIFY(keptThroughTheWait);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
        delete main.data();
    }

    // Another window's wait holds nothing back: a window closed while the
    // main window waits for hours (a setting mode's wait) goes at once, as
    // does one whose handler has returned.
    void aWindowThatNothingOfItsOwnHandlesGoesAtOnce()
    {
        auto* waiter = new WaitingWindow;
        QPointer<WaitingWindow> main(waiter);
        bool released = false;
        waiter->goOn = [&] { return released; };
        waiter->show();
        auto* other = new WaitingWindow;
        QPointer<WaitingWindow> closed(other);
        other->show();
        bool goneDuringTheWait = false;
        QTimer::singleShot(0, [&] {
            // Closed as the operator closes it, by an event the wait runs.
            QTimer::singleShot(0, closed, [&] { QTest::keyClick(closed, Qt::Key_Escape); });
            goneDuringTheWait = until([&] { return closed.isNull(); });
            released = true;
        });
        QTest::mouseClick(waiter->button, Qt::LeftButton);
        QVERIFY(goneDuringTheWait);
        QVERIFY(main);
        delete main.data();
    }
};

int main(int argc, char** argv) { return test::runTests<WindowLifeTest, WindowApplication>(argc, argv); }

#include "tst_windowlife.moc"
