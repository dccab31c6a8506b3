#include "DravikApp.h"

#include <QLayout>

DravikApp::DravikApp(ContentView::Collaborators collaborators, std::unique_ptr<Menus> menus)
    : menus_(std::move(menus)), mainWindow_(std::make_unique<QMainWindow>()),
      contentView_(new ContentView(std::move(collaborators))) {
    mainWindow_->setWindowTitle(QStringLiteral("Dravik"));
    mainWindow_->setCentralWidget(contentView_);
    menus_->installMenuBar(*mainWindow_);
    // The window takes the size of its content and the operator cannot change it.
    mainWindow_->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void DravikApp::show() { mainWindow_->show(); }
