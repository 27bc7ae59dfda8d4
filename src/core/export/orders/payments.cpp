#include "core/export/orders/orders.h"

namespace kestro {
// The deposit payment file comes with its own change.
bool GenPayFile(PayFileStats*) { return true; }
}  // namespace kestro
