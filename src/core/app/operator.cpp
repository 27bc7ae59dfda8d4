/*
 * Returns the session's operator, or a file-level silent one when none is set.
 */
#include "core/app/operator.h"

#include "core/app/session.h"

namespace kestro {

namespace {
SilentOperator silent;
}  // namespace

Operator& op() {
    Operator* o = session().op;
    return o ? *o : silent;
}
void setOperator(Operator* o) { session().op = o; }

}  // namespace kestro
