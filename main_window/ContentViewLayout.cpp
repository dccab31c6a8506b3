/*
 * Builds the window's widget tree: a Configuration box and an Information box side by side, the
 * message log below them, then a divider and a status bar. connectControls routes each control's
 * signal into a state field followed by refresh(), or into a command. updateControls pushes the
 * state back into the controls, writing a text only when it differs. Because the fields compare
 * their new text with the state before storing it, this two-way path settles after one round.
 * buildLayout must run before the other two, since it creates controls_.
 */
#include "ContentViewControls.h"

#include "IconFactory.h"
#include "MessageEditor.h"
#include "TitledBox.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The window's fixed width; the height comes from the layout's sizeHint at the end of buildLayout.
constexpr int kContentWidth = 620;
constexpr int kInset = 5;
// For example, 42.3% fills 423 of the 1000 steps.
constexpr int kProgressSteps = 1000; // tenths of a percent, as the percentage text shows

// The pressed and disabled rules give feedback that a borderless white button would otherwise
// lack.
const QString kWhiteButtonStyle =
    QStringLiteral("QPushButton { background-color: white; border: none; border-radius: 5px; padding: 0px; }"
                   "QPushButton:pressed { background-color: #e4e4e4; }"
                   "QPushButton:disabled { color: #a8a8a8; }");

