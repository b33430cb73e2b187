#pragma once
// The engine's view of the main window's controls, over real widgets: the
// client combo, the Start/Stop button, the argument box, the labels and the
// two arrays of option buttons.
#include "data/clients.h"
#include "timeproto/enginehost.h"

#include <QList>
#include <functional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace rln::console {

class ComboText : public TextControl, public ComboList {
public:
    explicit ComboText(QComboBox* box) : m_box(box) {}
    QString text() const override;
    void setText(const QString& text) override;
    void clear() override;
    void addItem(const QString& text) override;
    void addItems(const QStringList& texts) override;

private:
    QComboBox* m_box;
};

class LineText : public TextControl {
public:
    explicit LineText(QLineEdit* edit) : m_edit(edit) {}
    QString text() const override;
    void setText(const QString& text) override;

private:
    QLineEdit* m_edit;
};

class ButtonCaption : public CaptionControl {
public:
    explicit ButtonCaption(QAbstractButton* button) : m_button(button) {}
    QString caption() const override;
    void setCaption(const QString& caption) override;

private:
    QAbstractButton* m_button;
};

class LabelCaption : public CaptionControl {
public:
    explicit LabelCaption(QLabel* label) : m_label(label) {}
    QString caption() const override;
    void setCaption(const QString& caption) override;

private:
    QLabel* m_label;
};

// Option buttons by index. Selecting one from code runs its click handler,
// as a click does.
class RadioArray : public OptionArray {
public:
    RadioArray() = default;
    void setButtons(const QList<QRadioButton*>& buttons) { m_buttons = buttons; }
    bool value(int index) const override;
    void setValue(int index, bool value) override;
    // The selected button, or -1.
    int selected() const;
    QRadioButton* button(int index) const { return m_buttons.value(index); }
    int count() const { return int(m_buttons.size()); }
    std::function<void(int)> onClick;
    // While onClick runs for a selection from code: the button was selected
    // already, so nothing changed on the panel.
    bool reselected() const { return m_reselected; }

private:
    QList<QRadioButton*> m_buttons;
    bool m_reselected = false;
};

} // namespace rln::console
