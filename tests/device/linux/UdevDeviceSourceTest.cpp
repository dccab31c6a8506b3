#include "linux/UdevDeviceSource.h"
#include "CoreApplication.h"
#include "FileDescriptor.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The hidraw node of a device at `id`; `sequence` is the kernel's count of HID devices, which
// gives a device plugged in again a new node.
HidrawNode node(const std::string& id, int sequence) {
    return HidrawNode{.syspath = "/sys/devices/hid.000" + std::to_string(sequence) + "/hidraw/hidraw0",
                      .device = {.id = id,
                                 .vendorId = 0x0483,
                                 .productId = 0x5721,
                                 .usages = {},
                                 .reportSize = 64,
                                 .name = "Vesk Impact Sensor",
                                 .openChannel = {}}};
}

HidrawChange added(const HidrawNode& n) {
    return {.kind = HidrawChange::Kind::Added, .node = n};
}
HidrawChange removed(const HidrawNode& n) {
    return {.kind = HidrawChange::Kind::Removed, .node = {.syspath = n.syspath, .device = {}}};
}
const HidrawChange lost{.kind = HidrawChange::Kind::Lost, .node = {}};

// What a test says is attached, and the changes it queues; the descriptor is readable while
// changes wait, as udev's monitor socket is. Used on the test's thread only.
struct ScriptedNodes {
    std::vector<HidrawNode> attached;
    std::deque<HidrawChange> changes;
    FileDescriptor readable{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

    void queue(std::vector<HidrawChange> more) {
        changes.insert(changes.end(), more.begin(), more.end());
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(readable.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
};

class Nodes : public HidrawNodes {
public:
    explicit Nodes(ScriptedNodes& script) : script_(script) {}
    int changeDescriptor() const override { return script_.readable.get(); }
    std::optional<std::vector<HidrawNode>> list() override { return script_.attached; }
    std::optional<HidrawChange> nextChange() override {
        if (script_.changes.empty()) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(script_.readable.get(), &count, sizeof count);
            return std::nullopt;
        }
        HidrawChange change = script_.changes.front();
        script_.changes.pop_front();
        return change;
    }

private:
    ScriptedNodes& script_;
};

// Runs the source on this thread and records what it reports, "+id" or "-id".
class SourceRun {
public:
    explicit SourceRun(ScriptedNodes& script)
        : source_([&script] { return std::make_unique<Nodes>(script); }), script_(script) {
        ensureCoreApplication();
        source_.begin({.attached = [this](const AttachedDevice& d) { reported.push_back("+" + d.id); },
                       .removed = [this](const std::string& id) { reported.push_back("-" + id); }});
    }
    ~SourceRun() { source_.end(); }

    // Serves this thread's events until the source has taken every queued change.
    bool drain() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!script_.changes.empty()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    std::vector<std::string> reported;

private:
    UdevDeviceSource source_;
    ScriptedNodes& script_;
};

TEST(UdevDeviceSource, LostChangesAreMadeUpFromANewListingEachOnce) {
    const HidrawNode sensor = node("usb-1/input0", 1);
    const HidrawNode sensorAgain = node("usb-1/input0", 3); // the same port, plugged in again
    const HidrawNode other = node("usb-2/input0", 2);
    struct Case {
        const char* what;
        std::vector<HidrawNode> before;
        std::vector<HidrawChange> changes;
        std::vector<HidrawNode> after;
        std::vector<std::string> reported; // from begin() on
    };
    const std::vector<Case> cases{
        {"removal lost, then plugged in again at the same port",
         {sensor},
         {lost, added(sensorAgain)},
         {sensorAgain},
         {"+usb-1/input0", "-usb-1/input0", "+usb-1/input0"}},
        {"removal and new arrival both lost",
         {sensor, other},
         {lost},
         {other, sensorAgain},
         {"+usb-1/input0", "+usb-2/input0", "-usb-1/input0", "+usb-1/input0"}},
        {"removal lost", {sensor}, {lost}, {}, {"+usb-1/input0", "-usb-1/input0"}},
        {"arrival lost", {}, {lost}, {sensor}, {"+usb-1/input0"}},
        {"nothing changed", {sensor, other}, {lost}, {sensor, other}, {"+usb-1/input0", "+usb-2/input0"}},
        {"changes kept from before the loss",
         {sensor},
         {lost, removed(sensor), added(other)},
         {other},
         {"+usb-1/input0", "-usb-1/input0", "+usb-2/input0"}},
        {"two losses",
         {sensor},
         {lost, lost, added(other)},
         {other},
         {"+usb-1/input0", "-usb-1/input0", "+usb-2/input0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedNodes script{.attached = c.before, .changes = {}};
        SourceRun run(script);
        script.attached = c.after;
        script.queue(c.changes);
        ASSERT_TRUE(run.drain());
        EXPECT_EQ(run.reported, c.reported);
    }
}

} // namespace
