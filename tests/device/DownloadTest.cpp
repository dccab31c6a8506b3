/*
 * Drives a download against a SensorRig, which connects a VeskDevice to a SimulatedSensor through
 * a channel. The tests call getDataHeader and then downloadData, and check the samples that land
 * in device.datalist, the request bytes the sensor received, and the analysis and file save that
 * follow. Tests shape each exchange by calling rig.inject or rig.apply before the device call. The
 * Download fixture's run repeats the header-then-packets sequence and tallies it in an Outcome.
 * expectedSamples rebuilds from the sensor's stored contents what each decoded sample must be, and
 * sameSamples compares exactly.
 */
#include "DataTextFile.h"
#include "SensorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Every packet request after the header must equal these bytes. BringsEveryRecordInOrder checks
// requests 1 onward against it.
const Bytes kPacketRequest{0x00, 0x21, 0x44, 0x54, 0x00, 0x01, 0x01, 0x23};

// The samples a download must bring for the sensor's records.
std::vector<AccelData> expectedSamples(const SimulatedSensor::Contents& c, std::size_t count) {
    // Seconds plus nanoseconds as one double: for example 1700000000 and 500000000 give
    // 1700000000.5.
    const double start = static_cast<double>(c.startSeconds) + static_cast<double>(c.startNanoseconds) / 1e9;
    std::vector<AccelData> samples;
    // Takes the first `count` records in stored order, which is the order the download appends
    // them, so `count` must not exceed c.records.size().
    for (std::size_t i = 0; i < count; ++i) {
        const SimulatedSensor::Record& r = c.records[i];
        samples.push_back(AccelData{
            .impact_index = r.impactIndex,
            .over_range = r.overRange,
            .time_stamp = start + static_cast<double>(r.sampleCounter) / static_cast<double>(c.frequency),
            .accel = static_cast<double>(std::sqrt(r.squaredAccel)),
        });
    }
    return samples;
}

bool sameSamples(const std::vector<AccelData>& a, const std::vector<AccelData>& b) {
    // The four-iterator std::equal also demands equal sizes. A NaN field never compares equal, so
    // any sample holding NaN fails the match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const AccelData& x, const AccelData& y) {
        return x.impact_index == y.impact_index && x.over_range == y.over_range &&
               x.time_stamp == y.time_stamp && x.accel == y.accel;
    });
}

class Download : public ::testing::Test {
protected:
    explicit Download(SensorTiming timing = testTiming()) : rig(std::move(timing)) {}

    // announced is the header's count, received sums the records of accepted packets, and packets
    // counts every request including the failing or empty last one. lastPacketAccepted stays true
    // when no packet was requested.
    struct Outcome {
        std::uint32_t announced = 0;
        std::size_t received = 0;
        std::size_t packets = 0;
        bool lastPacketAccepted = true;
    };

    // The download as the main window drives it: the header, then packets until one fails or
    // holds no record; `beforePacket` runs ahead of each packet request.
    Outcome run(const std::function<void(std::size_t packet)>& beforePacket = {}) {
        Outcome outcome;
        double start = 0.0;
        std::uint16_t frequency = 0;
        // The return value is not used here; a failed header shows as announced staying 0, because
        // a failed getDataHeader zeroes its outputs.
        device.getDataHeader(outcome.announced, start, frequency);
        if (outcome.announced == 0) {
            return outcome;
        }
        for (;;) {
            if (beforePacket) {
                beforePacket(outcome.packets);
            }
            // Primed with 99 so that a refused packet is seen to reset the count to 0 rather than
            // leave it untouched.
            std::uint16_t records = 99;
            outcome.lastPacketAccepted = device.downloadData(start, frequency, records);
            ++outcome.packets;
            if (!outcome.lastPacketAccepted) {
                EXPECT_EQ(records, 0);
                return outcome;
            }
            // An accepted packet with zero records is the normal end. For example, 45 records at
            // four per packet take 11 full packets, one packet of one record and one empty packet.
            if (records == 0) {
                return outcome;
            }
            outcome.received += records;
        }
    }

    SensorRig rig;
    VeskDevice& device = *rig.device;
    SimulatedSensor& sensor = *rig.sensor;
};

// Every reply comes from the channel's own thread, which a loaded machine may bring late.
class DownloadFromTheChannelsThread : public Download {
protected:
    // Switches the rig to kReplyComesWait timing, so that each reply is delivered from the
    // channel's own thread.
    DownloadFromTheChannelsThread() : Download(testTiming(kReplyComesWait)) {}
};

