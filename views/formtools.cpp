#include "views/formtools.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "data/settingsstore.h"
#include "platform/folders.h"
#include "views/helppages.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStringListModel>
#include <QUrl>
#include <cmath>

namespace rln {

namespace {

constexpr double kTwipsPerPixel = 15.0;

// What a status bar draws around its message, in pixels.
constexpr int kStatusTextMargin = 16;

// Writes a fixed text into a status bar when its control takes the focus.
class FocusHelp : public QObject {
public:
    FocusHelp(QObject* parent, QStatusBar* bar, QString text) : QObject(parent), m_bar(bar), m_text(std::move(text)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A control that gets the focus back because its window came to the
        // front again (after a message box, another window, a menu) leaves
        // the status bar alone: it holds what happened meanwhile.
        if (event->type() == QEvent::FocusIn && m_bar) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                m_bar->showMessage(m_text);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QStatusBar* m_bar;
    QString m_text;
};

QIcon imageFrom(const QString& folder, const QString& key)
{
    // "(none)" cannot be a resource name.
    const QString file = key == QLatin1String("(none)") ? QStringLiteral("none") : key;
    const QString path = QStringLiteral(":/icons/") + folder + QLatin1Char('/') + file + QStringLiteral(".png");
    if (key.isEmpty() || !QFileInfo::exists(path))
        return QIcon();
    return QIcon(path);
}

} // namespace

int runModal(const ModalRunner& runner, QDialog& dialog) { return runner ? runner(dialog) : dialog.exec(); }

QString LineEditText::text() const { return m_edit->text(); }

void LineEditText::setText(const QString& text) { m_edit->setText(text); }

void addComboTexts(QComboBox* box, const QStringList& texts)
{
    auto* list = qobject_cast<QStringListModel*>(box->model());
    if (!list && box->count() == 0) {
        list = new QStringListModel(box);
        box->setModel(list);
    }
    if (list && list->rowCount() == 0)
        list->setStringList(texts);
    else
        box->addItems(texts);
}

void fieldError(const QString& message, QWidget* field)
{
    msg_box(message, mb::OKOnly | mb::Exclamation, QStringLiteral("Field Error"));
    if (field)
        field->setFocus();
}

void setFocusHelp(QWidget* control, QStatusBar* statusBar, const QString& text)
{
    control->installEventFilter(new FocusHelp(control, statusBar, text));
    fitStatusToText(statusBar, text);
}

void fitStatusToText(QStatusBar* statusBar, const QString& text)
{
    if (statusBar && !text.isEmpty())
        statusBar->setMinimumWidth(
            qMax(statusBar->minimumWidth(), statusBar->fontMetrics().horizontalAdvance(text) + kStatusTextMargin));
}

QString formSetting(const QString& formName, const QString& item, const QString& fallback)
{
    return GetSetting(data::gProgramTitle, QStringLiteral("Settings"), formName + item, fallback);
}

void saveFormSetting(const QString& formName, const QString& item, const QString& value)
{
    try {
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), formName + item, value);
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Settings of ") + formName + QStringLiteral(" not saved: ") + data::gErr.description);
        data::gErr.clear();
    }
}

namespace {

// Puts the window at the place, moved as far as needed to open whole on the
// screen it opens on, title bar and frame included (as its opener's frame
// has them).
void placeWhole(QWidget* window, QPoint at)
{
    const QWidget* opener = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const QScreen* screen = QGuiApplication::screenAt(at + QPoint(window->width() / 2, window->height() / 2));
    if (!screen)
        screen = opener ? opener->screen() : window->screen();
    if (screen) {
        const QRect room = screen->availableGeometry();
        const QSize edges = opener ? opener->frameGeometry().size() - opener->size() : QSize();
        const QSize whole = window->size().expandedTo(window->minimumSizeHint()) + edges;
        at.setX(qMax(room.left(), qMin(at.x(), room.left() + room.width() - whole.width())));
        at.setY(qMax(room.top(), qMin(at.y(), room.top() + room.height() - whole.height())));
    }
    // A window not made yet takes the place as its frame's corner, and the
    // window manager puts the frame there.
    if (!window->testAttribute(Qt::WA_WState_Created)) {
        window->move(at);
        return;
    }
    // A frame corner given before the window system has told the window its
    // frame puts the inside there on X11, and a dialog crept up by its title
    // bar at every opening. The inside is placed instead, where the opener's
    // frame leaves the opener's inside.
    const QPoint edge = opener ? opener->geometry().topLeft() - opener->frameGeometry().topLeft() : QPoint();
    if (edge.isNull())
        window->move(at);
    else
        window->setGeometry(QRect(at + edge, window->size()));
}

} // namespace

