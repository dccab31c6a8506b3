#pragma once

#include "FileChooser.h"
#include "PlotView.h"

#include <QMainWindow>
#include <QObject>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The menu bar of every window: the application menu "Dravik", the "Files" menu that opens data
// text files in data windows and exports the active data window to Excel, and the help menu.
// Keeps every data window it opened, with its data, for as long as it lives.
class Menus : public QObject {
    Q_OBJECT
public:
    using UrlOpener = std::function<bool(const QUrl&)>;

    // Asks through Qt's file dialogs and opens pages in the desktop's browser.
    Menus();
    Menus(std::unique_ptr<FileChooser> fileChooser, UrlOpener openUrl);
    ~Menus() override;

    // Gives `window` a menu bar of its own with the application, "Files" and help menus. The
    // menus act on this object, which must outlive the window's use of them.
    void installMenuBar(QMainWindow& window);

    // "Open File...": reads the chosen data text file into a new data window titled with the
    // file's full path, also when the file could not be read.
    void openFileAction();
    // "Export to Excel...": exports the data window that is the active window to the chosen
    // workbook; does nothing when no data window is active.
    void exportToExcelAction();
    // "Dravik Help".
    void openHelpPage();

    // The data windows in opening order, and the views they show (entry i shows in window i).
    const std::vector<PlotView*>& plotViews() const { return plotViews_; }
    const std::vector<std::unique_ptr<QMainWindow>>& windows() const { return windows_; }

    // Fills the six lists from the data text file at `filepath` (see datareader::readData).
    static void readData(const std::string& filepath, long headline, std::vector<std::uint16_t>& impactIndex,
                         std::vector<double>& timestamp, std::vector<double>& dates,
                         std::vector<double>& acceleration, std::vector<double>& peakg,
                         std::vector<double>& vc);

private:
    void showAbout();

    std::unique_ptr<FileChooser> fileChooser_;
    UrlOpener openUrl_;
    std::vector<PlotView*> plotViews_; // owned by the windows below
    std::vector<std::unique_ptr<QMainWindow>> windows_;
};
