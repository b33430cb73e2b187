#pragma once
// A box for one byte of a MAC address: two characters, centred. A click in
// a full box selects its two characters, so that typing replaces them; a
// cursor placed between them would leave typing nowhere to go.
#include <QLineEdit>
#include <QMouseEvent>

namespace rln {

class MacByteBox : public QLineEdit {
public:
    explicit MacByteBox(QWidget* parent = nullptr) : QLineEdit(parent)
    {
        setMaxLength(2);
        setAlignment(Qt::AlignCenter);
    }

protected:
    // After the line edit's own handling, which ends a click inside a
    // selection by taking the selection away; what a drag selected stays.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLineEdit::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && !hasSelectedText() && text().size() >= maxLength())
            selectAll();
    }
};

} // namespace rln