TEST_F(Download, HeaderGivesCountStartTimeAndFrequency) {
    sensor.storeImpacts(3, 10);
    std::uint32_t count = 0;
    double start = 0.0;
    std::uint16_t frequency = 0;
    ASSERT_TRUE(device.getDataHeader(count, start, frequency));
    EXPECT_EQ(count, 30u);
    EXPECT_EQ(start, 1700000000.5);
    EXPECT_EQ(frequency, 1000);
    const Bytes request = sensor.received().back();
    ASSERT_EQ(request.size(), 65u); // a 64-byte report
    // Only the first 8 of the 65 bytes are compared; they differ from kPacketRequest only at index
    // 6.
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 8),
              (Bytes{0x00, 0x21, 0x44, 0x54, 0x00, 0x01, 0x00, 0x23}));
}

TEST_F(Download, FailedHeaderGivesZerosAndRequestsNoPacket) {
    sensor.storeImpacts(3, 10);
    // Each case pairs a trace label with the faults rig.apply sets up; the last case also passes
    // false as a third member.
    const ExchangeFault cases[] = {
        {"no reply", {.dropNextReplies = 1}},
        {"refused", {.ackByte = 'T'}},
        {"19 bytes handed over", {.truncateRepliesTo = 18}},
        {"not connected", {}, false},
    };
    for (const ExchangeFault& c : cases) {
        SCOPED_TRACE(c.what);
        rig.apply(c);
        // Set to a nonzero value first, so that the check below shows a failed header resets it to
        // 0.
        device.downloadCount = 5;
        const std::size_t sentBefore = rig.channel->sendCount();
        const Outcome outcome = run();
        EXPECT_EQ(outcome.announced, 0u);
        EXPECT_EQ(outcome.packets, 0u);
        EXPECT_EQ(device.downloadCount, 0);
        // At most the header request goes out; no packet request may follow a failed header.
        EXPECT_LE(rig.channel->sendCount() - sentBefore, 1u);
        std::uint32_t count = 1;
        double start = 1.0;
        std::uint16_t frequency = 1;
        // The faults are applied again so that the direct call meets the same fault. The outputs
        // are primed nonzero to show that a failure writes 0 to all three.
        rig.inject(c.faults);
        EXPECT_FALSE(device.getDataHeader(count, start, frequency));
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(start, 0.0);
        EXPECT_EQ(frequency, 0);
    }
}

TEST_F(Download, EmptySensorAnnouncesNoRecords) {
    std::uint32_t count = 1;
    double start = 0.0;
    std::uint16_t frequency = 0;
    EXPECT_TRUE(device.getDataHeader(count, start, frequency));
    EXPECT_EQ(count, 0u);
    // The header succeeds with a count of 0, and run then requests no packet at all.
    EXPECT_EQ(run().packets, 0u);
}

TEST_F(Download, BringsEveryRecordInOrder) {
    sensor.storeImpacts(5, 9); // 45 records: 11 full packets, one of one record, one empty
    const Outcome outcome = run();
    EXPECT_EQ(outcome.announced, 45u);
    EXPECT_EQ(outcome.received, 45u);
    EXPECT_EQ(outcome.packets, 13u);
    EXPECT_TRUE(outcome.lastPacketAccepted);
    EXPECT_TRUE(sameSamples(device.datalist, expectedSamples(sensor.contents(), 45)));
    const auto requests = sensor.received();
    // 14 sends are the header plus 13 packet requests. Index 0 is the header, so the comparison
    // starts at 1.
    ASSERT_EQ(requests.size(), 14u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i], kPacketRequest);
    }
}

TEST_F(DownloadFromTheChannelsThread, BringsTheSameRecords) {
    sensor.storeImpacts(4, 6);
    // A 1 ms latency makes each reply arrive after the device has started waiting for it.
    rig.inject({.latency = 1ms});
    EXPECT_EQ(run().received, 24u);
    EXPECT_TRUE(sameSamples(device.datalist, expectedSamples(sensor.contents(), 24)));
}

TEST_F(Download, NaNStopsTheDownloadAndKeepsWhatCameBefore) {
    sensor.storeImpacts(2, 8);
    auto contents = sensor.contents();
    // At four records per packet, packet 1 brings records 0 to 3 and packet 2 fails at record 5
    // after appending record 4. That gives two packets and five kept samples.
    contents.records[5].squaredAccel = std::numeric_limits<float>::quiet_NaN();
    sensor.setContents(contents);
    const Outcome outcome = run();
    EXPECT_FALSE(outcome.lastPacketAccepted);
    EXPECT_EQ(outcome.packets, 2u);
    EXPECT_TRUE(sameSamples(device.datalist, expectedSamples(contents, 5)));
}

