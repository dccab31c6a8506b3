/*
 * Checks how the window shows and stores its state, using WindowFixture under the name
 * WindowState. Most tests set the window's fields directly, call refresh() and read the named
 * controls. Others type or paste with QTest and check what the window stored. The tests cover the
 * initial state, texts and tooltips, the frequency picker, the threshold and name filters,
 * plain-text labels, which commands are enabled, status-bar formatting, layout gaps and fixed
 * sizes, and the log editor. PaintedValue records the progress bar's value at each paint, so the
 * test can check what was actually drawn rather than only what was set.
 */
#include "WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace {

using WindowState = WindowFixture;

// The value a progress bar had when it was last painted: what the operator sees filled.
class PaintedValue : public QObject {
public:
    // Observes the bar from construction on; value stays -1 until the first paint.
    explicit PaintedValue(QProgressBar* bar) : bar_(bar) { bar->installEventFilter(this); }
    int value = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            value = bar_->value();
        }
        // Returns false so the paint still reaches the bar: the filter only watches.
        return false;
    }

private:
    QProgressBar* bar_;
};

TEST_F(WindowState, NewWindowShowsNoSensor) {
    // Seven entries; the table gives each entry's name and value in order.
    ASSERT_EQ(window->frequencyArray.size(), 7u);
    const std::pair<const char*, std::uint16_t> table[] = {
        {"100 Hz", 100},   {"500 Hz", 500},   {"1000 Hz", 1000},  {"2000 Hz", 2000},
        {"4000 Hz", 4000}, {"5000 Hz", 5000}, {"10000 Hz", 10000}};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(window->frequencyArray[i], Frequency(QString::fromLatin1(table[i].first), table[i].second));
    }
    EXPECT_EQ(window->threshold, QStringLiteral("0"));
    EXPECT_EQ(window->downloadButtonText, QStringLiteral("Download Data"));
    EXPECT_TRUE(window->attachedDevices().empty());
    EXPECT_EQ(window->batteryTimer(), nullptr);
    EXPECT_EQ(window->downloadWorker, nullptr);

    auto* picker = control<QComboBox>("frequencyPicker");
    ASSERT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("100 Hz"));
    EXPECT_EQ(picker->currentIndex(), -1) << "selection 0 matches no entry";
    for (const char* name :
         {"startRecordingButton", "downloadButton", "eraseMemoryButton", "settingButton", "setNameButton"}) {
        EXPECT_FALSE(control<QPushButton>(name)->isEnabled()) << name;
    }
    EXPECT_EQ(control<QLineEdit>("thresholdField")->text(), QStringLiteral("0"));
    EXPECT_EQ(control<QLabel>("connectionLabel")->text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(control<QLabel>("connectionLabel")->toolTip(), QStringLiteral("Device is disconnected"));
    EXPECT_EQ(control<QLabel>("voltageLabel")->text(), QStringLiteral("0.00 V"));
    EXPECT_TRUE(control<QProgressBar>("progressBar")->isHidden());
    EXPECT_TRUE(control<QLabel>("percentageLabel")->isHidden());
    for (const char* name :
         {"modelNumberValue", "serialNumberValue", "firmwareVersionValue", "hardwareVersionValue"}) {
        EXPECT_TRUE(control<QLabel>(name)->text().isEmpty()) << name;
    }
}

TEST_F(WindowState, ControlsCarryTheirTextsAndTooltips) {
    const std::pair<const char*, const char*> tooltips[] = {
        {"thresholdField", "Impacts larger than the threshold will be recorded"},
        {"frequencyPicker", "Select recording frequency"},
        {"startRecordingButton", "Click to start recording"},
        {"downloadButton", "Download data from the sensor"},
        {"eraseMemoryButton", "Erase sensor memory"},
        {"settingButton", "Configure sensor settings"},
        {"nameField", "Maximum 20 letters"},
        {"setNameButton", "Change sensor name"},
        {"voltageLabel", "Battery voltage"},
    };
    for (const auto& [name, tip] : tooltips) {
        EXPECT_EQ(control<QWidget>(name)->toolTip(), QString::fromLatin1(tip)) << name;
    }
    const std::pair<const char*, const char*> titles[] = {{"startRecordingButton", "Start Recording"},
                                                          {"downloadButton", "Download Data"},
                                                          {"eraseMemoryButton", "Erase Memory"},
                                                          {"settingButton", "Setting"},
                                                          {"setNameButton", "Set"}};
    for (const auto& [name, title] : titles) {
        EXPECT_EQ(control<QPushButton>(name)->text(), QString::fromLatin1(title)) << name;
    }
    // These fixed sizes are rechecked after layout in
    // HorizontalStacksKeepTheStylesGapBetweenNeighbours.
    EXPECT_EQ(control<QPushButton>("startRecordingButton")->size(), QSize(135, 30));
    EXPECT_EQ(control<QPushButton>("setNameButton")->size(), QSize(50, 20));
    EXPECT_FALSE(control<QPushButton>("eraseMemoryButton")->icon().isNull());
    EXPECT_EQ(control<QLineEdit>("thresholdField")->placeholderText(), QStringLiteral("0"));

    // Fixed size, 620 wide: the operator cannot resize it.
    EXPECT_EQ(window->width(), 620);
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
}

