#pragma once
// The GL driver that SDL loads makes allocations once per process (driver
// and LLVM start-up) and never frees them. In sanitizer builds the leak
// checker is told to ignore what is allocated while a scope of this kind is
// open; in other builds the scope is empty.

#include "base/sanitizer_build.h"

#if defined(MAROVIN_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform::ui {

class DriverAllocationScope {
public:
#if defined(MAROVIN_ADDRESS_SANITIZER)
    DriverAllocationScope() { __lsan_disable(); }
    ~DriverAllocationScope() { __lsan_enable(); }
#else
    DriverAllocationScope() {}
    ~DriverAllocationScope() {}
#endif
    DriverAllocationScope(const DriverAllocationScope&) = delete;
    DriverAllocationScope& operator=(const DriverAllocationScope&) = delete;
};

}  // namespace platform::ui
