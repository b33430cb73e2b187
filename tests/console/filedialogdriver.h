#pragma once
// The operator at the main window's open-file dialog (Qt's own dialog): a
// driver that acts on each dialog as it comes up, and the name typed and
// Open or Cancel pressed as the operator does.
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace rln::test {

// Acts on the file dialogs as they come up, one step each, in order. A step
// runs from the event loop, as the operator's keys and clicks arrive. A
// modal window still open when the time is up is closed and named in
// leftOpen: a dialog that never lets go fails the test instead of hanging it.
class FileDialogDriver {
public:
    using Step = std::function<void(QFileDialog&)>;
    static constexpr int kDialogMs = 60000;

    FileDialogDriver()
    {
        m_clock.start();
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    void then(Step step) { m_steps << std::move(step); }
    bool done() const { return m_steps.isEmpty(); }
    QStringList leftOpen;

private:
    void tick()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (m_clock.elapsed() > kDialogMs) {
            leftOpen << QStringLiteral("%1 \"%2\"")
                            .arg(QLatin1String(modal->metaObject()->className()), modal->windowTitle());
            QTimer::singleShot(0, modal, [modal] { modal->close(); });
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog || dialog == m_acted || m_steps.isEmpty())
            return;
        m_acted = dialog;
        QTimer::singleShot(0, dialog, [dialog, step = m_steps.takeFirst()] { step(*dialog); });
    }

    QList<Step> m_steps;
    QPointer<QFileDialog> m_acted;
    QElapsedTimer m_clock;
    QTimer m_timer;
};

inline QLineEdit* nameBox(QFileDialog& d) { return d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

inline QPushButton* button(QFileDialog& d, QDialogButtonBox::StandardButton which)
{
    auto* box = d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return box ? box->button(which) : nullptr;
}

// How the operator gives the name typed: the Open button, or Return.
enum class Press { Open, Return };

// The operator types the name over what the box holds and presses Open (or
// Return). The box has the focus first, as the operator's click gives it:
// typing there takes back the file the dialog had chosen in its list.
inline void typeAndOpen(QFileDialog& d, const QString& name, Press press = Press::Open)
{
    QLineEdit* edit = nameBox(d);
    (void)QTest::qWaitForWindowActive(&d);
    edit->setFocus(Qt::MouseFocusReason);
    (void)QTest::qWaitFor([edit] { return edit->hasFocus(); }, 5000);
    edit->selectAll();
    // The name box's completion list pops up once the file system model has
    // read the folder, on a busy machine between two keys or after the last,
    // and a popup takes the next click for itself: the name is typed whole
    // without it, so that the click reaches Open.
    edit->setCompleter(nullptr);
    QTest::keyClicks(edit, name);
    if (press == Press::Return)
        QTest::keyClick(edit, Qt::Key_Return);
    else
        QTest::mouseClick(button(d, QDialogButtonBox::Open), Qt::LeftButton);
}

// The operator types on in the name box as it stands after his last Return
// (the focus stays there), and presses Return.
inline void typeOnAndReturn(QFileDialog& d, const QString& name)
{
    QLineEdit* edit = nameBox(d);
    edit->setCompleter(nullptr);
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
}

inline void cancel(QFileDialog& d) { QTest::mouseClick(button(d, QDialogButtonBox::Cancel), Qt::LeftButton); }

} // namespace rln::test
