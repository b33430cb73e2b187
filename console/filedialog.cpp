#include "console/filedialog.h"

#include "data/prompt.h"
#include "data/value.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QStringList>
#include <QTreeView>
#include <memory>

namespace rln::console {

namespace {

// The columns after the name: size, type, date.
constexpr int kFirstDetailColumn = 1;

// Once the folder the dialog opens in is listed, its size, type and date
// columns are as wide as their headings and cells (never narrower than
// they were), and the dialog grows by what its list then lacks, as far as
// its screen holds it. Qt's first widths cut the type and the date.
void fitColumnsOnOpening(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!view || !model || dialog.viewMode() != QFileDialog::Detail)
        return;
    auto fitted = std::make_shared<bool>(false);
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [&dialog, view, fitted](const QString& path) {
        if (*fitted || QDir(path) != dialog.directory())
            return;
        *fitted = true;
        QHeaderView* header = view->header();
        // The last column stretches over the room left: measured without.
        const bool stretch = header->stretchLastSection();
        header->setStretchLastSection(false);
        for (int c = kFirstDetailColumn; c < header->count(); ++c) {
            const int before = header->sectionSize(c);
            view->resizeColumnToContents(c);
            header->resizeSection(c, qMax(before, header->sectionSize(c)));
        }
        const int needed = header->length();
        header->setStretchLastSection(stretch);
        const int lacking = needed - view->viewport()->width();
        if (lacking <= 0)
            return;
        const QScreen* screen = dialog.screen();
        const QRect room = screen ? screen->availableGeometry() : QRect();
        const int edges = dialog.frameGeometry().width() - dialog.width();
        const int width =
            room.isValid() ? qMin(dialog.width() + lacking, room.width() - edges) : dialog.width() + lacking;
        dialog.resize(width, dialog.height());
        if (room.isValid() && dialog.isVisible() && dialog.frameGeometry().right() > room.right())
            dialog.move(qMax(room.left(), room.right() + 1 - dialog.frameGeometry().width()), dialog.y());
    });
}

// While the operator types a name, the list keeps chosen only the entry the
// name names. Qt's dialog chooses each entry the typed text names on the way
// ("/", "/tmp", ...) and takes it back at the next key, but its selection
// model can miss one of them (a row taken back in one folder hides the row
// of the same number in another), and Open and Return prefer the list's
// choice to the typed name: a folder's path typed over a file chosen first
// in its folder would go into a folder on the way instead.
void keepChoiceToTypedName(QFileDialog& dialog)
{
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (!edit || !list)
        return;
    // Connected after the dialog's own handlers, so this runs after them.
    QObject::connect(edit, &QLineEdit::textChanged, &dialog, [&dialog, edit, list](const QString& text) {
        // Without the focus the text follows the list, not the operator.
        if (!edit->hasFocus() || text.isEmpty())
            return;
        QItemSelectionModel* selection = list->selectionModel();
        const QString named = QDir::cleanPath(dialog.directory().absoluteFilePath(text));
        QItemSelection kept;
        bool stray = false;
        for (const QModelIndex& index : selection->selection().indexes()) {
            if (index.column() != 0)
                continue;
            if (index.data(QFileSystemModel::FilePathRole).toString() == named)
                kept.select(index, index);
            else
                stray = true;
        }
        if (stray)
            selection->select(kept, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
}

// The name a choice gives: a typed name without an extension that names no
// file gets the default one.
QString withDefaultExt(const QString& chosen, const QString& defaultExt)
{
    if (!defaultExt.isEmpty() && !QFileInfo(chosen).fileName().contains(QLatin1Char('.')) && !QFileInfo::exists(chosen))
        return chosen + QLatin1Char('.') + defaultExt;
    return chosen;
}

// Qt's dialog over Open and Return. A folder named is gone into with an
// empty name box: Qt's box kept the folder's path, and the next name typed
// was joined to it ("…/logs2new.txt"). An open box for a file to read takes
// only a file that is there; anything else stays in the dialog.
class OpenBox : public QFileDialog {
public:
    OpenBox(QWidget* parent, const QString& title, bool fileMustExist, const QString& defaultExt)
        : QFileDialog(parent, title), m_fileMustExist(fileMustExist), m_defaultExt(defaultExt)
    {
    }

    void accept() override
    {
        const QStringList files = selectedFiles();
        const QString chosen = files.value(0);
        if (!chosen.isEmpty() && QFileInfo(chosen).isDir()) {
            QFileDialog::accept();
            if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->clear();
            return;
        }
        if (m_fileMustExist && !QFileInfo(withDefaultExt(chosen, m_defaultExt)).isFile()) {
            beep();
            return;
        }
        QFileDialog::accept();
    }

private:
    bool m_fileMustExist;
    QString m_defaultExt;
};

// The filter combo shows each name as the filter gives it, once.
void showFilterNames(QFileDialog& dialog, const QList<QtFileOpenDialog::NameFilter>& filters)
{
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (!combo || combo->count() != filters.size())
        return;
    for (int i = 0; i < filters.size(); ++i)
        combo->setItemText(i, filters[i].name);
}

} // namespace

QList<QtFileOpenDialog::NameFilter> QtFileOpenDialog::nameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QList<NameFilter> filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            // "*.*" is every file, as it is where the filter comes from; here
            // it would leave out the names without a dot, programs among them.
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        filters.append(
            {parts[i], parts[i].trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')});
    }
    return filters;
}

// The window whose Browse opens the dialog: a modal editor, else the active
// window (the options dialog is one of its own), else the main window.
QWidget* QtFileOpenDialog::opener() const
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return m_parent;
}

void QtFileOpenDialog::ShowOpen()
{
    // Over the window it was opened from, which has the focus back when it
    // closes: over the main window, a Cancel would leave the options dialog
    // behind it, inactive.
    OpenBox dialog(opener(), DialogTitle, FileMustExist, DefaultExt);
    // An open box that takes a name as typed, also one that names no file
    // yet, unless its opener wants a file that is there (OpenBox::accept).
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt writes a filter's patterns after its name; the names here show
    // theirs where the filter wants them seen, so Qt's are left out and each
    // name is shown as given.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QList<NameFilter> filters = nameFilters(Filter);
    QStringList qtFilters;
    for (const NameFilter& f : filters)
        qtFilters << f.qtFilter;
    dialog.setNameFilters(qtFilters);
    showFilterNames(dialog, filters);
    fitColumnsOnOpening(dialog);
    keepChoiceToTypedName(dialog);

    // The file chosen last wins over the initial folder: the dialog opens
    // in its folder with it chosen. A name without a folder lies in the
    // initial folder.
    QString start = FileName;
    if (!start.isEmpty() && QFileInfo(start).isRelative() && !InitDir.isEmpty())
        start = QDir(InitDir).filePath(start);
    const QFileInfo startFile(start);
    if (!start.isEmpty() && startFile.absoluteDir().exists()) {
        dialog.setDirectory(startFile.absolutePath());
        dialog.selectFile(startFile.absoluteFilePath());
    } else if (!InitDir.isEmpty()) {
        dialog.setDirectory(InitDir);
    }

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        raiseError(kCancelError, QStringLiteral("Cancel was selected."));
    FileName = withDefaultExt(dialog.selectedFiles().constFirst(), DefaultExt);
}

} // namespace rln::console
