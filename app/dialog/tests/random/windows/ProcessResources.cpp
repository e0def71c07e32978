// Not counted on Windows: the tests run under wine, whose own threads and
// handles in the process come and go with its services, so a difference
// would say nothing about the pass. The Linux build counts them for every
// pass.
#include "app/dialog/tests/random/ProcessResources.h"

namespace random_pass {

ProcessResources CountProcessResources() { return ProcessResources{}; }

}  // namespace random_pass
