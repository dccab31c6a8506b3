/*
 * Builds each window's menu bar and carries out its menu actions. Opening a data text file reads
 * it into a PlotView, which goes into a new window with a menu bar of its own; exporting writes
 * the active window's view to a chosen workbook. Windows and views are kept in two lists filled in
 * step, so that entry i of one matches entry i of the other, and export relies on that to find the
 * active window's view. Files are chosen and pages opened through the chooser and opener given at
 * construction.
 */
#include "Menus.h"

#include "DataTextReader.h"
#include "DialogFileChooser.h"
#include "HelpPage.h"
#include "StandardOutput.h"
#include "ViewExtension.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenuBar>
#include <QMessageBox>

namespace {

// The panel for choosing a data text file: no proposed name, and only .txt files listed.
FilePanel openPanel() {
    return {QStringLiteral("Open file"),
            QStringLiteral("Select a file"),
            QStringLiteral("File:"),
            {},
            QStringLiteral("Text files (*.txt)"),
            QStringLiteral("txt")};
}

// The data file's name without folder and without its last extension, as a workbook:
// /data/run1.test.txt gives run1.test.xlsx.
QString proposedWorkbookName(const QString& dataFilePath) {
    QString name = dataFilePath.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the first character cuts the name: .hidden becomes .hidden.xlsx, and a name
    // with no dot, such as run1, becomes run1.xlsx.
    if (dot > 0) {
        name.truncate(dot);
    }
    return name + QStringLiteral(".xlsx");
}

FilePanel savePanel(const QString& proposedName) {
    return {QStringLiteral("Save to a file"),
            QStringLiteral("Save to a file"),
            QStringLiteral("File:"),
            proposedName,
            QStringLiteral("Excel workbooks (*.xlsx)"),
            QStringLiteral("xlsx")};
}

} // namespace

Menus::Menus() : Menus(std::make_unique<DialogFileChooser>(), &QDesktopServices::openUrl) {}

Menus::Menus(std::unique_ptr<FileChooser> fileChooser, UrlOpener openUrl)
    : fileChooser_(std::move(fileChooser)), openUrl_(std::move(openUrl)) {}

Menus::~Menus() = default;

void Menus::installMenuBar(QMainWindow& window) {
    // The bar is a child of the window, so it goes with the window, while its actions still call
    // into this object.
    auto* bar = new QMenuBar(&window);
    QMenu* application = bar->addMenu(QStringLiteral("Dravik"));
    connect(application->addAction(QStringLiteral("About Dravik")), &QAction::triggered, this,
            &Menus::showAbout);
    connect(application->addAction(QStringLiteral("Quit Dravik")), &QAction::triggered, this,
            &QCoreApplication::quit);
    QMenu* files = bar->addMenu(QStringLiteral("Files"));
    connect(files->addAction(QStringLiteral("Open File...")), &QAction::triggered, this,
            &Menus::openFileAction);
    connect(files->addAction(QStringLiteral("Export to Excel...")), &QAction::triggered, this,
            &Menus::exportToExcelAction);
    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    connect(help->addAction(QStringLiteral("Dravik Help")), &QAction::triggered, this, &Menus::openHelpPage);
    window.setMenuBar(bar);
}

void Menus::openFileAction() {
    const std::optional<QString> path = fileChooser_->chooseFileToOpen(openPanel());
    if (!path) {
        return;
    }
    // The file is read from its first line, with a headline of 0.
    PlotData data;
    readData(path->toStdString(), 0, data.impactIndex, data.timestamp, data.dates, data.acceleration,
             data.peakg, data.vc);
    data.fileName = path->toStdString();
    auto view = std::make_unique<PlotView>(std::move(data));
    // The pointer is taken before the view is moved into the window, which then owns it.
    PlotView* shown = view.get();
    // The callback refers to path and to this object, so it is only valid while this call runs.
    windows_.push_back(openInNewWindow(std::move(view), [&](QMainWindow& window) {
        window.setWindowTitle(*path);
        installMenuBar(window);
    }));
    // This is pushed right after the window, so both lists keep the same length and order.
    plotViews_.push_back(shown);
}

void Menus::exportToExcelAction() {
    // The first window that is both shown and active decides. The return below ends the search
    // whether the user saved or cancelled.
    for (std::size_t i = 0; i < windows_.size(); ++i) {
        if (!windows_[i]->isVisible() || !windows_[i]->isActiveWindow()) {
            continue;
        }
        // This is the same index as the window's, because openFileAction fills both lists in step.
        const PlotView& view = *plotViews_[i];
        const std::optional<QString> path = fileChooser_->chooseFileToSave(
            savePanel(proposedWorkbookName(QString::fromStdString(view.data().fileName))));
        if (path) {
            printLine(path->toStdString());
            view.exportToExcel(path->toStdString());
        }
        return;
    }
}

void Menus::openHelpPage() {
    // Whether the page could be opened is not reported.
    openUrl_(helpPageUrl());
}

void Menus::readData(const std::string& filepath, long headline, std::vector<std::uint16_t>& impactIndex,
                     std::vector<double>& timestamp, std::vector<double>& dates,
                     std::vector<double>& acceleration, std::vector<double>& peakg, std::vector<double>& vc) {
    datareader::readData(filepath, headline, impactIndex, timestamp, dates, acceleration, peakg, vc);
}

void Menus::showAbout() {
    // The about box is parented to whichever window is active, and the build's DRAVIK_VERSION
    // fills %1.
    QMessageBox::about(
        QApplication::activeWindow(), QStringLiteral("About Dravik"),
        QStringLiteral("<b>Dravik %1</b><p>Sets up Vesk impact sensors, downloads their recordings "
                       "and charts them.</p>")
            .arg(QStringLiteral(DRAVIK_VERSION)));
}
