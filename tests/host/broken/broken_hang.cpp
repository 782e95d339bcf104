// Broken on purpose: Step never returns once a bar arrives.
#include "broken_formula.h"

namespace {
volatile bool gForever = true;

class Formula final {
 public:
  Formula() { P.ParamCount = 1; }
  virtual void* DeletingDestructor(unsigned flags) {  // 0
    if (flags & 1) delete this;
    return this;
  }
  virtual void* GetParamDesc(int i) { return X.ParamDesc(i); }  // 1
  virtual double** GetParamValues() { return X.ValuePtrs; }     // 2
  virtual int Step() {                                          // 3
    const int r = X.Step(P);
    while (r == 0 && gForever) {
    }
    return r;
  }
  virtual int GetFormulaFlag() { return 1; }                            // 4
  virtual void GetDescription(char* b, int n) { X.Description(b, n); }  // 5
  broken::Prefix P;
  broken::Parts X;
};
}  // namespace

BROKEN_EXPORT int Version() { return 7; }
BROKEN_EXPORT int LibVersion() { return 3023; }
BROKEN_EXPORT void* CreateString() { return new broken::Text; }
BROKEN_EXPORT void FreeString(void* s) {
  if (s) static_cast<broken::Text*>(s)->DeletingDestructor(1);
}
BROKEN_EXPORT void* CreateFML() { return new Formula; }
BROKEN_EXPORT void FreeFML(void* f) {
  if (f) static_cast<Formula*>(f)->DeletingDestructor(1);
}
