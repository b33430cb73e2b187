#pragma once

#include <QComboBox>

#include <functional>

namespace rln {

// A combo box that tells when its list drops down: a list dropped down
// counts as a choice begun, which QComboBox signals nowhere.
class DropDownCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> onDropDown;
    void showPopup() override
    {
        if (onDropDown)
            onDropDown();
        QComboBox::showPopup();
    }
};

} // namespace rln
