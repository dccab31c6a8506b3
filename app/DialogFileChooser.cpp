/*
 * Both choosers run the same non-native Qt file dialog modally over the active window, set up from
 * a FilePanel. Open mode accepts only an existing file and save mode any name. A cancel, or an
 * accept with nothing selected, gives no path.
 */
#include "DialogFileChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace {

std::optional<QString> runPanel(const FilePanel& panel, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(QApplication::activeWindow(), panel.title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
    // Only the Hidden flag is cleared from the dialog's current filter, so hidden entries are left
    // out of the listing while everything else it shows stays the same.
    dialog.setFilter(dialog.filter() & ~QDir::Hidden);
    dialog.setLabelText(QFileDialog::FileName, panel.nameFieldLabel);
    dialog.setNameFilter(panel.nameFilter);
    dialog.setDefaultSuffix(panel.extension);
    if (!panel.proposedName.isEmpty()) {
        dialog.selectFile(panel.proposedName);
    }
    // Qt's dialog has no message line of its own: it goes in a row below the others.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        // The label goes in a new row after the last one and spans every column; adding it to the
        // layout makes the dialog its parent.
        grid->addWidget(new QLabel(panel.message), grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

} // namespace

std::optional<QString> DialogFileChooser::chooseFileToOpen(const FilePanel& panel) {
    return runPanel(panel, QFileDialog::AcceptOpen);
}

std::optional<QString> DialogFileChooser::chooseFileToSave(const FilePanel& panel) {
    return runPanel(panel, QFileDialog::AcceptSave);
}
