// The user-function layer between the function library and a strategy.
#pragma once

#include "../syslib/sys_fun_lib.h"

class UserLib : public SysFunLib {};
