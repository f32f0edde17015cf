// Long character data held as runs of short nodes before a signature.
//
// XML-Security-C's canonicaliser escapes each text or CDATA node into a
// buffer that grows by a fixed kilobyte, copying all it holds at every step,
// so one long text costs time in the square of its length (an 8 MB value took
// seconds). Canonical XML reads adjacent character data as one text: the
// canonical form of a run of nodes is their escaped texts one after the
// other, exactly that of the one node they replace, and so is the
// serialisation of adjacent text nodes. Cutting long texts into pieces
// therefore changes neither the digest nor the signed text of a text node
// (adjacent CDATA sections are written as several sections holding the same
// characters), and bounds the canonicaliser's work per node.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "xml_signature_kit_internal.h"

using namespace xercesc;

namespace {

// UTF-16 units per piece: small enough that the canonicaliser's growth per
// node stays cheap, large enough that the pieces add few nodes.
constexpr XMLSize_t PIECE_UNITS = 8192;

struct WalkerRelease {
  void operator()(DOMTreeWalker* walker) const { walker->release(); }
};

bool is_high_surrogate(XMLCh unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The text and CDATA nodes of the document longer than one piece.
std::vector<DOMCharacterData*> long_texts(DOMDocument* dom) {
  std::vector<DOMCharacterData*> found;
  std::unique_ptr<DOMTreeWalker, WalkerRelease> walker(dom->createTreeWalker(
      dom, DOMNodeFilter::SHOW_TEXT | DOMNodeFilter::SHOW_CDATA_SECTION, nullptr, false));
  for (DOMNode* node = walker->nextNode(); node != nullptr; node = walker->nextNode()) {
    auto* text = static_cast<DOMCharacterData*>(node);
    if (text->getLength() > PIECE_UNITS) found.push_back(text);
  }
  return found;
}

// Replaces `node` by adjacent nodes of its kind that hold its text in pieces,
// never parting the two units of a character outside the Basic Multilingual
// Plane (each piece is transcoded on its own).
void cut_into_pieces(DOMCharacterData* node) {
  DOMDocument* dom = node->getOwnerDocument();
  DOMNode* parent = node->getParentNode();
  const bool cdata = node->getNodeType() == DOMNode::CDATA_SECTION_NODE;
  const XMLCh* text = node->getData();
  const XMLSize_t length = node->getLength();
  std::basic_string<XMLCh> piece;
  for (XMLSize_t at = 0; at < length;) {
    XMLSize_t end = std::min(length, at + PIECE_UNITS);
    if (end < length && is_high_surrogate(text[end - 1])) --end;
    piece.assign(text + at, end - at);
    DOMNode* made = cdata ? static_cast<DOMNode*>(dom->createCDATASection(piece.c_str()))
                          : static_cast<DOMNode*>(dom->createTextNode(piece.c_str()));
    parent->insertBefore(made, node);
    at = end;
  }
  parent->removeChild(node)->release();
}

}  // namespace

void xml_kit_cut_long_texts(DOMDocument* dom) {
  for (DOMCharacterData* node : long_texts(dom)) cut_into_pieces(node);
}
