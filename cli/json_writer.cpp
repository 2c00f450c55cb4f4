/*
 * Builds the text by appending to one string, with a stack of flags that tells whether the
 * innermost open object or array is still empty. A value passes through Key first, which puts the
 * comma and the name; a Begin then pushes a flag and the matching End pops it. The caller must
 * pair them.
 */
#include "cli/json_writer.h"

#include <cstdio>

namespace kestrel::cli {

void JsonWriter::Key(std::string_view key) {
  if (!first_.empty()) {
    // For two numbers in an object, the first finds the flag true and clears it, the second finds
    // it false and gets a comma. The outermost value has no flag and gets none.
    if (!first_.back()) text_ += ',';
    first_.back() = false;
  }
  if (!key.empty()) {
    Quoted(key);
    text_ += ':';
  }
}

// Text is 8-bit throughout the program; bytes above 0x7F are taken as Latin-1 and written
// as escapes, so that the output is plain ASCII whatever the console's code page.
void JsonWriter::Quoted(std::string_view value) {
  text_ += '"';
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text_ += '\\';
      text_ += c;
    } else if (byte < 0x20 || byte > 0x7E) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      text_ += escape;
    } else {
      text_ += c;
    }
  }
  text_ += '"';
}

JsonWriter& JsonWriter::BeginObject(std::string_view key) {
  Key(key);
  text_ += '{';
  // Pushed after Key, which has to clear the flag of the surrounding object or array and not that
  // of the new one.
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  text_ += '}';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray(std::string_view key) {
  Key(key);
  text_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  text_ += ']';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view key, std::string_view value) {
  Key(key);
  Quoted(value);
  return *this;
}

JsonWriter& JsonWriter::Number(std::string_view key, int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Unsigned(std::string_view key, uint64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Real(std::string_view key, double value) {
  Key(key);
  char number[32];
  // The value must be finite, since JSON has no form for infinity or NaN.
  std::snprintf(number, sizeof number, "%.2f", value);
  text_ += number;
  return *this;
}

JsonWriter& JsonWriter::Bool(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

}  // namespace kestrel::cli