TEST_F(WindowState, PickerOffersEntriesUpToTheSensorsMaximum) {
    const struct {
        std::int64_t maxIndex;
        std::uint16_t selection;
        int entries;
        int chosen;
    } cases[] = {{-1, 100, 0, -1}, {0, 100, 1, 0}, {5, 2000, 6, 3}, {6, 10000, 7, 6}, {4, 10000, 5, -1}};
    auto* picker = control<QComboBox>("frequencyPicker");
    for (const auto& c : cases) {
        window->maxFrequencyIndex = c.maxIndex;
        window->frequencySelection = c.selection;
        window->refresh();
        EXPECT_EQ(picker->count(), c.entries) << c.maxIndex;
        EXPECT_EQ(picker->currentIndex(), c.chosen) << c.maxIndex;
    }
    // Choosing an entry stores its value.
    window->maxFrequencyIndex = 6;
    window->refresh();
    // Emits activated directly, as a user's choice would, rather than setting currentIndex.
    picker->activated(4);
    EXPECT_EQ(window->frequencySelection, 4000);
    EXPECT_EQ(picker->currentIndex(), 4);
}

TEST_F(WindowState, ThresholdKeepsOnlyAsciiDigitsTypedOrPasted) {
    auto* field = control<QLineEdit>("thresholdField");
    const std::pair<const char*, const char*> typed[] = {
        {"1a2", "12"}, {"-5", "5"}, {"3.5", "35"}, {"12 000", "12000"}, {"1234567", "1234567"}};
    for (const auto& [keys, kept] : typed) {
        field->clear();
        EXPECT_EQ(window->threshold, QString()) << "cleared, not reset to 0";
        // Typed one key at a time, so each rejected key is filtered as it arrives.
        QTest::keyClicks(field, QString::fromLatin1(keys));
        EXPECT_EQ(window->threshold, QString::fromLatin1(kept)) << keys;
        EXPECT_EQ(field->text(), QString::fromLatin1(kept)) << keys;
    }
    // A rejected character typed between digits leaves the cursor between them.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("12"));
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClicks(field, QStringLiteral("a3"));
    // The cursor sits between 1 and 2; the a is dropped and the 3 lands at the cursor, giving 132.
    EXPECT_EQ(window->threshold, QStringLiteral("132"));
    // Pasted through the clipboard, and set as a whole.
    field->clear();
    QApplication::clipboard()->setText(QStringLiteral("4 0-0x"));
    field->setFocus();
    QTest::keySequence(field, QKeySequence::Paste);
    EXPECT_EQ(window->threshold, QStringLiteral("400"));
    // A text set as a whole is filtered too: the non-ASCII digit and the space go.
    field->setText(QString::fromUtf8("7\u0663 8"));
    EXPECT_EQ(window->threshold, QStringLiteral("78"));
    // A value stored elsewhere passes the same filter.
    window->threshold = QStringLiteral("x9y");
    window->refresh();
    // refresh filters the stored value and writes 9 back to both the state and the field.
    EXPECT_EQ(window->threshold, QStringLiteral("9"));
    EXPECT_EQ(field->text(), QStringLiteral("9"));
}