void placeOverOpener(QWidget* window)
{
    const QWidget* opener = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (!opener || !opener->isVisible())
        return;
    placeWhole(window, opener->frameGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
}

FormPlace storedFormPlace(const QString& formName)
{
    FormPlace place;
    bool leftOk = false, topOk = false, widthOk = false;
    const double width = formSetting(formName, QStringLiteral("Width"), QString()).toDouble(&widthOk);
    if (widthOk && width > 0)
        place.width = qMax(100, int(std::lround(width / kTwipsPerPixel)));
    const double left = formSetting(formName, QStringLiteral("Left"), QString()).toDouble(&leftOk);
    const double top = formSetting(formName, QStringLiteral("Top"), QString()).toDouble(&topOk);
    if (leftOk && topOk)
        place.corner = QPoint(int(std::lround(left / kTwipsPerPixel)), int(std::lround(top / kTwipsPerPixel)));
    return place;
}

void restoreFormPosition(QWidget* window, const QString& formName, bool withWidth)
{
    const FormPlace place = storedFormPlace(formName);
    if (withWidth && place.width > 0)
        window->resize(place.width, window->height());
    if (place.corner)
        placeWhole(window, *place.corner);
    else if (!qobject_cast<QDialog*>(window))
        // A dialog centres itself over its opener; a window of its own not.
        placeOverOpener(window);
}

void saveFormPosition(QWidget* window, const QString& formName, bool withWidth)
{
    if (window->isMinimized() || window->isMaximized())
        return;
    // The frame's corner, which move() places at the next opening (the
    // inside's corner made the window creep by its title bar each time).
    const QPoint at = window->pos();
    saveFormSetting(formName, QStringLiteral("Left"), QString::number(at.x() * kTwipsPerPixel));
    saveFormSetting(formName, QStringLiteral("Top"), QString::number(at.y() * kTwipsPerPixel));
    if (withWidth)
        saveFormSetting(formName, QStringLiteral("Width"), QString::number(window->width() * kTwipsPerPixel));
}

void showInFront(QWidget* window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

void show_help(qint32 helpContext) { views::showHelp(helpContext); }

void bindHelpKey(QWidget* window, std::function<void()> help)
{
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
    QObject::connect(key, &QShortcut::activated, window, std::move(help));
}

void bindHelpKey(QWidget* window, qint32 helpContext)
{
    bindHelpKey(window, [helpContext] { show_help(helpContext); });
}

QIcon treeImage(const QString& key) { return imageFrom(QStringLiteral("tree"), key); }

QIcon actionImage(const QString& key) { return imageFrom(QStringLiteral("actions"), key); }

QIcon protocolImage(const QString& key) { return imageFrom(QStringLiteral("protocols"), key); }

FormDialog::FormDialog(const QString& formName, qint32 helpContext, QWidget* parent)
    : QDialog(parent), m_helpContext(helpContext)
{
    setObjectName(formName);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdHelp = new QPushButton(QStringLiteral("&Help"), this);
    // Enter is OK only where a dialog makes OK its default button.
    for (QPushButton* b : {cmdOK, cmdCancel, cmdHelp})
        b->setAutoDefault(false);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, &FormDialog::cmdHelp_Click);
}

void FormDialog::cmdCancel_Click() { QDialog::reject(); }

void FormDialog::reject() { cmdCancel_Click(); }

void FormDialog::cmdHelp_Click() { show_help(m_helpContext); }

void FormDialog::showEvent(QShowEvent* event)
{
    if (!m_loaded)
        Form_Load();
    if (!m_focusPlaced) {
        m_focusPlaced = true;
        focusFirstField();
    }
    QDialog::showEvent(event);
}

void FormDialog::focusFirstField()
{
    // OK, Cancel and Help are made before the fields and come first in the
    // tab order, whose first control takes the focus when the dialog opens:
    // a value typed at once pressed OK instead of filling the first field.
    // The field's text is chosen, as Tab chooses it, so that the value typed
    // takes its place.
    const QList<QWidget*> buttons{cmdOK, cmdCancel, cmdHelp};
    // A field the loading chose keeps the focus.
    if (focusWidget() && !buttons.contains(focusWidget()))
        return;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || buttons.contains(w) || !isAncestorOf(w) || !w->isEnabled()
            || !w->isVisibleTo(this))
            continue;
        w->setFocus(Qt::TabFocusReason);
        if (auto* box = qobject_cast<QLineEdit*>(w))
            box->selectAll();
        return;
    }
}

void FormDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        cmdHelp_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

QHBoxLayout* FormDialog::buttonRow()
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cmdOK);
    row->addWidget(cmdCancel);
    row->addWidget(cmdHelp);
    return row;
}

void RecordDialog::cmdCancel_Click()
{
    if (bNewRecord)
        removeProvisionalRow();
    bNewRecord = false;
    FormDialog::cmdCancel_Click();
}

void RecordDialog::done(int result)
{
    bNewRecord = false;
    saveFormPosition(this, objectName());
    FormDialog::done(result);
}

void RecordDialog::setVisible(bool visible)
{
    // The stored place is the frame's corner, and the window manager puts
    // the frame there when the window is given it before it exists, at the
    // size it opens with. Placed while loading, the window was sized only
    // after it existed: the place then went to the inside, and the dialog
    // climbed by its title bar at every opening.
    if (visible && !testAttribute(Qt::WA_WState_Created)) {
        if (!testAttribute(Qt::WA_Resized))
            adjustSize();
        restoreFormPosition(this, objectName());
    }
    FormDialog::setVisible(visible);
}

} // namespace rln