// A plain button drawn as its white rounded background with the icon and title on it.
QPushButton* whiteButton(const QString& symbolName, const QString& title, const QString& toolTip, QSize size,
                         const QString& objectName) {
    auto* button = new QPushButton(title);
    if (!symbolName.isEmpty()) {
        // An empty symbol name, as the Set button passes, leaves the button with a title and no
        // icon.
        button->setIcon(symbolIcon(symbolName));
    }
    button->setObjectName(objectName);
    button->setFixedSize(size);
    button->setStyleSheet(kWhiteButtonStyle);
    button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A title-only label in a cell of a fixed width, the label at the cell's leading edge.
QLabel* cellLabel(const QString& title, int width, QMargins inset) {
    auto* label = new QLabel(title);
    label->setFixedWidth(width);
    label->setContentsMargins(inset);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    return label;
}

// A box inset on every edge and centred in a cell of a fixed size.
QWidget* fixedCell(QWidget* box, QSize size) {
    // The cell's size is fixed and the box is inset by kInset on every side, so a 300 by 170 cell
    // holds a 290 by 160 box.
    auto* cell = new QWidget;
    cell->setFixedSize(size);
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(kInset, kInset, kInset, kInset);
    layout->addWidget(box);
    return cell;
}

// A horizontal stack with the style's own gap between neighbours. A nested stack without a
// spacing of its own takes that of the column around it, which is no gap at all in the window's
// columns.
QHBoxLayout* horizontalStack(const QWidget& styled) {
    const QStyle* style = styled.style();
    // A negative metric means the style spaces controls by their kind; that case is handled below.
    int spacing = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &styled);
    if (spacing < 0) {
        // A style that spaces controls by their kind: its gap between two plain widgets.
        spacing = std::max(0, style->layoutSpacing(QSizePolicy::DefaultType, QSizePolicy::DefaultType,
                                                   Qt::Horizontal, nullptr, &styled));
    }
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* row(const QWidget& styled, std::initializer_list<QWidget*> widgets) {
    auto* layout = horizontalStack(styled);
    for (QWidget* widget : widgets) {
        // Centred vertically, so controls of different heights line up in a row.
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    }
    return layout;
}

// The filters only drop characters, so a cursor behind the first change moves back by as many
// characters as were dropped: typing a rejected character leaves the cursor where it was.
void setTextKeepingCursor(QLineEdit* field, const QString& text) {
    const QString shown = field->text();
    if (shown == text) {
        return;
    }
    // For example, the field shows "12a3" with the cursor at 3 after typing the 'a', and the
    // filtered text is "123". The texts agree for 2 characters, the cursor is past that point, and
    // it moves back 4 - 3 = 1 to sit between "12" and "3".
    qsizetype cursor = field->cursorPosition();
    const qsizetype unchanged =
        std::mismatch(shown.begin(), shown.end(), text.begin(), text.end()).first - shown.begin();
    if (cursor > unchanged) {
        cursor -= shown.size() - text.size();
    }
    field->setText(text);
    // Clamped so the cursor is never placed outside the new text.
    field->setCursorPosition(static_cast<int>(std::clamp<qsizetype>(cursor, 0, text.size())));
}

// Skipping an identical text avoids a relayout and repaint on every refresh.
void setText(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}

// The sensor pads its text fields with zero bytes, which are kept in the state but would be
// drawn as boxes.
QString withoutPadding(QString text) {
    // Every zero byte is removed, inner ones included, and only for display; the fields themselves
    // keep them.
    return text.remove(QChar(u'\0'));
}

// The name as the operator edits it: the padding behind it would hold the cursor's room, so that
// a letter typed after the visible name would be the one the name filter drops.
QString withoutTrailingPadding(const QString& name) {
    // Only trailing zeros are cut: "ab\0\0" becomes "ab", but "a\0b" is kept as it is.
    qsizetype end = name.size();
    while (end > 0 && name[end - 1] == QChar(u'\0')) {
        --end;
    }
    return name.left(end);
}

void retainRoomWhenHidden(QWidget* widget) {
    // Hidden widgets keep their room, so showing or hiding the progress bar and percentage does
    // not shift the status bar.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

} // namespace

void ContentView::buildLayout() {
    controls_ = std::make_unique<Controls>();
    Controls& c = *controls_;

    // Configuration box.
    auto* configuration = new TitledBox(QStringLiteral("Configuration"), QStringLiteral("gearshape.2"));
    c.thresholdField = new QLineEdit;
    c.thresholdField->setObjectName(QStringLiteral("thresholdField"));
    c.thresholdField->setPlaceholderText(QStringLiteral("0"));
    c.thresholdField->setAlignment(Qt::AlignLeading);
    c.thresholdField->setToolTip(QStringLiteral("Impacts larger than the threshold will be recorded"));
    c.frequencyPicker = new QComboBox;
    c.frequencyPicker->setObjectName(QStringLiteral("frequencyPicker"));
    c.frequencyPicker->setToolTip(QStringLiteral("Select recording frequency"));
    c.startRecordingButton = whiteButton(QStringLiteral("record.circle"), QStringLiteral("Start Recording"),
                                         QStringLiteral("Click to start recording"), {135, 30},
                                         QStringLiteral("startRecordingButton"));
    // The first title comes from downloadButtonText; later titles are set by updateControls.
    c.downloadButton = whiteButton(QStringLiteral("arrow.down.square"), downloadButtonText,
                                   QStringLiteral("Download data from the sensor"), {135, 30},
                                   QStringLiteral("downloadButton"));
    c.eraseMemoryButton =
        whiteButton(QStringLiteral("trash"), QStringLiteral("Erase Memory"),
                    QStringLiteral("Erase sensor memory"), {135, 30}, QStringLiteral("eraseMemoryButton"));
    c.settingButton =
        whiteButton(QStringLiteral("gearshape"), QStringLiteral("Setting"),
                    QStringLiteral("Configure sensor settings"), {135, 30}, QStringLiteral("settingButton"));
    const QMargins labelInset(kInset, kInset, kInset, kInset);
    auto* configurationRows = new QVBoxLayout(configuration->panel());
    configurationRows->setContentsMargins(4, 2, 4, 4);
    configurationRows->setSpacing(2);
    // Each row takes its spacing from this window's style, not from the column it sits in.
    configurationRows->addLayout(
        row(*this, {cellLabel(QStringLiteral("Record Threshold"), 130, labelInset), c.thresholdField}));
    configurationRows->addLayout(
        row(*this, {cellLabel(QStringLiteral("Record Frequency"), 130, labelInset), c.frequencyPicker}));
    configurationRows->addLayout(row(*this, {c.startRecordingButton, c.downloadButton}));
    configurationRows->addLayout(row(*this, {c.eraseMemoryButton, c.settingButton}));

    // Information box.
    auto* information = new TitledBox(QStringLiteral("Information"), QStringLiteral("info.circle"));
    // The value labels expand to take the rest of their row after the fixed-width title.
    const auto valueLabel = [](const QString& objectName) {
        auto* label = new QLabel;
        label->setObjectName(objectName);
        // The sensor's texts are shown as they are, never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        return label;
    };
    c.modelNumberValue = valueLabel(QStringLiteral("modelNumberValue"));
    c.serialNumberValue = valueLabel(QStringLiteral("serialNumberValue"));
    c.firmwareVersionValue = valueLabel(QStringLiteral("firmwareVersionValue"));
    c.hardwareVersionValue = valueLabel(QStringLiteral("hardwareVersionValue"));
    c.nameField = new QLineEdit;
    c.nameField->setObjectName(QStringLiteral("nameField"));
    c.nameField->setToolTip(QStringLiteral("Maximum 20 letters"));
    c.setNameButton = whiteButton(QString(), QStringLiteral("Set"), QStringLiteral("Change sensor name"),
                                  {50, 20}, QStringLiteral("setNameButton"));
    const QMargins titleInset(0, 0, 0, kInset);
    // Titles are 115 wide with a bottom inset only, so the values line up in one column.
    const auto title = [&](const char* text) {
        return cellLabel(QString::fromLatin1(text), 115, titleInset);
    };
    auto* informationRows = new QVBoxLayout(information->panel());
    informationRows->setContentsMargins(6, 4, 6, 4);
    informationRows->setSpacing(0);
    informationRows->addLayout(row(*this, {title("Model Number:"), c.modelNumberValue}));
    informationRows->addLayout(row(*this, {title("Serial Number:"), c.serialNumberValue}));
    informationRows->addLayout(row(*this, {title("Sensor Name:"), c.nameField, c.setNameButton}));
    informationRows->addLayout(row(*this, {title("Firmware Version:"), c.firmwareVersionValue}));
    informationRows->addLayout(row(*this, {title("Hardware Version:"), c.hardwareVersionValue}));

    auto* topRow = horizontalStack(*this);
    topRow->setContentsMargins(0, 0, 0, 0);
    // Both boxes get the same fixed 300 by 170 cell, so they stay the same size whatever their
    // contents.
    topRow->addWidget(fixedCell(configuration, {300, 170}), 0, Qt::AlignVCenter);
    topRow->addWidget(fixedCell(information, {300, 170}), 0, Qt::AlignVCenter);

    // Message box.
    auto* messageBox = new TitledBox(QStringLiteral("Message"), QStringLiteral("text.bubble"));
    c.messageEditor = new MessageEditor;
    c.messageEditor->setObjectName(QStringLiteral("messageEditor"));
    // The editor's fixed 165-pixel height, inside a band fixed at 200, keeps the window height the
    // same however long the log grows.
    c.messageEditor->setFixedHeight(165);
    c.messageEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    c.messageEditor->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background-color: #d8d8d8; border: none; border-radius: 3px; }"));
    auto* messageLayout = new QVBoxLayout(messageBox->panel());
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->addWidget(c.messageEditor);
    auto* messageBand = new QWidget;
    messageBand->setFixedHeight(200);
    auto* messageBandLayout = new QVBoxLayout(messageBand);
    messageBandLayout->setContentsMargins(kInset, kInset, kInset, kInset);
    messageBandLayout->addWidget(messageBox, 0, Qt::AlignTop);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    // Status bar.
    c.connectionLabel = new QLabel;
    c.connectionLabel->setObjectName(QStringLiteral("connectionLabel"));
    c.connectionLabel->setContentsMargins(kInset, 0, 0, 0);
    c.voltageLabel = new QLabel;
    c.voltageLabel->setObjectName(QStringLiteral("voltageLabel"));
    c.voltageLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    c.voltageLabel->setToolTip(QStringLiteral("Battery voltage"));
    c.progressBar = new QProgressBar;
    c.progressBar->setObjectName(QStringLiteral("progressBar"));
    c.progressBar->setRange(0, kProgressSteps);
    c.progressBar->setTextVisible(false);
    // The bar and the room on its trailing edge share one cell 150 wide.
    auto* progressCell = new QWidget;
    progressCell->setFixedWidth(150);
    auto* progressCellLayout = new QHBoxLayout(progressCell);
    progressCellLayout->setContentsMargins(0, 0, kInset, 0);
    progressCellLayout->addWidget(c.progressBar);
    c.percentageLabel = new QLabel;
    c.percentageLabel->setObjectName(QStringLiteral("percentageLabel"));
    // The label is as wide as "100.0%", so its width does not change as the digits do.
    c.percentageLabel->setMinimumWidth(
        c.percentageLabel->fontMetrics().horizontalAdvance(QStringLiteral("100.0%")));
    retainRoomWhenHidden(c.progressBar);
    retainRoomWhenHidden(c.percentageLabel);
    auto* statusBar = horizontalStack(*this);
    statusBar->setContentsMargins(kInset, 0, kInset, 0);
    statusBar->addWidget(c.connectionLabel);
    // Equal stretches on both sides keep the voltage label centred between the connection label
    // and the progress cell.
    statusBar->addStretch(1);
    statusBar->addWidget(c.voltageLabel, 1);
    statusBar->addStretch(1);
    statusBar->addWidget(new QLabel);
    statusBar->addWidget(progressCell);
    statusBar->addWidget(c.percentageLabel);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(kInset, kInset, kInset, kInset);
    root->setSpacing(0);
    root->addLayout(topRow);
    root->addWidget(messageBand);
    root->addWidget(divider);
    root->addLayout(statusBar);
    // The width is fixed at 620 and the height at whatever the finished layout asks for, so the
    // window cannot be resized.
    setFixedSize(kContentWidth, sizeHint().height());
}

void ContentView::connectControls() {
    Controls& c = *controls_;
    // Programmatic setText from updateControls also emits textChanged; the filtered text then
    // equals threshold, so no second refresh follows.
    connect(c.thresholdField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text != threshold) {
            threshold = text;
            refresh();
        }
    });
    // activated fires only on the user's choice, not on the setCurrentIndex in updateControls;
    // each item's data holds the frequency value.
    connect(c.frequencyPicker, &QComboBox::activated, this, [this](int index) {
        frequencySelection = static_cast<std::uint16_t>(controls_->frequencyPicker->itemData(index).toUInt());
        refresh();
    });
    // The flag is raised while the confirmation is open, and the command runs only if the operator
    // agrees.
    connect(c.startRecordingButton, &QPushButton::clicked, this, [this] {
        confirmThenRun(&ContentView::showingRecordingAlert, QStringLiteral("Start Recording"),
                       &ContentView::startRecording);
    });
    connect(c.downloadButton, &QPushButton::clicked, this, [this] { downloadData(); });
    connect(c.eraseMemoryButton, &QPushButton::clicked, this, [this] {
        confirmThenRun(&ContentView::showingEraseAlert, QStringLiteral("Erase memory"),
                       &ContentView::eraseMemory);
    });
    connect(c.settingButton, &QPushButton::clicked, this, [this] { setting(); });
    connect(c.nameField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Showing the received name without its padding is no edit: the state keeps the padding.
        if (text != withoutTrailingPadding(sensorNameNew)) {
            sensorNameNew = text;
            refresh();
        }
    });
    connect(c.setNameButton, &QPushButton::clicked, this, [this] { setSensorName(); });
    // The editor's log text replaces message as a whole.
    connect(c.messageEditor, &MessageEditor::logEdited, this, [this](const QString& log) {
        message = log;
        refresh();
    });
}

