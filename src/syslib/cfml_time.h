// Time-function mix-in of the function library; no data, no operations yet.
#pragma once

class CFmlTime {};
