#pragma once
// The main window's open-file dialog over Qt's file dialog.
#include "engine/dataviews.h"

class QWidget;

namespace rln::console {

class QtFileOpenDialog : public FileOpenDialog {
public:
    explicit QtFileOpenDialog(QWidget* parent) : m_parent(parent) {}
    // Shows the dialog; a cancel raises the cancel error.
    void ShowOpen() override;
    // The filter "name|pattern|name|pattern" as Qt writes it: "name (pattern);;...".
    static QString qtFilter(const QString& filter);

private:
    QWidget* m_parent;
};

} // namespace rln::console