void ContentView::updateControls() {
    Controls& c = *controls_;
    setTextKeepingCursor(c.thresholdField, threshold);

    // maxFrequencyIndex + 1 entries, clamped to the list's size: -1 gives none, 4 gives five, and
    // anything from 6 up gives all seven.
    const auto offered =
        std::clamp<qsizetype>(maxFrequencyIndex + 1, 0, static_cast<qsizetype>(frequencyArray.size()));
    // The picker is rebuilt only when the count changes, so a refresh does not clear the user's
    // open choice.
    if (offered != c.pickerEntries) {
        c.frequencyPicker->clear();
        for (qsizetype i = 0; i < offered; ++i) {
            const Frequency& entry = frequencyArray[static_cast<std::size_t>(i)];
            c.frequencyPicker->addItem(entry.name, QVariant::fromValue(entry.value));
        }
        c.pickerEntries = offered;
    }
    // findData returns -1 when the selection is not among the offered entries, for example 10000
    // with five offered, which leaves the picker with no current item.
    c.frequencyPicker->setCurrentIndex(c.frequencyPicker->findData(QVariant::fromValue(frequencySelection)));

    // The download button stays enabled during a download, since it then serves as the stop
    // button.
    const bool commandsEnabled = deviceConnected && !isDownloading;
    c.startRecordingButton->setEnabled(commandsEnabled);
    c.downloadButton->setEnabled(deviceConnected);
    c.downloadButton->setText(downloadButtonText);
    c.eraseMemoryButton->setEnabled(commandsEnabled);
    c.settingButton->setEnabled(commandsEnabled);

    setText(c.modelNumberValue, withoutPadding(modelNumber));
    setText(c.serialNumberValue, withoutPadding(serialNumber));
    // The name read from the sensor shows as the placeholder when the field is emptied.
    c.nameField->setPlaceholderText(withoutTrailingPadding(sensorName));
    setTextKeepingCursor(c.nameField, withoutTrailingPadding(sensorNameNew));
    c.setNameButton->setEnabled(commandsEnabled);
    setText(c.firmwareVersionValue, withoutPadding(firmwareVersion));
    setText(c.hardwareVersionValue, withoutPadding(hardwareVersion));

    c.messageEditor->showLog(message);

    const QString connection = deviceConnected ? QStringLiteral("connected") : QStringLiteral("disconnected");
    setText(c.connectionLabel,
            deviceConnected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"));
    c.connectionLabel->setToolTip(QStringLiteral("Device is ") + connection);
    // For example, a reading of 3.7 shows as "3.70 V", and a failed read shows as "0.00 V".
    setText(c.voltageLabel, QString::asprintf("%.2f V", static_cast<double>(batteryVoltage)));
    // For example, a progress of 0.4237 gives "42.4".
    const QString percentage = QString::asprintf("%.1f", downloadProgress * 100.0);
    setText(c.percentageLabel, percentage + QLatin1Char('%'));
    // The fill is taken from the text itself, so that both show the same tenth of a percent.
    const int filled =
        static_cast<int>(std::lround(std::clamp(percentage.toDouble(), 0.0, 100.0) * kProgressSteps / 100.0));
    if (c.progressBar->value() != filled) {
        c.progressBar->setValue(filled);
        // QProgressBar repaints itself only for a step as wide as a chunk of its style, which
        // left the fill up to several points behind the text.
        c.progressBar->update();
    }
    // The progress bar and percentage are shown only while downloading; their room stays reserved
    // when hidden.
    c.progressBar->setVisible(isDownloading);
    c.percentageLabel->setVisible(isDownloading);
}
