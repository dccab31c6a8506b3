#include "XmlShape.h"

#include <vector>

namespace {

constexpr std::string_view kSpace = " \t\r\n";

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '.' || c == '-';
}

// The name at the start of `text`; empty when there is none.
std::string_view leadingName(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && isNameCharacter(text[end])) {
        ++end;
    }
    return text.substr(0, end);
}

bool isSpace(std::string_view text) {
    return text.find_first_not_of(kSpace) == std::string_view::npos;
}

// Reads the attributes and the end of a start tag from `tag`, which follows the element's name.
// Gives the length read, up to and including the closing '>', or 0 when the tag is malformed;
// `empty` tells whether the tag closed its element itself.
std::size_t startTagRest(std::string_view tag, bool& empty) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t spaceEnd = tag.find_first_not_of(kSpace, at);
        if (spaceEnd == std::string_view::npos) {
            return 0;
        }
        if (tag[spaceEnd] == '>' || tag.substr(spaceEnd).starts_with("/>")) {
            empty = tag[spaceEnd] == '/';
            return spaceEnd + (empty ? 2 : 1);
        }
        // An attribute needs a space before it.
        const std::string_view name = leadingName(tag.substr(spaceEnd));
        const std::size_t quote = spaceEnd + name.size() + 1;
        if (spaceEnd == at || name.empty() || quote >= tag.size() || tag[quote - 1] != '=' ||
            (tag[quote] != '"' && tag[quote] != '\'')) {
            return 0;
        }
        const std::size_t valueEnd = tag.find(tag[quote], quote + 1);
        if (valueEnd == std::string_view::npos ||
            tag.substr(quote + 1, valueEnd - quote - 1).find('<') != std::string_view::npos) {
            return 0;
        }
        at = valueEnd + 1;
    }
}

} // namespace

bool isWellFormedXml(std::string_view xml) {
    if (!xml.starts_with("<?xml ")) {
        return false;
    }
    std::vector<std::string_view> open;
    bool rootClosed = false;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tag = xml.find('<', at);
        // Outside the root element only white space may stand between tags.
        if (open.empty() && !isSpace(xml.substr(at, tag - at))) {
            return false;
        }
        if (tag == std::string_view::npos) {
            return rootClosed;
        }
        const std::string_view rest = xml.substr(tag);
        if (rest.starts_with("<?") || rest.starts_with("<!--")) {
            const std::string_view close = rest[1] == '?' ? "?>" : "-->";
            const std::size_t end = rest.find(close);
            if (end == std::string_view::npos) {
                return false;
            }
            at = tag + end + close.size();
        } else if (rest.starts_with("</")) {
            const std::string_view name = leadingName(rest.substr(2));
            const std::size_t end = rest.find_first_not_of(kSpace, 2 + name.size());
            if (open.empty() || name != open.back() || end == std::string_view::npos || rest[end] != '>') {
                return false;
            }
            open.pop_back();
            rootClosed = open.empty();
            at = tag + end + 1;
        } else {
            const std::string_view name = leadingName(rest.substr(1));
            bool empty = false;
            const std::size_t length =
                name.empty() || rootClosed ? 0 : startTagRest(rest.substr(1 + name.size()), empty);
            if (length == 0) {
                return false;
            }
            if (empty) {
                rootClosed = open.empty();
            } else {
                open.push_back(name);
            }
            at = tag + 1 + name.size() + length;
        }
    }
}
