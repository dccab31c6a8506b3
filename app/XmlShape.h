#pragma once

#include <string_view>

// Whether `xml` is an XML document of the shape libxlsxwriter writes: the XML declaration, then
// one root element in which every start tag is closed by its own end tag, in order, and whose
// attributes are quoted. Text and attribute values are not looked into. A piece missing from a
// document almost always leaves a tag cut open or an end tag without its start; it goes
// unnoticed only when it takes out whole sibling elements exactly.
bool isWellFormedXml(std::string_view xml);
