#pragma once

#include <QWidget>

class QFrame;

// A group box whose title is an icon followed by a text: the title above a framed panel.
// Lay the contents out in panel().
class TitledBox : public QWidget {
public:
    TitledBox(const QString& title, const QString& symbolName, QWidget* parent = nullptr);

    QFrame* panel() const { return panel_; }

private:
    QFrame* panel_;
};
