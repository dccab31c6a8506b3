/*
 * Keeps the editor text and the log string in step both ways. showLog writes the log in with
 * "\r\n" turned to "\n", and each operator edit is read back with "\n" turned to "\r\n" and
 * emitted. The showing_ flag keeps text the program inserts from raising logEdited.
 */
#include "MessageEditor.h"

#include <QScrollBar>
#include <QTextCursor>

namespace {

QString toEditorText(QString log) {
    return log.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString toLogText(QString editorText) {
    return editorText.replace(u'\n', QStringLiteral("\r\n"));
}

} // namespace

MessageEditor::MessageEditor(QWidget* parent) : QPlainTextEdit(parent) {
    connect(this, &QPlainTextEdit::textChanged, this, &MessageEditor::onTextChanged);
}

void MessageEditor::showLog(const QString& log) {
    if (log == log_) {
        return;
    }
    showing_ = true;
    QScrollBar* bar = verticalScrollBar();
    // The view follows the end only if it was at the end already, so an operator scrolled up stays
    // put.
    const bool followingEnd = bar->value() == bar->maximum();
    // Example: with log_ "a\r\n" and log "a\r\nb\r\n", only "b\n" is inserted at the end.
    if (log.startsWith(log_)) {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(toEditorText(log.mid(log_.size())));
    } else {
        setPlainText(toEditorText(log));
    }
    if (followingEnd) {
        bar->setValue(bar->maximum());
    }
    showing_ = false;
    log_ = log;
}

void MessageEditor::onTextChanged() {
    if (showing_) {
        return;
    }
    log_ = toLogText(toPlainText());
    emit logEdited(log_);
}
