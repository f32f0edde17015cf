/*
 * Turns the first element of a SOAP envelope's Body into a GatewayRequest. read_request finds that
 * element with body_request_element and fills the ordered field list in one of two ways. For an
 * nvpRequest it splits the text into name=value lines. For a requestMessage it walks the elements
 * in document order with next_element_within and names each one with path_name. field, has and
 * services then search that list.
 */
#include "gateway_request.h"

#include "envelope_names.h"
#include "safe_xml.h"

using namespace xercesc;

namespace simulator {

namespace {

constexpr char RUN_SUFFIX[] = "_run";

// Null when the envelope has no Body or several, or when the Body has no element child.
DOMElement* body_request_element(DOMDocument* envelope) {
  DOMNodeList* bodies =
      envelope->getElementsByTagNameNS(Utf16(NS_SOAP).get(), Utf16("Body").get());
  if (bodies->getLength() != 1) return nullptr;
  return static_cast<DOMElement*>(bodies->item(0))->getFirstElementChild();
}

void read_nvp_lines(const std::string& text, GatewayRequest* request) {
  size_t start = 0;
  // The `<=` keeps a last line that has no newline after it. For "a=1\nb=2" (size 7), "a=1" ends
  // at 3 and "b=2" ends at 7, and start 8 stops the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t equals = line.find('=');
    // Lines without "=" are skipped; "a=b=c" gives the name "a" and the value "b=c".
    if (equals != std::string::npos)
      request->fields.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    start = end + 1;
  }
}

// The field name of an element below `root`: its ancestors' local names from
// below `root` down to itself, joined by "_".
std::string path_name(const DOMElement* element, const DOMElement* root) {
  std::string name = utf8(element->getLocalName());
  for (const DOMNode* up = element->getParentNode(); up != nullptr && up != root;
       up = up->getParentNode())
    name = utf8(up->getLocalName()) + "_" + name;
  return name;
}

// The next element after `element` in document order that is still inside
// `root`; null at the end of `root`.
DOMElement* next_element_within(DOMElement* element, const DOMElement* root) {
  // Goes down to the first child first; otherwise climbs to the nearest ancestor below root that
  // has a next sibling.
  if (element->getFirstElementChild() != nullptr) return element->getFirstElementChild();
  for (DOMElement* up = element; up != nullptr && up != root;
       up = static_cast<DOMElement*>(up->getParentNode()))
    if (up->getNextElementSibling() != nullptr) return up->getNextElementSibling();
  return nullptr;
}

void read_xml_fields(DOMElement* root, GatewayRequest* request) {
  static const XMLCh RUN[] = {chLatin_r, chLatin_u, chLatin_n, chNull};
  for (DOMElement* element = root->getFirstElementChild(); element != nullptr;
       element = next_element_within(element, root)) {
    std::string name = path_name(element, root);
    // The run attribute is read on any element, including one with children: ccAuthService
    // run="true" gives ccAuthService_run.
    if (element->hasAttribute(RUN))
      request->fields.emplace_back(name + RUN_SUFFIX, utf8(element->getAttribute(RUN)));
    // Only leaves give value fields, since a parent's text content would repeat its children's.
    if (element->getFirstElementChild() == nullptr)
      request->fields.emplace_back(name, utf8(element->getTextContent()));
  }
}

}  // namespace

std::string GatewayRequest::field(const std::string& name) const {
  // Searches from the back, so that a repeated name yields its last value.
  for (auto it = fields.rbegin(); it != fields.rend(); ++it)
    if (it->first == name) return it->second;
  return "";
}

bool GatewayRequest::has(const std::string& name) const {
  for (const auto& pair : fields)
    if (pair.first == name) return true;
  return false;
}

std::vector<std::string> GatewayRequest::services() const {
  std::vector<std::string> names;
  // sizeof counts the terminating null, so suffix is 4.
  const size_t suffix = sizeof RUN_SUFFIX - 1;
  for (const auto& [name, value] : fields)
    if (name.size() > suffix && name.compare(name.size() - suffix, suffix, RUN_SUFFIX) == 0 &&
        value == "true")
      names.push_back(name.substr(0, name.size() - suffix));
  return names;
}

const char* form_name(RequestForm form) {
  switch (form) {
    case RequestForm::Nvp: return "nvp";
    case RequestForm::Xml: return "xml";
    default: return "unknown";
  }
}

GatewayRequest read_request(DOMDocument* envelope) {
  GatewayRequest request;
  DOMElement* element = body_request_element(envelope);
  if (element == nullptr) return request;
  std::string name = utf8(element->getLocalName());
  request.ns = utf8(element->getNamespaceURI());
  if (name == "nvpRequest") {
    request.form = RequestForm::Nvp;
    read_nvp_lines(utf8(element->getTextContent()), &request);
  } else if (name == "requestMessage") {
    request.form = RequestForm::Xml;
    read_xml_fields(element, &request);
  }
  return request;
}

}  // namespace simulator
