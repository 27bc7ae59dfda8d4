#pragma once
// Test-only fault injection. KESTRO_TEST_FAULT=<point>[:<n>] makes the n-th
// passage (from 1; default 1) through that point fail: a crash point kills
// the process with SIGKILL, a failure point reports true so its caller fails
// as a full disk would. Unset, every point is a no-op.
namespace kestro {

// Kills the process at the chosen passage.
void crashPoint(const char* point);
// True from the chosen passage on (a full disk stays full).
bool failurePoint(const char* point);
// True at the chosen passage only (a link that drops once).
bool oncePoint(const char* point);
// KESTRO_TEST_DELAY=<point>:<ms> makes every passage through that point
// sleep so long: a race made wide enough to meet.
void delayPoint(const char* point);

}  // namespace kestro
