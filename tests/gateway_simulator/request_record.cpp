/*
 * Turns a RequestRecord into the text of its record file and writes that file under a name built
 * from the sequence number. format_record emits the "key: value" lines, passing each value through
 * one_line, then appends a blank line and the raw body. write_record hands that text to
 * write_file_atomically. Both functions read the record's request and body pointers without
 * checking them, so both must be set first.
 */
#include "request_record.h"

#include <cstdio>

#include "files.h"

namespace simulator {

namespace {

// Backslashes are doubled so that escapes can be told apart: a value holding the two characters
// "\n" comes out as "\\n", while a real line feed comes out as "\n".
std::string one_line(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\\') line += "\\\\";
    else if (c == '\n') line += "\\n";
    else if (c == '\r') line += "\\r";
    else line += c;
  }
  return line;
}

void add(std::string* text, const std::string& key, const std::string& value) {
  *text += key + ": " + one_line(value) + "\n";
}

}  // namespace

std::string format_record(const RequestRecord& record) {
  std::string text;
  add(&text, "sequence", std::to_string(record.sequence));
  add(&text, "requestId", record.request_id);
  add(&text, "verification", record.verdict.verified ? "verified" : "refused");
  if (!record.verdict.verified) {
    add(&text, "faultCode", record.verdict.fault_code);
    add(&text, "reason", record.verdict.reason);
  }
  if (!record.verdict.signer.empty()) add(&text, "signer", record.verdict.signer);
  add(&text, "form", form_name(record.request->form));
  add(&text, "namespace", record.request->ns);
  add(&text, "outcome", record.outcome);
  for (const auto& [name, value] : record.headers) add(&text, "header", name + ": " + value);
  for (const auto& [name, value] : record.request->fields) add(&text, "field", name + "=" + value);
  add(&text, "bodyLength", std::to_string(record.body->size()));
  return text + "\n" + *record.body;
}

bool write_record(const std::string& directory, const RequestRecord& record) {
  char name[32];
  // "%06lu" pads to six digits, so sequence 1 gives "request-000001.txt" and sequence 1234567
  // gives "request-1234567.txt".
  std::snprintf(name, sizeof name, "request-%06lu.txt", record.sequence);
  return write_file_atomically(directory + "/" + name, format_record(record));
}

}  // namespace simulator
