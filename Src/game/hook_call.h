#pragma once
// The call of a subsystem hook: an empty hook is a manager that does not
// exist (yet), and calling it does nothing.

#include <utility>

template <class F, class... Args>
void callIf(const F& f, Args&&... args) {
    if (f) {
        f(std::forward<Args>(args)...);
    }
}
