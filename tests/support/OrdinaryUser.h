#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// A user whom file permissions stop: the one running the tests, or nobody when that is root.
struct OrdinaryUser {
    uid_t uid;
    gid_t gid;
};
OrdinaryUser ordinaryUser();

// Runs `work` in a child process as ordinaryUser(), with `groups` as its supplementary groups
// when the tests run as root (none by default). Gives work's answer; false when the child did
// not finish or could not become that user.
bool asOrdinaryUser(const std::function<bool()>& work, const std::vector<gid_t>& groups = {});

// Makes `path` a folder of ordinaryUser()'s, and every folder above it one that user may pass.
bool giveFolderToOrdinaryUser(const std::string& path);