TEST_F(Download, FaultyPacketsKeepTheRecordsBeforeTheFault) {
    struct Case {
        const char* what;
        SimulatedSensor::Faults faults;
        std::size_t kept;
    };
    // kept is how many samples survive the faulty first packet. 30 bytes of reply leave 24 payload
    // bytes, which is two 12-byte records. A cut to 4 bytes leaves no length byte, and an
    // over-announced packet keeps the four records a full report holds.
    const Case cases[] = {
        {"every value NaN", {.nanSamples = true}, 0},
        {"more records announced than held", {.overAnnouncedPackets = true}, 4},
        {"reply cut after two records", {.truncateRepliesTo = 30}, 2},
        {"reply cut before the length byte", {.truncateRepliesTo = 4}, 0},
        {"refused", {.ackByte = 'T'}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sensor.storeImpacts(3, 4);
        // datalist is cleared in each case, so kept counts only what the faulty packet appended.
        device.datalist.clear();
        std::uint32_t count = 0;
        double start = 0.0;
        std::uint16_t frequency = 0;
        // The header is fetched without faults; the case's faults are injected afterwards and hit
        // only the packet request.
        rig.inject({});
        ASSERT_TRUE(device.getDataHeader(count, start, frequency));
        rig.inject(c.faults);
        std::uint16_t records = 99;
        EXPECT_FALSE(device.downloadData(start, frequency, records));
        EXPECT_EQ(records, 0);
        EXPECT_EQ(device.datalist.size(), c.kept);
        EXPECT_TRUE(sameSamples(device.datalist, expectedSamples(sensor.contents(), c.kept)));
    }
}

TEST_F(Download, MissingReplyMidwayKeepsTheEarlierPackets) {
    sensor.storeImpacts(4, 4);
    const Outcome outcome = run([&](std::size_t packet) {
        // The callback gets the number of packets already requested, so 2 drops the third reply;
        // the two earlier packets of four give 8 records.
        if (packet == 2) {
            rig.inject({.dropNextReplies = 1});
        }
    });
    EXPECT_FALSE(outcome.lastPacketAccepted);
    EXPECT_EQ(outcome.received, 8u);
    EXPECT_EQ(device.datalist.size(), 8u);
}

TEST_F(Download, UnplugMidwayKeepsWhatArrivedAndItStillSaves) {
    sensor.storeImpacts(4, 4);
    const Outcome outcome = run([&](std::size_t packet) {
        // The unplug happens before the fourth request, after three packets of four records, so 12
        // records remain.
        if (packet == 3) {
            rig.channel->unplug();
        }
    });
    EXPECT_FALSE(outcome.lastPacketAccepted);
    EXPECT_EQ(outcome.received, 12u);
    EXPECT_TRUE(sameSamples(device.datalist, expectedSamples(sensor.contents(), 12)));

    // The analysis runs on the partial data and still yields one peak for each of the three
    // impacts that arrived.
    device.calculatePeagVc();
    EXPECT_EQ(device.peakg.size(), 3u);
    const auto path = std::filesystem::path(::testing::TempDir()) / "unplugged-download.txt";
    ASSERT_TRUE(device.saveToFile(path.string()));
    // The saved file is the same length as the text datafile::format produces from the same
    // vectors.
    EXPECT_EQ(std::filesystem::file_size(path),
              datafile::format(device.datalist, device.peakg, device.vc).size());
    std::filesystem::remove(path);
}

TEST_F(Download, EndToEndFileHoldsEverySampleAndImpact) {
    sensor.storeImpacts(2, 3);
    run();
    device.calculatePeagVc();
    ASSERT_EQ(device.peakg.size(), 2u);
    // A half sine of 10 g over three samples peaks at its middle sample: sqrt of float(100).
    EXPECT_EQ(device.peakg[0], 10.0);
    const auto path = std::filesystem::path(::testing::TempDir()) / "download.txt";
    ASSERT_TRUE(device.saveToFile(path.string()));
    const std::string text = datafile::format(device.datalist, device.peakg, device.vc);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    // The characters after the header line are the first sample's tab-separated fields: a
    // four-digit impact index, the start time with five decimals, and an acceleration beginning
    // with 5.0.
    EXPECT_EQ(text.substr(datafile::kHeaderLine.size(), 25), "0001\t1700000000.50000\t5.0");
    std::filesystem::remove(path);
}

} // namespace
