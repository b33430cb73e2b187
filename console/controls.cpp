/*
 * Adapts Qt widgets to the engine's control interfaces: each wrapper holds a widget pointer and
 * forwards text, caption and list calls to it. RadioArray maps indexes to the radio buttons given
 * to setButtons, and when code selects a button it calls onClick as a click would, with
 * reselected() telling the handler whether that button was already on.
 */
#include "console/controls.h"

#include "data/value.h"
#include "views/formtools.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace rln::console {

QString ComboText::text() const { return m_box->currentText(); }
void ComboText::setText(const QString& text) { m_box->setCurrentText(text); }
void ComboText::clear() { m_box->clear(); }
void ComboText::addItem(const QString& text) { m_box->addItem(text); }
void ComboText::addItems(const QStringList& texts) { addComboTexts(m_box, texts); }

QString LineText::text() const { return m_edit->text(); }
void LineText::setText(const QString& text) { m_edit->setText(text); }

QString ButtonCaption::caption() const { return m_button->text(); }
void ButtonCaption::setCaption(const QString& caption) { m_button->setText(caption); }

QString LabelCaption::caption() const { return m_label->text(); }
void LabelCaption::setCaption(const QString& caption) { m_label->setText(caption); }

bool RadioArray::value(int index) const
{
    // QList::value gives nullptr for an index out of range, so a missing button reads as false.
    QRadioButton* b = m_buttons.value(index);
    return b && b->isChecked();
}

void RadioArray::setValue(int index, bool value)
{
    QRadioButton* b = m_buttons.value(index);
    if (!b)
        raiseError(err::SubscriptOutOfRange);
    if (value) {
        const bool was = b->isChecked();
        b->setChecked(true);
        if (onClick) {
            // The flag is saved and restored, also when onClick throws, so a selection made from
            // inside the handler gets the outer call's flag back afterwards.
            const bool kept = m_reselected;
            m_reselected = was;
            try {
                onClick(index);
            } catch (...) {
                m_reselected = kept;
                throw;
            }
            m_reselected = kept;
        }
        return;
    }
    // An exclusive button cannot be cleared by itself.
    b->setAutoExclusive(false);
    b->setChecked(false);
    b->setAutoExclusive(true);
}

int RadioArray::selected() const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->isChecked())
            return i;
    return -1;
}

} // namespace rln::console
