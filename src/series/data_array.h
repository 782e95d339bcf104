// The array interface the host fills with history inside GetHistory. The host
// calls it by slot number, so the declaration order is the contract.
#pragma once

class IDataArray {
 public:
  virtual int Size() = 0;                                     // 0
  virtual void Resize(int count, double fill) = 0;            // 1
  virtual void Clear() = 0;                                   // 2
  virtual void SetAt(int index, double value) = 0;            // 3
  virtual double* At(int index) = 0;                          // 4
  virtual double* Data() = 0;                                 // 5
  virtual void CopyFrom(const double* source, int count) = 0; // 6
  // Slot 7: the one-slot deleting destructor; bit 0 of flags also frees the memory.
  virtual void* DeletingDestructor(unsigned flags) = 0;

 protected:
  ~IDataArray() = default;
};
