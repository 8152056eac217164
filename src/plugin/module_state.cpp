#include "plugin/module_state.h"

namespace zarn {

ModuleState moduleState;

}  // namespace zarn
