#include "core/export/orders/orders.h"

namespace kestro {

// The customer order export comes with its own change.
bool GenPOFile(const std::string&) { return true; }

}  // namespace kestro

namespace kestro {
// The deposit payment file comes with its own change.
bool GenPayFile() { return true; }
}  // namespace kestro
