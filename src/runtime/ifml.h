// The formula interface the host holds, in slot order. Slot 0 is the host's
// one-slot deleting destructor; the C++ destructor is not virtual here so that
// it adds no slots.
#pragma once

class IString;

class iFML {
 public:
  virtual void* DeletingDestructor(unsigned flags);          // 0
  virtual IString* GetParamDesc(int index) = 0;               // 1
  virtual double** GetParamValues() = 0;                      // 2
  virtual int Step() = 0;                                     // 3
  virtual int GetFormulaFlag() = 0;                           // 4
  virtual void GetDescription(char* buffer, int size) = 0;    // 5

 protected:
  ~iFML() = default;
};
