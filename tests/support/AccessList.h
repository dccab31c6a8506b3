#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <tuple>

// Access-list entry tags as the kernel stores them.
namespace acl_tag {
constexpr std::uint16_t kUserObject = 0x01;
constexpr std::uint16_t kUser = 0x02;
constexpr std::uint16_t kGroupObject = 0x04;
constexpr std::uint16_t kGroup = 0x08;
constexpr std::uint16_t kMask = 0x10;
constexpr std::uint16_t kOther = 0x20;
} // namespace acl_tag

// The id of an entry that names no user or group.
constexpr std::uint32_t kNoAclId = 0xffffffff;

// An access list as the kernel stores it in its extended attribute: a version, then entries of
// a tag, permissions and an id.
std::string
accessList(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries);
