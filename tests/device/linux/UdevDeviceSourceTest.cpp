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

// What a test says is attached, and the changes the kernel passes on to udev's monitor socket.
// On an overflow (`lost` among the changes sent) the kernel reports the loss once, ahead of the
// changes it kept, and drops every new change until those have been read: only a read that
// leaves the socket empty lets changes in again. The descriptor is readable while changes wait.
// Used on the test's thread only.
struct ScriptedNodes {
    std::vector<HidrawNode> attached;
    std::vector<HidrawChange> atNextListing; // happen just after the next listing is taken
    std::deque<HidrawChange> waiting;
    bool lossToReport = false;
    bool dropping = false; // from an overflow until the socket is read empty
    FileDescriptor readable{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

    void send(const std::vector<HidrawChange>& changes) {
        for (const HidrawChange& change : changes) {
            if (change.kind == HidrawChange::Kind::Lost) {
                lossToReport = dropping = true;
            } else if (!dropping) {
                waiting.push_back(change);
            }
        }
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(readable.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }

    // Attaches and removes nodes as `changes` say, and sends them.
    void happen(const std::vector<HidrawChange>& changes) {
        for (const HidrawChange& change : changes) {
            if (change.kind == HidrawChange::Kind::Added) {
                attached.push_back(change.node);
            } else if (change.kind == HidrawChange::Kind::Removed) {
                std::erase_if(attached,
                              [&](const HidrawNode& n) { return n.syspath == change.node.syspath; });
            }
        }
        send(changes);
    }

    std::optional<HidrawChange> receive() {
        std::optional<HidrawChange> change;
        if (lossToReport) {
            lossToReport = false;
            change = lost;
        } else if (!waiting.empty()) {
            change = waiting.front();
            waiting.pop_front();
        }
        if (waiting.empty()) {
            dropping = false;
        }
        if (!change) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(readable.get(), &count, sizeof count);
        }
        return change;
    }

    bool taken() const { return waiting.empty() && !lossToReport; }
};

class Nodes : public HidrawNodes {
public:
    explicit Nodes(ScriptedNodes& script) : script_(script) {}
    int changeDescriptor() const override { return script_.readable.get(); }
    std::optional<std::vector<HidrawNode>> list() override {
        std::vector<HidrawNode> listed = script_.attached;
        script_.happen(std::exchange(script_.atNextListing, {}));
        return listed;
    }
    std::optional<HidrawChange> nextChange() override { return script_.receive(); }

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
        while (!script_.taken()) {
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
        std::vector<HidrawChange> changes; // sent before the source reads any
        std::vector<HidrawNode> after;
        std::vector<HidrawChange> afterListing; // happen just after the source lists the nodes again
        std::vector<std::string> reported;      // from begin() on
    };
    const std::vector<Case> cases{
        {"removal lost, then plugged in again at the same port",
         {sensor},
         {lost, added(sensorAgain)},
         {sensorAgain},
         {},
         {"+usb-1/input0", "-usb-1/input0", "+usb-1/input0"}},
        {"removal and new arrival both lost",
         {sensor, other},
         {lost},
         {other, sensorAgain},
         {},
         {"+usb-1/input0", "+usb-2/input0", "-usb-1/input0", "+usb-1/input0"}},
        {"removal lost", {sensor}, {lost}, {}, {}, {"+usb-1/input0", "-usb-1/input0"}},
        {"arrival lost", {}, {lost}, {sensor}, {}, {"+usb-1/input0"}},
        {"nothing changed", {sensor, other}, {lost}, {sensor, other}, {}, {"+usb-1/input0", "+usb-2/input0"}},
        {"changes kept from before the loss",
         {sensor},
         {removed(sensor), added(other), lost},
         {other},
         {},
         {"+usb-1/input0", "-usb-1/input0", "+usb-2/input0"}},
        {"lost again while listing",
         {sensor},
         {lost},
         {},
         {lost, added(other)},
         {"+usb-1/input0", "-usb-1/input0", "+usb-2/input0"}},
        // The changes kept from before the loss are older than the new listing: what they say is
        // either in it or over.
        {"kept arrival of a node gone since", {}, {added(sensor), lost}, {}, {}, {}},
        {"kept removal of a node the listing shows",
         {sensor},
         {removed(sensor), lost},
         {sensor},
         {},
         {"+usb-1/input0"}},
        // What happens just after the new listing must come through, though kept changes were
        // still waiting when the loss was read.
        {"plugged in just after the listing",
         {},
         {added(sensor), lost},
         {sensor},
         {added(other)},
         {"+usb-1/input0", "+usb-2/input0"}},
        {"unplugged just after the listing",
         {sensor},
         {added(other), lost},
         {sensor, other},
         {removed(sensor)},
         {"+usb-1/input0", "+usb-2/input0", "-usb-1/input0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedNodes script;
        script.attached = c.before;
        SourceRun run(script);
        script.attached = c.after;
        script.atNextListing = c.afterListing;
        script.send(c.changes);
        ASSERT_TRUE(run.drain());
        EXPECT_EQ(run.reported, c.reported);
    }
}

} // namespace
