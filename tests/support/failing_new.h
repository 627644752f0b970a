// Test support: a replacement of the global operator new, every form (the nothrow and aligned
// ones included), that counts the allocations made while it is armed and fails the n-th of them:
// the throwing forms throw std::bad_alloc, the nothrow forms return null. Every other allocation
// succeeds (the one that failed is not retried). Linked into a test program of its own
// (calvor_failing_new), it takes every allocation of that program.
#pragma once

namespace calvor::testing {

// From now on counts allocations on every thread and fails the n-th (n >= 1; 0: none fails).
void arm_failing_new(long long n);
// Stops counting and failing; returns how many allocations were counted since arming.
long long disarm_failing_new();
// Whether the armed allocation came and was failed.
bool failing_new_fired();

}  // namespace calvor::testing
