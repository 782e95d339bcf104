#include "fml_string.h"

String::String(const char* text) {
  if (text) text_ = text;
}

void String::SetText(const char* text) {
  // Called by the host: an allocation failure must not unwind into its frames.
  try {
    if (text) text_ = text;
    else text_.clear();
  } catch (...) {
  }
}

void* String::DeletingDestructor(unsigned flags) {
  if (flags & 1) delete this;
  else this->~String();
  return this;
}

void String::Assign(const char* text) {
  if (text) text_ = text;
}

String String::FirstToken() const {
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  const char* p = text_.c_str();
  while (*p && separator(*p)) ++p;
  const char* begin = p;
  while (*p && !separator(*p)) ++p;
  String token;
  token.text_.assign(begin, p);
  return token;
}