TEST_F(WindowState, NameKeepsAtMost19CharactersDroppingFromTheEnd) {
    auto* field = control<QLineEdit>("nameField");
    const QString nineteen = QStringLiteral("abcdefghijklmnopqrs");

    field->setText(nineteen);
    field->end(false);
    QTest::keyClicks(field, QStringLiteral("t"));
    EXPECT_EQ(window->sensorNameNew, nineteen) << "a 20th character at the end goes";

    field->setCursorPosition(5);
    // Inserting at position 5 makes 20 characters; the last one, s, is dropped, and the X stays.
    QTest::keyClicks(field, QStringLiteral("X"));
    EXPECT_EQ(window->sensorNameNew, QStringLiteral("abcdeXfghijklmnopqr"))
        << "the last character goes, not the new one";

    field->clear();
    QApplication::clipboard()->setText(QStringLiteral("0123456789abcdefghijklmnopqrst"));
    field->setFocus();
    QTest::keySequence(field, QKeySequence::Paste);
    // Of the 30 pasted characters, the first 19 are kept.
    EXPECT_EQ(window->sensorNameNew, QStringLiteral("0123456789abcdefghi"));

    // The limit counts characters, not UTF-8 bytes, so all 19 two-byte characters are kept.
    const QString accented = QString::fromUtf8("\u00e9").repeated(19); // 38 bytes of UTF-8
    field->setText(accented);
    EXPECT_EQ(window->sensorNameNew, accented);
    const QString combined = QString::fromUtf8("e\u0301").repeated(21);
    field->setText(combined);
    // Twenty-one characters of two code points each are cut to 19 whole characters; the cut never
    // splits a base letter from its accent.
    EXPECT_EQ(window->sensorNameNew, QString::fromUtf8("e\u0301").repeated(19));

    // Stored by the window, as a connection does, with the name slot's zero bytes: the state
    // keeps them, the field shows the name without them.
    const QString padded = QString::fromStdString(std::string("Impact One\0\0\0\0\0\0\0\0\0\0", 20));
    window->sensorName = padded;
    window->sensorNameNew = padded;
    window->refresh();
    // sensorNameNew is cut to 19 characters, zeros included, leaving nine zeros; sensorName keeps
    // all 20.
    EXPECT_EQ(window->sensorNameNew, padded.left(19));
    EXPECT_EQ(window->sensorName, padded);
    EXPECT_EQ(field->text(), QStringLiteral("Impact One"));
    // A letter typed behind the visible name is kept.
    field->setFocus();
    field->end(false);
    QTest::keyClicks(field, QStringLiteral("s"));
    EXPECT_EQ(field->text(), QStringLiteral("Impact Ones"));
    // The typed s follows the visible name, and the stored new name no longer carries the zero
    // padding.
    EXPECT_EQ(window->sensorNameNew, QStringLiteral("Impact Ones"));

    // An empty field shows the sensor's name, without its padding, as its placeholder.
    field->clear();
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Impact One"));
}

TEST_F(WindowState, SensorTextsAreShownAsPlainText) {
    // Pointers to members let one loop set each text field in turn.
    QString ContentView::*const fields[] = {&ContentView::modelNumber, &ContentView::serialNumber,
                                            &ContentView::firmwareVersion, &ContentView::hardwareVersion};
    const char* const labels[] = {"modelNumberValue", "serialNumberValue", "firmwareVersionValue",
                                  "hardwareVersionValue"};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        auto* label = control<QLabel>(labels[i]);
        (*window).*fields[i] = QStringLiteral("BIG!");
        window->refresh();
        const int plainHeight = label->sizeHint().height();
        (*window).*fields[i] = QStringLiteral("<h1>BIG!");
        window->refresh();
        EXPECT_EQ(label->text(), QStringLiteral("<h1>BIG!")) << labels[i];
        // Rich text would draw <h1> as a taller heading; the same height as plain BIG!, with the
        // tag still in the text, shows the label is plain text.
        EXPECT_EQ(label->sizeHint().height(), plainHeight) << labels[i] << ": drawn as a heading";
    }
}

TEST_F(WindowState, CommandsFollowConnectionAndDownload) {
    const struct {
        bool connected;
        bool downloading;
        bool commands;
        bool download;
    } cases[] = {{false, false, false, false},
                 {true, false, true, true},
                 {true, true, false, true},
                 {false, true, false, false}};
    for (const auto& c : cases) {
        window->deviceConnected = c.connected;
        window->isDownloading = c.downloading;
        window->refresh();
        for (const char* name :
             {"startRecordingButton", "eraseMemoryButton", "settingButton", "setNameButton"}) {
            EXPECT_EQ(control<QPushButton>(name)->isEnabled(), c.commands)
                << name << c.connected << c.downloading;
        }
        EXPECT_EQ(control<QPushButton>("downloadButton")->isEnabled(), c.download);
        // Never disabled.
        for (const char* name : {"thresholdField", "frequencyPicker", "nameField", "messageEditor"}) {
            EXPECT_TRUE(control<QWidget>(name)->isEnabled()) << name;
        }
        EXPECT_EQ(control<QProgressBar>("progressBar")->isVisible(), c.downloading);
        EXPECT_EQ(control<QLabel>("percentageLabel")->isVisible(), c.downloading);
    }
    window->deviceConnected = true;
    window->refresh();
    EXPECT_EQ(control<QLabel>("connectionLabel")->text(), QStringLiteral("Connected"));
    EXPECT_EQ(control<QLabel>("connectionLabel")->toolTip(), QStringLiteral("Device is connected"));
}

