#include "dialogs/functiondialogs.h"

#include "data/clients.h"
#include "data/globals.h"
#include "data/options.h"
#include "timeproto/enginehost.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

namespace rln {

namespace {

class ComboFill : public ComboList {
public:
    explicit ComboFill(QComboBox* box) : m_box(box) {}
    void clear() override { m_box->clear(); }
    void addItem(const QString& text) override { m_box->addItem(text); }
    void setText(const QString& text) override { m_box->setEditText(text); }

private:
    QComboBox* m_box;
};

struct DialogKind {
    const char* name;
    const char* title;
    const char* letter;
    bool argument;
};

const DialogKind kKinds[] = {
    {"frmTimeChk", "Time Check", "T", true},
    {"frmRmtCmd", "Remote Command", "C", true},
    {"frmShutdown", "Remote Shutdown", "D", true},
    {"frmWOL", "Wake on LAN", "W", true},
    {"frmPing", "Ping", "P", false},
};

} // namespace

FunctionDialog::FunctionDialog(const QString& name, const QString& title, const QString& letter, bool hasArgument,
                               QWidget* parent)
    : QWidget(parent), sFunction(letter)
{
    setObjectName(name);
    setWindowTitle(title);
    cboClients = new QComboBox(this);
    cboClients->setEditable(true);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Client"), cboClients);
    if (hasArgument) {
        txtArgument = new QLineEdit(this);
        form->addRow(QStringLiteral("Argument"), txtArgument);
        connect(txtArgument, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (txtCmdStrg)
                txtCmdStrg->setText(text);
        });
    }
    if (sFunction == QLatin1String("C")) {
        txtOutput = new QPlainTextEdit(this);
        txtOutput->setReadOnly(true);
        // A module may send without end: the box keeps the latest lines.
        txtOutput->setMaximumBlockCount(kOutputMaxLines);
        form->addRow(txtOutput);
    }
}

void FunctionDialog::appendOutput(const QString& text)
{
    if (!txtOutput)
        return;
    // Lines are cut at kOutputLineMax characters: a text without line ends
    // would otherwise grow one paragraph that is laid out anew, whole, with
    // every segment added to it.
    QTextCursor cursor = txtOutput->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    qsizetype used = cursor.block().length() - 1;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const bool lineEnd = end >= 0;
        if (!lineEnd)
            end = text.size();
        QStringView line = QStringView(text).mid(start, end - start);
        if (lineEnd && line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        while (!line.isEmpty()) {
            if (used >= kOutputLineMax) {
                cursor.insertBlock();
                used = 0;
            }
            const QStringView piece = line.left(kOutputLineMax - used);
            cursor.insertText(piece.toString());
            used += piece.size();
            line = line.mid(piece.size());
        }
        if (!lineEnd)
            break;
        cursor.insertBlock();
        used = 0;
        start = end + 1;
    }
    cursor.endEditBlock();
    txtOutput->setTextCursor(cursor);
}

void FunctionDialog::showEvent(QShowEvent* event)
{
    Form_Load();
    QWidget::showEvent(event);
}

void FunctionDialog::Form_Load()
{
    if (myClients) {
        ComboFill fill(cboClients);
        myClients->fill_cbo(fill, data::gOptions().ClientKeyType(),
                            sPassedClient.isEmpty() ? data::gOptions().ClientStart() : sPassedClient);
    }
    if (txtArgument && txtCmdStrg)
        txtArgument->setText(txtCmdStrg->text());
}

void FunctionDialog::closeEvent(QCloseEvent* event)
{
    COptions& o = data::gOptions();
    o.setControlFunction(sFunction);
    if (!cboClients->currentText().isEmpty())
        o.setClientStart(cboClients->currentText());
    o.setChanged(true);
    QWidget::closeEvent(event);
}

FunctionDialog* newFunctionDialog(const QString& name, QWidget* parent)
{
    for (const DialogKind& k : kKinds)
        if (name == QLatin1String(k.name))
            return new FunctionDialog(name, QString::fromLatin1(k.title), QString::fromLatin1(k.letter), k.argument,
                                      parent);
    return nullptr;
}

const QStringList& functionDialogNames()
{
    static const QStringList names = [] {
        QStringList n;
        for (const DialogKind& k : kKinds)
            n << QString::fromLatin1(k.name);
        return n;
    }();
    return names;
}

} // namespace rln
