/*
 * Tests the main window's sensor commands through its buttons against a simulated sensor: start
 * recording, erase memory and rename. Each command is checked for what reaches the sensor, whether
 * a confirmation is asked first, and what the window's message log gains on success, refusal or a
 * lost reply. The `prompts` test double answers the confirmations and records their titles and
 * messages.
 */
#include "WindowFixture.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

using Commands = WindowFixture;

const QString kWarning = QStringLiteral("This will erase all the data. Do you want to continue?");

// Each case pairs a threshold text and a frequency selection with what the sensor must store.
// "065535" becomes 65535, an empty text becomes 0, and the selection is sent unchanged as the
// frequency.
TEST_F(Commands, StartRecordingSendsTheSelectionAndThresholdAfterContinue) {
    const struct {
        const char* threshold;
        std::uint16_t selection, frequencySent, thresholdSent;
    } cases[] = {
        {"500", 1000, 1000, 500}, {"", 500, 500, 0}, {"065535", 100, 100, 65535}, {"9", 4000, 4000, 9}};
    const auto channel = connectSensor();
    bool flagWhileAsking = false;
    // The hook runs while the confirmation is open, so it records whether the alert flag was set
    // during the prompt; after the click, the flag must be cleared again.
    prompts->whileConfirming = [&] { flagWhileAsking = window->showingRecordingAlert; };
    for (const auto& c : cases) {
        window->threshold = QString::fromLatin1(c.threshold);
        window->frequencySelection = c.selection;
        window->message.clear();
        // refresh() runs after the fields are set, before each click.
        window->refresh();
        control<QPushButton>("startRecordingButton")->click();
        EXPECT_TRUE(flagWhileAsking);
        EXPECT_FALSE(window->showingRecordingAlert);
        EXPECT_EQ(channel->sensor().contents().frequency, c.frequencySent) << c.threshold;
        EXPECT_EQ(channel->sensor().contents().threshold, c.thresholdSent) << c.threshold;
        EXPECT_EQ(window->message,
                  QStringLiteral(
                      "Sensor was set to record mode.\r\nDisconnect the sensor to start recording.\r\n"));
    }
    // All four clicks ask the same question, so only the first recorded prompt is checked.
    EXPECT_EQ(prompts->confirmationTitles.constFirst(), QStringLiteral("Start Recording"));
    EXPECT_EQ(prompts->confirmationMessages.constFirst(), kWarning);
}

TEST_F(Commands, CancelSendsNothingAndAsksAgainNextTime) {
    const auto channel = connectSensor();
    // With confirmations declined, every click must return without writing to the channel and
    // without leaving an alert flag set.
    prompts->continueConfirmations = false;
    const auto sent = channel->sendCount();
    for (const char* button : {"startRecordingButton", "eraseMemoryButton", "startRecordingButton"}) {
        control<QPushButton>(button)->click();
        EXPECT_FALSE(window->showingRecordingAlert);
        EXPECT_FALSE(window->showingEraseAlert);
    }
    // Asking again each time shows that a cancel is not remembered between clicks.
    EXPECT_EQ(prompts->confirmationTitles,
              QStringList({QStringLiteral("Start Recording"), QStringLiteral("Erase memory"),
                           QStringLiteral("Start Recording")}));
    EXPECT_EQ(channel->sendCount(), sent);
    EXPECT_TRUE(window->message.isEmpty());
}

TEST_F(Commands, FailedOrRefusedRecordingIsLoggedOnce) {
    const auto channel = connectSensor();
    window->threshold = QStringLiteral("70000");
    window->refresh();
    control<QPushButton>("startRecordingButton")->click();
    // 70000 does not fit in 16 bits, so the window logs a refusal instead of sending an "AT"
    // request.
    EXPECT_EQ(requestsOf(channel->sensor(), "AT"), 0u) << "a threshold above 16 bits is not sent";
    EXPECT_EQ(window->message,
              QStringLiteral(
                  "The threshold 70000 is larger than 65535; the sensor was not set to record mode.\r\n"));

    window->message.clear();
    window->threshold = QStringLiteral("10");
    // An acceptance byte of 'f' makes the sensor refuse, and the window logs the failure once.
    channel->sensor().setFaults(fault(&SimulatedSensor::Faults::ackByte, 'f'));
    control<QPushButton>("startRecordingButton")->click();
    EXPECT_EQ(window->message, QStringLiteral("Cannot set sensor to record mode.\r\n"));
}

TEST_F(Commands, EraseLogsItsOutcome) {
    const auto channel = connectSensor();
    bool flagWhileAsking = false;
    prompts->whileConfirming = [&] { flagWhileAsking = window->showingEraseAlert; };
    control<QPushButton>("eraseMemoryButton")->click();
    EXPECT_TRUE(flagWhileAsking);
    EXPECT_FALSE(window->showingEraseAlert);
    EXPECT_EQ(prompts->confirmationMessages.constFirst(), kWarning);
    EXPECT_EQ(requestsOf(channel->sensor(), "ET"), 1u);
    EXPECT_EQ(window->message, QStringLiteral("Sensor memory was erased.\r\n"));

    // The erase reply is dropped, so the failure line is appended after the earlier success line.
    channel->sensor().setFaults(fault(&SimulatedSensor::Faults::dropNextReplies, 1));
    control<QPushButton>("eraseMemoryButton")->click();
    EXPECT_EQ(window->message, QStringLiteral("Sensor memory was erased.\r\nCan't erase memeory.\r\n"));
}

TEST_F(Commands, RenameSendsTheNameFieldAndLogsOnlyAFailure) {
    const auto channel = connectSensor();
    const QString readName = window->sensorName;
    auto* field = control<QLineEdit>("nameField");
    field->setText(QStringLiteral("Crate 7"));
    control<QPushButton>("setNameButton")->click();
    const auto name = channel->sensor().contents().name;
    // Only the first seven bytes of the sensor's name slot are compared, which is the length of
    // "Crate 7".
    EXPECT_EQ(std::string(name.begin(), name.begin() + 7), "Crate 7");
    // The window's shown name stays the one read at connection; only the name field is sent.
    EXPECT_EQ(window->sensorName, readName);

    EXPECT_TRUE(window->message.isEmpty());

    channel->sensor().setFaults(fault(&SimulatedSensor::Faults::dropNextReplies, 1));
    control<QPushButton>("setNameButton")->click();
    EXPECT_EQ(window->message, QStringLiteral("Can't set sensor name.\r\n"));
}

TEST_F(Commands, WithoutASensorNothingIsSent) {
    const auto channel = connectSensor();
    detach("usb-1");
    ASSERT_TRUE(waitFor([&] { return window->attachedDevices().empty(); }));
    const auto sent = channel->sendCount();
    // The commands are called directly rather than through buttons, so nothing in the UI stops
    // them; with no sensor listed, none may write to the channel or log anything.
    window->startRecording();
    window->eraseMemory();
    window->setSensorName();
    EXPECT_EQ(channel->sendCount(), sent);
    EXPECT_TRUE(window->message.isEmpty());
}

} // namespace
