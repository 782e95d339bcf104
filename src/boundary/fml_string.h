// Text objects of the boundary. The host calls IString by slot (SetText 0,
// GetText 1); String adds slot 2, the one-slot deleting destructor.
#pragma once

#include <cstddef>
#include <string>

class IString {
 public:
  virtual void SetText(const char* text) = 0;  // slot 0
  virtual const char* GetText() = 0;           // slot 1

 protected:
  ~IString() = default;
};

class String final : public IString {
 public:
  String() = default;
  String(const char* text);  // null gives the empty text
  String(const String&) = default;
  String(String&&) noexcept = default;
  String& operator=(const String&) = default;
  String& operator=(String&&) noexcept = default;
  ~String() = default;

  void SetText(const char* text) override;
  const char* GetText() override { return text_.c_str(); }
  // Slot 2: the host's deleting destructor; bit 0 of flags also frees the memory.
  virtual void* DeletingDestructor(unsigned flags);

  void Assign(const char* text);  // null leaves the text unchanged
  bool IsEmpty() const { return text_.c_str()[0] == '\0'; }
  String FirstToken() const;
  const char* Text() const { return text_.c_str(); }
  const std::string& Str() const { return text_; }

 private:
  std::string text_;
};
