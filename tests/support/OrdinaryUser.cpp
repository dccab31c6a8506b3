#include "OrdinaryUser.h"

#include "ChildProcess.h"

#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The conventional ids of nobody and nogroup.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

} // namespace

OrdinaryUser ordinaryUser() {
    if (::geteuid() == 0) {
        return {kNobody, kNoGroup};
    }
    return {::geteuid(), ::getegid()};
}

bool asOrdinaryUser(const std::function<bool()>& work, const std::vector<gid_t>& groups) {
    return inChildProcess([&] {
        if (::geteuid() == 0) {
            const OrdinaryUser user = ordinaryUser();
            // Groups first: without root they can no longer be given up.
            if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(user.gid) != 0 ||
                ::setuid(user.uid) != 0) {
                return false;
            }
        }
        return work();
    });
}

bool giveFolderToOrdinaryUser(const std::string& path) {
    const OrdinaryUser user = ordinaryUser();
    if (::chown(path.c_str(), user.uid, user.gid) != 0) {
        return false;
    }
    // The temporary folders above are usually private to the test's own user.
    for (std::filesystem::path above = std::filesystem::path(path).parent_path(); above.has_relative_path();
         above = above.parent_path()) {
        struct stat status {};
        if (::stat(above.c_str(), &status) != 0 ||
            ((status.st_mode & S_IXOTH) == 0 &&
             ::chmod(above.c_str(), (status.st_mode & 07777) | S_IXOTH) != 0)) {
            return false;
        }
    }
    return true;
}
