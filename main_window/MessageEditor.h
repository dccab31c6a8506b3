#pragma once

#include <QPlainTextEdit>

// The editable view of the message log. The log's lines end in "\r\n", which the editor keeps
// as paragraph breaks: each "\r\n" of the log is one break in the editor and each break the
// operator makes is one "\r\n" in the log.
class MessageEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MessageEditor(QWidget* parent = nullptr);

    // Shows `log`. A log that has only grown since it was last shown or edited gets the new
    // text appended, so the operator's cursor stays where it was.
    void showLog(const QString& log);

signals:
    // The operator changed the text; `log` is the whole log as it now stands.
    void logEdited(const QString& log);

private:
    void onTextChanged();

    QString log_; // the log as last shown or edited
    bool showing_ = false;
};
