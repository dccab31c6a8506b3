/*
 * Starts with a 4-byte version of 2. Each entry then becomes two little-endian 32-bit words: the
 * tag in the low half and permissions in the high half of the first, the id in the second.
 */
#include "AccessList.h"

std::string
accessList(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
    std::string list("\x02\0\0\0", 4);
    for (const auto& [tag, permissions, id] : entries) {
        for (const std::uint32_t field : {std::uint32_t{tag} | std::uint32_t{permissions} << 16, id}) {
            for (int byte = 0; byte < 4; ++byte) {
                list.push_back(static_cast<char>(field >> (8 * byte)));
            }
        }
    }
    return list;
}
