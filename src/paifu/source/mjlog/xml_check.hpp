// The lexical checks of XML well-formedness that the tree parser leaves out.
#pragma once

#include <cstddef>
#include <string_view>

namespace paifu::mjlog {

// At most this many elements, attributes and runs of text in one document: a real game has a
// few thousand, and the parser's tree takes 40 to 64 bytes for each, many times the bytes of a
// document of empty elements.
inline constexpr std::size_t kMaxXmlNodes = std::size_t{1} << 20;

// The fault find_xml_fault gives for a document with more.
extern const char* const kTooManyNodes;

// Checks what pugixml accepts but XML forbids: text that is not UTF-8 or holds characters
// outside XML's set, references other than the five predefined entities and character
// references to XML characters, a DOCTYPE (this reader expands no declared entities, so a
// document with one is refused rather than read differently), "<" in an attribute value, an
// attribute given twice, a misplaced XML declaration, malformed comments, and anything but
// comments, processing instructions and white space around the one root element; and more
// than kMaxXmlNodes. Element nesting is matched by the parser. Returns the first fault found,
// or nullptr.
const char* find_xml_fault(std::string_view text);

}  // namespace paifu::mjlog
