#include "core/app/operator.h"

namespace kestro {

namespace {
SilentOperator silent;
Operator* current = &silent;
}  // namespace

Operator& op() { return *current; }
void setOperator(Operator* o) { current = o ? o : &silent; }

}  // namespace kestro
