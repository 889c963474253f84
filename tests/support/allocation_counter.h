#pragma once
// Counts heap allocations made through the global operator new.
//
// Only a test executable that links the `test_allocation_counter` library
// gets the counting operator new/delete; every other test keeps the
// library's own. Such a test should run as a process of its own, since the
// replacement applies to the whole executable.

namespace test_support {

// Number of calls to the plain and nothrow forms of operator new and
// operator new[] since the process started (the aligned forms keep the
// library's own pair and are not counted). Safe to read from any thread.
long heapAllocationCount();

}  // namespace test_support
