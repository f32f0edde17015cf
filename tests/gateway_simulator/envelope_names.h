// Namespaces of the gateway protocol and a scoped UTF-16 copy of 8-bit names
// for DOM calls.
#ifndef GATEWAY_SIMULATOR_ENVELOPE_NAMES_H
#define GATEWAY_SIMULATOR_ENVELOPE_NAMES_H

#include <xercesc/util/XMLString.hpp>

#include <string>

namespace simulator {

constexpr char NS_SOAP[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char NS_WSSE[] = "http://schemas.xmlsoap.org/ws/2002/04/secext";
constexpr char NS_DSIG[] = "http://www.w3.org/2000/09/xmldsig#";

class Utf16 {
 public:
  explicit Utf16(const std::string& text)
      : value_(xercesc::XMLString::transcode(text.c_str())) {}
  ~Utf16() { xercesc::XMLString::release(&value_); }
  Utf16(const Utf16&) = delete;
  Utf16& operator=(const Utf16&) = delete;
  const XMLCh* get() const { return value_; }

 private:
  XMLCh* value_;
};

}  // namespace simulator

#endif
