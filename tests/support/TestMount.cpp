#include "TestMount.h"

#include "ShellCommand.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long sshd and sshfs may take to come up on a loaded machine.
constexpr auto startLimit = 5s;

std::string lackOfRoot() {
    return ::geteuid() == 0 ? std::string() : "root, to mount a file system";
}

std::string mountLack(const char* source, const std::string& at, const char* type, unsigned long flags,
                      const char* options) {
    if (std::string lack = lackOfRoot(); !lack.empty()) {
        return lack;
    }
    if (::mount(source, at.c_str(), type, flags, options) != 0) {
        return std::string("a mount: ") + std::strerror(errno);
    }
    return {};
}

bool isFuseMount(const std::string& at) {
    struct statfs system {};
    return ::statfs(at.c_str(), &system) == 0 &&
           static_cast<unsigned long>(system.f_type) == FUSE_SUPER_MAGIC;
}

// The path of the program `name`, also where root's PATH leaves out the sbin folders; empty
// where it is not installed.
std::string programPath(const std::string& name) {
    std::string path;
    if (!runShellCommand("PATH=\"$PATH:/usr/sbin:/sbin\" command -v '" + name + "'", &path) || path.empty() ||
        path.front() != '/') {
        return {};
    }
    return path;
}

std::string lastLineOf(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

// Starts `arguments` as a child that prints into `log` and is ended with SIGTERM should the
// test process die first, so that no daemon outlives a crashed or timed-out test.
pid_t startChild(const std::vector<std::string>& arguments, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || input < 0) {
        ::close(output);
        ::close(input);
        return -1;
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here: the test process may have other threads.
        ::dup2(input, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        // A file the test holds open must not be held by the daemon too.
        ::close_range(3, ~0U, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(output);
    ::close(input);
    return child;
}

bool exitedWithin(pid_t child, Clock::duration limit) {
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t waited = ::waitpid(child, &status, WNOHANG);
        if (waited == child || (waited < 0 && errno != EINTR)) {
            return true;
        }
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Gives `child` `grace` to end by itself before it is asked to, and kills it where it will not.
void stopChild(pid_t& child, Clock::duration grace) {
    if (child <= 0) {
        return;
    }
    if (!exitedWithin(child, grace)) {
        ::kill(child, SIGTERM);
        if (!exitedWithin(child, 3s)) {
            ::kill(child, SIGKILL);
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    child = -1;
}

// sshd serves each connection from a child of its own that would outlive it for a moment, the
// connection's end reaching it only after sshfs's: a test that looks for leftover processes
// would find it.
void awaitSessionsEnd(pid_t server) {
    const std::string children =
        "/proc/" + std::to_string(server) + "/task/" + std::to_string(server) + "/children";
    const Clock::time_point end = Clock::now() + 3s;
    for (;;) {
        std::ifstream list(children);
        std::vector<pid_t> sessions;
        for (pid_t session = 0; list >> session;) {
            sessions.push_back(session);
        }
        if (sessions.empty()) {
            return;
        }
        if (Clock::now() >= end) {
            for (const pid_t session : sessions) {
                ::kill(session, SIGTERM);
            }
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// A port on the loopback interface that nothing listens on just now; 0 where none was found.
int freeLoopbackPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(probe);
    return port;
}

bool acceptsConnections(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

// sshd refuses to start without its privilege separation folder, which only its own service
// makes, so a container that never started the service has none.
bool havePrivilegeSeparationFolder() {
    if (::mkdir("/run/sshd", 0755) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat folder {};
    return ::stat("/run/sshd", &folder) == 0 && S_ISDIR(folder.st_mode) &&
           ((folder.st_mode & 022) == 0 || ::chmod("/run/sshd", 0755) == 0);
}

void writeServerConfig(const std::string& folder, int port) {
    std::ofstream config(folder + "/sshd_config");
    config << "ListenAddress 127.0.0.1\n"
           << "Port " << port << "\n"
           << "HostKey " << folder << "/host_key\n"
           << "PidFile " << folder << "/sshd.pid\n"
           << "AuthorizedKeysFile " << folder << "/client_key.pub\n"
           << "UsePAM no\n"
           << "PermitRootLogin prohibit-password\n"
           << "PasswordAuthentication no\n"
           << "KbdInteractiveAuthentication no\n"
           // The keys lie in a temporary folder whose owners and modes sshd would judge.
           << "StrictModes no\n"
           // In the server process itself: root's shell and its start files play no part.
           << "Subsystem sftp internal-sftp\n";
}

} // namespace

TestMount TestMount::tmpfs(const std::string& at, const std::string& options) {
    return TestMount(at, mountLack("tmpfs", at, "tmpfs", 0, options.c_str()));
}

TestMount TestMount::bindFile(const std::string& source, const std::string& at) {
    return TestMount(at, mountLack(source.c_str(), at, nullptr, MS_BIND, nullptr));
}

TestMount TestMount::cloudDrive(const std::string& remote, const std::string& at) {
    std::string lack = lackOfRoot();
    if (lack.empty() && ::access("/dev/fuse", R_OK | W_OK) != 0) {
        lack = "/dev/fuse";
    }
    // The daemon's parent returns once the mount is ready.
    if (lack.empty() && (!runShellCommand("rclone mount --vfs-cache-mode off --daemon '" + remote + "' '" + at + "'") ||
                         !isFuseMount(at))) {
        lack = "rclone (Debian's rclone) and a FUSE mount";
    }
    return TestMount(at, std::move(lack));
}

TestMount TestMount::diskImage(DiskFormat format, const std::string& at, unsigned sizeMiB) {
    return TestMount(at, Disk{format, sizeMiB});
}

TestMount TestMount::sshfs(const std::string& remote, const std::string& at) {
    return TestMount(at, SshFolder{remote});
}

TestMount::TestMount(std::string at, const Disk& disk) : at_(std::move(at)) {
    const bool btrfs = disk.format == DiskFormat::Btrfs;
    const char* const type = btrfs ? "btrfs" : "xfs";
    const std::string mkfsName = std::string("mkfs.") + type;
    const std::string package = btrfs ? "btrfs-progs" : "xfsprogs";
    // mkfs.btrfs refuses less than this without --mixed.
    constexpr unsigned btrfsApartMiB = 109;
    lack_ = lackOfRoot();
    if (!lack_.empty()) {
        return;
    }
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
        lack_ = "/dev/loop-control, for a loop device";
        return;
    }
    const std::string mkfs = programPath(mkfsName);
    if (mkfs.empty()) {
        lack_ = mkfsName + " (Debian's " + package + ")";
        return;
    }
    image_ = at_ + ".img";
    const int file = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool sized = file >= 0 && ::ftruncate(file, static_cast<off_t>(disk.sizeMiB) << 20) == 0;
    const int sizeError = errno;
    if (file >= 0) {
        ::close(file);
    }
    if (!sized) {
        lack_ = "an image file " + image_ + ": " + std::strerror(sizeError);
        return;
    }
    const std::string options =
        btrfs ? (disk.sizeMiB < btrfsApartMiB ? " -q --mixed" : " -q") : " -q -m reflink=1";
    if (!runShellCommand("'" + mkfs + "'" + options + " '" + image_ + "'")) {
        lack_ = mkfsName + " making a file system of " + std::to_string(disk.sizeMiB) + " MiB (" +
                (btrfs ? "btrfs needs 16 MiB" : "XFS needs 300 MiB") + ")";
        return;
    }
    if (!runShellCommand("losetup --find --show '" + image_ + "'", &loopDevice_) || loopDevice_.empty()) {
        loopDevice_.clear();
        lack_ = "a free loop device";
        return;
    }
    if (::mount(loopDevice_.c_str(), at_.c_str(), type, 0, nullptr) != 0) {
        lack_ = std::string("the kernel's ") + type + ": " + std::strerror(errno);
    }
}

TestMount::TestMount(std::string at, const SshFolder& folder) : at_(std::move(at)) {
    lack_ = lackOfRoot();
    if (!lack_.empty()) {
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        lack_ = "/dev/fuse";
        return;
    }
    const std::string sshfs = programPath("sshfs");
    const std::string sshd = programPath("sshd");
    const std::string keygen = programPath("ssh-keygen");
    if (sshfs.empty() || sshd.empty() || keygen.empty()) {
        lack_ = sshfs.empty()  ? "sshfs (Debian's sshfs)"
                : sshd.empty() ? "sshd (Debian's openssh-server)"
                               : "ssh-keygen (Debian's openssh-client)";
        return;
    }
    if (!havePrivilegeSeparationFolder()) {
        lack_ = "/run/sshd, sshd's privilege separation folder";
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "test-sshfs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        lack_ = std::string("a temporary folder: ") + std::strerror(errno);
        return;
    }
    keyFolder_ = pattern;
    if (!runShellCommand("'" + keygen + "' -q -N '' -t ed25519 -f '" + keyFolder_ + "/host_key' && '" +
                         keygen + "' -q -N '' -t ed25519 -f '" + keyFolder_ + "/client_key'")) {
        lack_ = "ssh-keygen making keys";
        return;
    }

    // Another process may take the port between its probe and sshd's bind; then another.
    const std::string serverLog = keyFolder_ + "/sshd.log";
    int port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const int tried = freeLoopbackPort();
        writeServerConfig(keyFolder_, tried);
        // -D keeps sshd our child, so that its pid is known without reading its pid file.
        server_ = startChild({sshd, "-D", "-e", "-f", keyFolder_ + "/sshd_config"}, serverLog);
        const Clock::time_point end = Clock::now() + startLimit;
        while (server_ > 0 && Clock::now() < end) {
            if (exitedWithin(server_, 0s)) {
                server_ = -1;
            } else if (acceptsConnections(tried)) {
                port = tried;
                break;
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        if (port == 0) {
            stopChild(server_, 0s);
        }
    }
    if (port == 0) {
        lack_ = "sshd serving on 127.0.0.1: " + lastLineOf(serverLog);
        return;
    }

    // In the foreground, so that its end can be awaited before sshd is stopped. No ssh
    // configuration of the machine's or of root's may change how it connects.
    const std::string clientLog = keyFolder_ + "/sshfs.log";
    client_ = startChild({sshfs, "-f", "-F", "/dev/null", "-o",
                          "IdentityFile=" + keyFolder_ +
                              "/client_key,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,port=" +
                              std::to_string(port) + ",BatchMode=yes",
                          "root@127.0.0.1:" + folder.remote, at_},
                         clientLog);
    const Clock::time_point end = Clock::now() + startLimit;
    while (client_ > 0 && !isFuseMount(at_)) {
        if (exitedWithin(client_, 0s)) {
            client_ = -1;
        } else if (Clock::now() >= end) {
            stopChild(client_, 0s);
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    if (client_ <= 0) {
        lack_ = "sshfs (Debian's sshfs) mounting over ssh: " + lastLineOf(clientLog);
    }
}

TestMount::~TestMount() {
    if (mounted()) {
        // Lazily where a test left a file open there.
        if (::umount2(at_.c_str(), 0) != 0) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    // sshfs ends by itself once unmounted, unless a file left open keeps it serving.
    stopChild(client_, 3s);
    if (server_ > 0) {
        awaitSessionsEnd(server_);
    }
    stopChild(server_, 0s);
    if (!loopDevice_.empty()) {
        // Where the file system is still busy, the kernel detaches the device once it is not.
        runShellCommand("losetup --detach '" + loopDevice_ + "'");
    }
    if (!image_.empty()) {
        ::unlink(image_.c_str());
    }
    if (!keyFolder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(keyFolder_, ignored);
    }
}
