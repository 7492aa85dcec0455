#include "payroll/globals.h"

namespace payroll {

Globals glo;

}  // namespace payroll
