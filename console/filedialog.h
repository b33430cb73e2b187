#pragma once
// The main window's open-file dialog over Qt's file dialog.
#include "engine/dataviews.h"

#include <QList>
#include <QString>

class QWidget;

namespace rln::console {

class QtFileOpenDialog : public FileOpenDialog {
public:
    // It opens over the window whose Browse opened it; over the parent (the
    // main window) when no window of the console is active.
    explicit QtFileOpenDialog(QWidget* parent) : m_parent(parent) {}
    // Shows the dialog; a cancel raises the cancel error.
    void ShowOpen() override;

    // One entry of the filter "name|pattern|name|pattern|": the name the
    // operator reads, and the patterns as Qt takes them.
    struct NameFilter {
        QString name;
        QString qtFilter;   // "name (patterns)"
    };
    static QList<NameFilter> nameFilters(const QString& filter);

private:
    QWidget* opener() const;
    QWidget* m_parent;
};

} // namespace rln::console
