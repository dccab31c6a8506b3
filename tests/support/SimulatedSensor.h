#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The device side of the sensor's whole command set, with stored information, recording
// settings, name, battery voltage and a memory of impacts, and faults to inject. It turns one
// output report into the input report the sensor answers with; a channel carries both.
class SimulatedSensor {
public:
    static constexpr std::size_t kReportSize = 64;
    static constexpr std::size_t kRecordsPerPacket = 4; // all that fits a 64-byte report

    // One stored sample record as the sensor keeps it.
    struct Record {
        std::uint16_t impactIndex = 0;
        std::uint16_t overRange = 0;
        std::uint32_t sampleCounter = 0; // sample periods since the start time
        float squaredAccel = 0.0f;       // g squared
    };

    struct Contents {
        std::uint16_t memorySize = 4096;
        std::uint16_t diameterTenths = 300;
        std::uint16_t weightTenths = 123;
        std::uint16_t maxAcceleration = 200;
        std::uint16_t maxFrequency = 10000;
        std::array<std::uint8_t, 2> firmware{1, 10};
        std::array<std::uint8_t, 2> hardware{2, 0};
        std::array<std::uint8_t, 8> modelNumber{'V', 'S', 'K', '-', '2', '0', '0', 0};
        std::array<std::uint8_t, 8> serialNumber{'S', 'N', '0', '0', '4', '2', 0, 0};
        std::array<std::uint8_t, 20> name{'I', 'm', 'p', 'a', 'c', 't', ' ', 'O', 'n', 'e'};
        std::uint16_t batteryCentivolts = 370;
        // Recording settings, as the last "AT" left them.
        std::uint32_t startSeconds = 1700000000;
        std::uint32_t startNanoseconds = 500000000;
        std::uint16_t frequency = 1000;
        std::uint16_t threshold = 50;
        std::vector<Record> records;
        std::map<std::uint8_t, bool> switches; // "IV" setting codes and their state
    };

    struct Faults {
        std::size_t dropNextReplies = 0;                // that many requests go unanswered
        std::size_t dropOneReplyIn = 0;                 // every n-th request goes unanswered; 0: none
        std::optional<std::uint8_t> ackByte{};          // sent instead of 't'
        std::optional<std::size_t> truncateRepliesTo{}; // input report bytes kept of each reply
        bool nanSamples = false;                        // data packets carry NaN squared accelerations
        bool overAnnouncedPackets = false;              // data packets announce more records than they hold
        std::chrono::microseconds latency{0};           // each reply arrives this much after the request
        bool holdReplies = false;                       // replies wait, unsent, until the test releases them
    };

    Contents contents() const;
    void setContents(Contents contents);
    Faults faults() const;
    void setFaults(Faults faults);

    // Fills the memory with `impacts` impacts of `samplesPerImpact` samples each.
    void storeImpacts(std::size_t impacts, std::size_t samplesPerImpact);

    // The input report that answers `report`, or nullopt when the sensor keeps silent.
    std::optional<std::vector<std::uint8_t>> answer(std::uint8_t reportId,
                                                    std::span<const std::uint8_t> report);

    // Every output report received, in order, with its report id in front.
    std::vector<std::vector<std::uint8_t>> received() const;
    void clearReceived();
    // Whether received reports are kept (the default); a long benchmark run turns it off.
    void keepReceived(bool keep);

private:
    std::vector<std::uint8_t> reply(char letter, std::span<const std::uint8_t> payload) const;
    std::vector<std::uint8_t> dataPacket();

    mutable std::mutex mutex_; //!< Guards every field below
    Contents contents_;
    Faults faults_;
    std::size_t cursor_ = 0; // next record a data packet sends
    std::size_t requestsSeen_ = 0;
    std::vector<std::vector<std::uint8_t>> received_;
    bool keepReceived_ = true;
};