TEST_F(WindowState, StatusBarFormatsVoltageAndProgress) {
    window->isDownloading = true;
    auto* bar = control<QProgressBar>("progressBar");
    // Installed before the loop, so the paint following each refresh is seen.
    const PaintedValue painted(bar);
    // The fill is drawn at every step the text shows, small steps included.
    const struct {
        double progress;
        const char* text;
        int bar;
    } cases[] = {{0.0, "0.0%", 0},      {0.123, "12.3%", 123}, {0.154, "15.4%", 154}, {0.1545, "15.4%", 154},
                 {0.155, "15.5%", 155}, {0.5, "50.0%", 500},   {1.0, "100.0%", 1000}, {1.5, "150.0%", 1000}};
    for (const auto& c : cases) {
        window->downloadProgress = c.progress;
        window->refresh();
        EXPECT_EQ(control<QLabel>("percentageLabel")->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(bar->value(), c.bar) << c.text;
        // The paint comes after refresh, so the test waits for it.
        EXPECT_TRUE(waitFor([&] { return painted.value == c.bar; }))
            << c.text << " painted " << painted.value;
    }
    // Two decimal places; 4.125f is an exact half and is shown as 4.13.
    const std::pair<float, const char*> voltages[] = {{3.7f, "3.70 V"}, {0.0f, "0.00 V"}, {4.125f, "4.13 V"}};
    for (const auto& [volts, text] : voltages) {
        window->batteryVoltage = volts;
        window->refresh();
        EXPECT_EQ(control<QLabel>("voltageLabel")->text(), QString::fromLatin1(text));
    }

    // Hidden at the end of a download, the progress keeps its room: nothing moves.
    QTest::qWait(1);
    const QRect voltageWhileDownloading = control<QLabel>("voltageLabel")->geometry();
    window->isDownloading = false;
    window->refresh();
    QTest::qWait(1);
    EXPECT_FALSE(control<QProgressBar>("progressBar")->isVisible());
    EXPECT_EQ(control<QLabel>("voltageLabel")->geometry(), voltageWhileDownloading);
}

TEST_F(WindowState, ProgressBarSitsInA150WideCellInsetOnItsTrailingEdge) {
    window->isDownloading = true;
    window->refresh();
    QTest::qWait(1);
    const auto* bar = control<QProgressBar>("progressBar");
    const QWidget* cell = bar->parentWidget();
    ASSERT_NE(cell, window.get());
    EXPECT_EQ(cell->width(), 150);
    // The 150-wide cell holds the bar at its origin, 145 wide, leaving 5 pixels on the trailing
    // edge.
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 145, cell->height()));
    // The status bar is inset on its left and right only: the cell spans the row from the
    // divider down to the window's own inset.
    const QFrame* divider = nullptr;
    // The last frame drawn as a horizontal line is taken as the divider.
    for (const QFrame* frame : window->findChildren<QFrame*>()) {
        if (frame->frameShape() == QFrame::HLine) {
            divider = frame;
        }
    }
    ASSERT_NE(divider, nullptr);
    // QRect::bottom is the last pixel row, so +1 is the row just below the divider: the cell has
    // no top inset.
    EXPECT_EQ(cell->geometry().top(), divider->geometry().bottom() + 1);
    // Five pixels from the cell's last row to the window's bottom edge: the window's own inset.
    EXPECT_EQ(window->height() - cell->geometry().bottom() - 1, 5);
}

