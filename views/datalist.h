#pragma once
// The data window in its least form: the log file it is pointed at, shown as
// text, read again at each redraw.
#include "engine/dataviews.h"

#include <QWidget>

class QPlainTextEdit;

namespace rln {

class frmDataList : public QWidget, public DataListView {
    Q_OBJECT
public:
    explicit frmDataList(QWidget* parent = nullptr);
    void redraw() override;
    QPlainTextEdit* txtData = nullptr;
};

} // namespace rln
