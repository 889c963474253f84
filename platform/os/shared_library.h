#pragma once
// A library opened at run time, for the libraries a program loads at their
// first use instead of linking them (libcurl, libcrypto): the first of its
// file names that opens, kept open to the end of the process, and its
// functions bound one by one. The first failure is kept as the reason.

#include <initializer_list>
#include <string>

namespace platform::os {

class SharedLibrary {
public:
    // Opens the first of `fileNames` that loads; `label` names the library
    // in the reasons ("<label> could not be loaded: ...", "<label> has no
    // <function>").
    SharedLibrary(const std::string& label, std::initializer_list<const char*> fileNames);

    // Sets `out` to the function `name`; does nothing once something failed,
    // so that a chain of binds keeps the first reason.
    template <class Fn>
    SharedLibrary& bind(const char* name, Fn& out) {
        if (error_.empty()) {
            out = reinterpret_cast<Fn>(symbol(name));
        }
        return *this;
    }

    // Empty when the library opened and every bound function was found.
    const std::string& error() const { return error_; }

private:
    // The function, or null with the reason set.
    void* symbol(const char* name);

    std::string label_;
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace platform::os