// Neighbours in the window's horizontal stacks, left to right. Where the stack has no room to
// spare the gap between them is the style's; stacks of fixed-size widgets only may share out
// what is left over and widen it.
TEST_F(WindowState, HorizontalStacksKeepTheStylesGapBetweenNeighbours) {
    QTest::qWait(1);
    // On a miss it records a failure and returns the window itself, so the gap checks still run
    // rather than dereferencing null.
    const auto byText = [&](const char* text) -> const QWidget* {
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (label->text() == QString::fromLatin1(text)) {
                return label;
            }
        }
        ADD_FAILURE() << "no label " << text;
        return window.get();
    };
    // A group box's cell in the top row: the box's title sits in the box, which sits in the cell.
    const auto cellOf = [&](const char* title) { return byText(title)->parentWidget()->parentWidget(); };
    const auto named = [&](const char* name) -> const QWidget* { return control<QWidget>(name); };
    const QWidget* progressCell = named("progressBar")->parentWidget();
    const struct {
        const char* what;
        const QWidget* left;
        const QWidget* right;
        bool roomToSpare;
    } neighbours[] = {
        {"model number", byText("Model Number:"), named("modelNumberValue"), false},
        {"serial number", byText("Serial Number:"), named("serialNumberValue"), false},
        {"name title, name field", byText("Sensor Name:"), named("nameField"), false},
        {"name field, Set button", named("nameField"), named("setNameButton"), false},
        {"firmware version", byText("Firmware Version:"), named("firmwareVersionValue"), false},
        {"hardware version", byText("Hardware Version:"), named("hardwareVersionValue"), false},
        {"threshold", byText("Record Threshold"), named("thresholdField"), false},
        {"frequency", byText("Record Frequency"), named("frequencyPicker"), false},
        {"recording buttons", named("startRecordingButton"), named("downloadButton"), true},
        {"memory buttons", named("eraseMemoryButton"), named("settingButton"), true},
        {"top row boxes", cellOf("Configuration"), cellOf("Information"), true},
        {"progress bar, percentage", progressCell, named("percentageLabel"), false},
    };
    // The style's horizontal spacing, taken for this window, is the gap every neighbour pair must
    // keep.
    const int styleGap =
        window->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, window.get());
    ASSERT_GT(styleGap, 0);
    for (const auto& [what, left, right, roomToSpare] : neighbours) {
        // The gap is measured in window coordinates, from the pixel after left's right edge to
        // right's left edge; a left widget at x 10 with width 50 and a right widget at x 66 give a
        // gap of 6.
        const int gap = right->mapTo(window.get(), QPoint(0, 0)).x() -
                        (left->mapTo(window.get(), QPoint(0, 0)).x() + left->width());
        if (roomToSpare) {
            EXPECT_GE(gap, styleGap) << what;
            // Stacks with room to spare may widen the gap by up to 2 pixels when sharing out
            // leftover space.
            EXPECT_LE(gap, styleGap + 2) << what;
        } else {
            EXPECT_EQ(gap, styleGap) << what;
        }
    }
    // The sizes the window fixes stay as they were.
    EXPECT_EQ(named("setNameButton")->size(), QSize(50, 20));
    EXPECT_EQ(named("downloadButton")->size(), QSize(135, 30));
    EXPECT_EQ(cellOf("Information")->size(), QSize(300, 170));
    EXPECT_EQ(progressCell->width(), 150);
    EXPECT_EQ(window->width(), 620);
}

TEST_F(WindowState, OperatorEditsOfTheLogAreKept) {
    auto* editor = control<QPlainTextEdit>("messageEditor");
    window->message = QStringLiteral("first\r\nsecond\r\n");
    window->refresh();
    // The editor shows plain line breaks, while message keeps CRLF.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("first\nsecond\n"));

    // The operator deletes the first line; the next line is appended to what is left.
    QTextCursor cursor(editor->document());
    // Selecting down one line from the start covers first and its line break.
    cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // The operator's edit is written back to message with CRLF line ends.
    EXPECT_EQ(window->message, QStringLiteral("second\r\n"));
    window->message += QStringLiteral("third\r\n");
    window->refresh();
    // The new line is appended to what the operator left, not to the earlier log.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("second\nthird\n"));

    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("note"));
    QTest::keyClick(editor, Qt::Key_Return);
    // A typed Return is stored as CRLF as well.
    EXPECT_EQ(window->message, QStringLiteral("second\r\nthird\r\nnote\r\n"));
}

TEST_F(WindowState, SettingChangesNothing) {
    window->deviceConnected = true;
    window->refresh();
    const QString before = window->message;
    // Clicking Setting leaves both the log and the connection state unchanged.
    control<QPushButton>("settingButton")->click();
    EXPECT_EQ(window->message, before);
    EXPECT_TRUE(window->deviceConnected);
}

} // namespace
