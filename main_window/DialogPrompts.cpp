/*
 * Asks the operator two modal questions with Qt widgets. The first is a Qt save dialog for a text
 * file. Its grid is shifted down one row so a message label sits above it. The second is a message
 * box with a destructive Continue and a default Cancel. Each call blocks in exec() until the
 * operator answers.
 */
#include "DialogPrompts.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Qt's own save dialog has no place for a message; it is put above the dialog's grid.
void addMessageOnTop(QFileDialog& dialog, const QString& message) {
    // A dialog whose layout is not a grid is left as it is, with no message.
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid) {
        return;
    }
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Placed> placed;
    // Each item's position is read before takeAt(0) removes it, because removing it renumbers the
    // rest.
    while (grid->count() > 0) {
        Placed p{};
        grid->getItemPosition(0, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
        p.item = grid->takeAt(0);
        placed.push_back(p);
    }
    // Every item goes back one row lower with its old span, which frees row 0; an item at row 2,
    // column 1 moves to row 3, column 1.
    for (const Placed& p : placed) {
        grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
    }
    // The label spans every column of the grid, and the dialog owns it as its parent.
    grid->addWidget(new QLabel(message, &dialog), 0, 0, 1, grid->columnCount());
}

} // namespace

std::optional<QString> DialogPrompts::chooseSaveFile(QWidget* parent) {
    const QString text = QStringLiteral("Save to a file");
    QFileDialog dialog(parent, text);
    // Qt's own dialog, since a native one would ignore the label and the message.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
    dialog.setFilter(dialog.filter() & ~QDir::Hidden);
    dialog.setNameFilter(QStringLiteral("Text files (*.txt)"));
    // A name typed without an extension gets ".txt" appended.
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setLabelText(QFileDialog::FileName, QString());
    addMessageOnTop(dialog, text);
    // Cancelling, closing the dialog or accepting with no selection all give nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

bool DialogPrompts::confirm(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(title);
    box.setInformativeText(message);
    QPushButton* proceed = box.addButton(QStringLiteral("Continue"), QMessageBox::DestructiveRole);
    // Return cancels: erasing all data takes a deliberate click.
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    // Any answer other than a click on Continue returns false.
    return box.clickedButton() == proceed;
}
