// A small writer of JSON text: objects, arrays, strings, numbers and booleans, with the
// commas and the escapes put in for the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::cli {

class JsonWriter {
 public:
  JsonWriter& BeginObject(std::string_view key = {});
  JsonWriter& EndObject();
  JsonWriter& BeginArray(std::string_view key = {});
  JsonWriter& EndArray();
  JsonWriter& String(std::string_view key, std::string_view value);
  JsonWriter& Number(std::string_view key, int64_t value);
  JsonWriter& Unsigned(std::string_view key, uint64_t value);
  JsonWriter& Real(std::string_view key, double value);
  JsonWriter& Bool(std::string_view key, bool value);
  // Inside an array, pass an empty key.

  const std::string& Text() const { return text_; }

 private:
  void Key(std::string_view key);
  void Quoted(std::string_view value);

  std::string text_;
  std::vector<bool> first_;  // per open object or array: nothing written in it yet
};

}  // namespace kestrel::cli
